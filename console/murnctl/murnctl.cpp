// SPDX-License-Identifier: MIT
// murnctl: the operator's end of a murn client's control socket. It sends
// console commands and prints the replies; it never loads the library.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <getopt.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

#if defined(MURN_CTL_WITH_LIBEDIT)
#include <editline/readline.h>
#define MURN_CTL_LINE_EDITOR 1
#elif defined(MURN_CTL_WITH_READLINE)
#include <readline/history.h>
#include <readline/readline.h>
#define MURN_CTL_LINE_EDITOR 1
#endif

#include "bridge.hpp"
#include "log_print.hpp"
#include "murn_ctl.h"
#include "remote.hpp"
#include "runtime_dir.hpp"
#include "stale_dirs.hpp"

namespace {

namespace ctl = murn::ctl;

// One rule for the exit status, as the man page states it.
constexpr int exit_ok = 0;
constexpr int exit_refused = 1;  // the console answered the command with an error
constexpr int exit_failed = 2;   // murnctl's own usage error, or no working connection

// A reply longer than this is no reply of the console.
constexpr std::size_t max_reply = 16u << 20;

// How long a reply may take: a console answers at once, but a wait answers
// when its count is reached or its own timeout (10 s by default) passes.
constexpr long reply_seconds = 10;
constexpr unsigned long long default_wait_ms = 10000;

// How often a held connection tells the console that it is still there: a
// blank line, well within the console's idle limit (60 s unless set).
constexpr int hold_keepalive_ms = 1000;

constexpr const char usage_text[] =
    "usage: murnctl [--hold] PID [COMMAND [ARG...]]\n"
    "       murnctl [--hold] -s PATH [COMMAND [ARG...]]\n"
    "       murnctl PID log [--follow] | murnctl log [--follow] FILE\n"
    "       murnctl -H [USER@]HOST [--hold] PID [COMMAND [ARG...]] | -H [USER@]HOST -l\n"
    "       murnctl --bridge PID\n"
    "       murnctl -l | -h | -V\n";

constexpr const char help_text[] =
    "\n"
    "Sends one console command to the control socket of process PID (or the\n"
    "socket at PATH) and prints the reply. Without a command, reads commands\n"
    "one per line from the terminal or standard input until end of input or\n"
    "\"quit\".\n"
    "\n"
    "commands:\n"
    "  modules | show M | enable M ID [repeat=N] [action=A] [OPTION=VALUE...] [data=TEXT]\n"
    "  disable M ID | wakeup M ID | stats M | wait M ID [hits=N] [fired=N] [timeout=MS]\n"
    "  handler M | images | help   (help, sent to the process, lists the options)\n"
    "  apply FILE   murnctl reads FILE (- for standard input) and sends its lines as\n"
    "               one scenario: all are checked first, and none runs if one is wrong\n"
    "  log [--follow]  prints the process's debug log, one entry per line (read\n"
    "               by murnctl; --follow: and what follows, until interrupted or\n"
    "               the process ends)\n"
    "\n"
    "options (they end at PID or COMMAND, so command words may start with '-'):\n"
    "  --hold             after the command, keep the connection open until\n"
    "                     SIGINT or SIGTERM: what it armed with scope=session\n"
    "                     stays armed as long\n"
    "  -s, --socket PATH  use the control socket at PATH\n"
    "  -H, --host [USER@]HOST\n"
    "                     the process (or the list) on HOST, through ssh and\n"
    "                     the murnctl there: $MURN_SSH (ssh) and its options,\n"
    "                     then HOST and $MURN_REMOTE_MURNCTL (murnctl) --bridge PID\n"
    "  --bridge PID       relay PID's control socket on standard input and\n"
    "                     output, both ways, until either side ends (what a\n"
    "                     remote -H runs)\n"
    "  -l, --list         list the processes that serve a control socket, and\n"
    "                     remove the socket directories of processes that are gone\n"
    "  -h, --help         this text\n"
    "  -V, --version      the version\n"
    "  --                 no more options\n"
    "\n"
    "exit status:\n"
    "  0  done (for wait: the count was reached)\n"
    "  1  the console refused the command (it answered with an error; for wait:\n"
    "     the timeout passed first)\n"
    "  2  a usage error, or the connection could not be made, was turned away\n"
    "     or was lost\n";

int usage_error(const std::string &message) {
    std::fprintf(stderr, "murnctl: %s\n%s(murnctl --help tells more)\n", message.c_str(), usage_text);
    return exit_failed;
}

// murnctl's own message when it could not do its part.
int failure(const std::string &error) {
    std::fprintf(stderr, "murnctl: %s\n", error.c_str());
    return exit_failed;
}

// The time a wait line may take beyond an answer, in seconds; 0 for any
// other line.
long wait_seconds(const std::string &line) {
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word != "wait") {
        return 0;
    }
    unsigned long long wait_ms = default_wait_ms;
    while (words >> word) {
        if (word.starts_with("timeout=") && word.size() > 8 && word.size() <= 18 &&
            std::all_of(word.begin() + 8, word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            wait_ms = std::strtoull(word.c_str() + 8, nullptr, 10);
        }
    }
    return static_cast<long>(wait_ms / 1000 + 1);
}

// The time the console may take to answer the line, in seconds.
long reply_timeout(const std::string &line) {
    return reply_seconds + wait_seconds(line);
}

bool has_control_byte(const std::string &word) {
    return std::any_of(word.begin(), word.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

std::vector<std::string> candidate_bases(std::optional<uid_t> owner) {
    std::vector<std::string> bases;
    char base[ctl::socket_path_size];
    if (ctl::xdg_base(base, sizeof base)) {
        bases.emplace_back(base);
    }
    if (ctl::tmp_base(geteuid(), base, sizeof base)) {
        bases.emplace_back(base);
    }
    if (owner && *owner != geteuid() && ctl::tmp_base(*owner, base, sizeof base)) {
        bases.emplace_back(base);
    }
    return bases;
}

bool is_socket(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::optional<uid_t> process_owner(long pid) {
    struct stat st {};
    if (stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) {
        return std::nullopt;
    }
    return st.st_uid;
}

// The socket of process pid under the bases a server of its user uses.
std::optional<std::string> locate(long pid, std::string &error) {
    const std::optional<uid_t> owner = process_owner(pid);
    if (!owner) {
        error = "no process " + std::to_string(pid);
        return std::nullopt;
    }
    std::string looked;
    for (const std::string &base : candidate_bases(owner)) {
        char path[ctl::socket_path_size];
        if (!ctl::socket_path(base.c_str(), pid, path, sizeof path)) {
            continue;
        }
        if (is_socket(path)) {
            return std::string(path);
        }
        looked += looked.empty() ? path : std::string(", ") + path;
    }
    error = "process " + std::to_string(pid) + " serves no control socket (looked for " + looked + ")";
    return std::nullopt;
}

// A connection to the socket at path; with expected_pid the server must be
// that process. The descriptor, or -1 with error set.
int connect_socket(const std::string &path, std::optional<long> expected_pid, std::string &error) {
    if (path.size() >= ctl::socket_path_size) {
        error = "socket path too long: " + path;
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<const struct sockaddr *>(&address), sizeof address) != 0) {
        error = "cannot connect to " + path + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    if (expected_pid) {
        // A socket planted at the process's path by someone else is not it.
        struct ucred peer {};
        socklen_t size = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid != *expected_pid) {
            error = path + " is not served by process " + std::to_string(*expected_pid);
            close(fd);
            return -1;
        }
    }
    return fd;
}

class Connection {
public:
    ~Connection() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    // Connects to path and reads the server's greeting; with expected_pid the
    // server must be that process. MURN_CTL_OK, MURN_CTL_REFUSED, or -1 with
    // error set.
    int open(const std::string &path, std::optional<long> expected_pid, std::string &error) {
        fd_ = connect_socket(path, expected_pid, error);
        return fd_ < 0 ? -1 : greet(path, error);
    }

    // Takes a stream that carries the socket's bytes (a bridge's), named
    // `label` in messages, and reads the greeting as open does.
    int adopt(int fd, const std::string &label, std::string &error) {
        fd_ = fd;
        return greet(label, error);
    }

    // The server's greeting: its text, or the reason it turned us away.
    const std::string &greeting() const { return greeting_; }

    int fd() const { return fd_; }
    const std::string &path() const { return path_; }

    // What the server sent unasked (the reason it hung up), read as a reply.
    int unasked(std::string &reply, std::string &error) { return receive(reply, error); }

    // Sends one command line and reads its framed reply; the status, or -1
    // with error set when the connection failed.
    int exchange(const std::string &line, std::string &reply, std::string &error) {
        return exchange_text(line + "\n", reply_timeout(line), reply, error);
    }

    // Sends text, lines that make one command, and reads the reply within
    // `seconds`.
    int exchange_text(const std::string &out, long seconds, std::string &reply, std::string &error) {
        struct timeval timeout {seconds, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        for (std::size_t sent = 0; sent < out.size();) {
            const ssize_t n = send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                error = "lost " + path_ + ": " + std::strerror(errno);
                return -1;
            }
            sent += static_cast<std::size_t>(n);
        }
        return receive(reply, error);
    }

private:
    int greet(const std::string &label, std::string &error) {
        struct timeval timeout {reply_seconds, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        path_ = label;
        const int status = receive(greeting_, error);
        if (status == MURN_CTL_OK) {
            return MURN_CTL_OK;
        }
        if (status > 0) {
            return MURN_CTL_REFUSED;  // greeting_ holds the server's reason
        }
        return -1;
    }

    // One framed reply: "<status> <length>\n" and length bytes.
    int receive(std::string &reply, std::string &error) {
        std::string header;
        for (;;) {
            char c;
            if (!read_exact(&c, 1, error)) {
                return -1;
            }
            if (c == '\n') {
                break;
            }
            header += c;
            if (header.size() > 32) {
                error = "malformed reply from " + path_;
                return -1;
            }
        }
        int status = 0;
        std::size_t length = 0;
        if (!parse_header(header, status, length)) {
            error = "malformed reply from " + path_;
            return -1;
        }
        reply.assign(length, '\0');
        if (length > 0 && !read_exact(reply.data(), length, error)) {
            return -1;
        }
        return status;
    }

    bool read_exact(char *buffer, std::size_t size, std::string &error) {
        for (std::size_t got = 0; got < size;) {
            const ssize_t n = recv(fd_, buffer + got, size - got, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                error = "no reply from " + path_;
                return false;
            }
            if (n <= 0) {
                error = n == 0 ? path_ + " hung up" : "lost " + path_ + ": " + std::strerror(errno);
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    // "<status> <length>": two decimals, nothing else.
    static bool parse_header(const std::string &header, int &status, std::size_t &length) {
        const std::size_t space = header.find(' ');
        if (space == std::string::npos || space == 0 || space + 1 == header.size() || space > 2) {
            return false;
        }
        const auto all_digits = [](const std::string &s) {
            return !s.empty() && s.size() <= 10 &&
                   std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        const std::string status_text = header.substr(0, space);
        const std::string length_text = header.substr(space + 1);
        if (!all_digits(status_text) || !all_digits(length_text)) {
            return false;
        }
        status = std::atoi(status_text.c_str());
        const unsigned long long value = std::strtoull(length_text.c_str(), nullptr, 10);
        if (value > max_reply) {
            return false;
        }
        length = static_cast<std::size_t>(value);
        return true;
    }

    int fd_ = -1;
    std::string path_;
    std::string greeting_;
};

// Prints a reply where it belongs: refusals on stderr, everything else on stdout.
void print_reply(int status, const std::string &reply) {
    std::FILE *stream = status == MURN_CTL_OK ? stdout : stderr;
    std::fwrite(reply.data(), 1, reply.size(), stream);
    std::fflush(stream);
}

// MURN_CTL_REFUSED turns the connection away; every other status but OK is
// the console's answer that the command was not done.
int exit_code(int status) {
    switch (status) {
    case MURN_CTL_OK:
        return exit_ok;
    case MURN_CTL_REFUSED:
        return exit_failed;
    default:
        return exit_refused;
    }
}

// The file an apply line names (the rest of the line, as the console reads
// it), when murnctl is to read it: not the socket's own form "apply - N"
// typed by hand.
std::optional<std::string> apply_file(const std::string &line) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const auto first = std::find_if_not(line.begin(), line.end(), blank);
    const auto command_end = std::find_if(first, line.end(), blank);
    if (std::string(first, command_end) != "apply") {
        return std::nullopt;
    }
    std::string file(std::find_if_not(command_end, line.end(), blank), line.end());
    while (!file.empty() && blank(file.back())) {
        file.pop_back();
    }
    if (file.empty() || (file.size() > 1 && file[0] == '-' && blank(file[1]))) {
        return std::nullopt;
    }
    return file;
}

// A scenario read by murnctl: its text, or nullopt after the reason was
// reported.
std::optional<std::string> read_scenario(const std::string &file) {
    std::FILE *f = file == "-" ? stdin : std::fopen(file.c_str(), "r");
    if (f == nullptr) {
        failure("cannot read " + file + ": " + std::strerror(errno));
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= MURN_CTL_MAX_SCENARIO) {
        text.append(buffer, n);
    }
    const bool failed = std::ferror(f) != 0;
    const int error = errno;
    if (f != stdin) {
        std::fclose(f);
    }
    if (failed) {
        failure("cannot read " + file + ": " + std::strerror(error));
        return std::nullopt;
    }
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    if (text.size() > MURN_CTL_MAX_SCENARIO) {
        failure(file + " holds more than a scenario may (" + std::to_string(MURN_CTL_MAX_SCENARIO) + " bytes)");
        return std::nullopt;
    }
    return text;
}

// Sends a scenario in the socket's form: "apply - N", then its N lines as
// they are, so that the console's reply numbers them as the file does.
int run_scenario(Connection &connection, const std::string &file) {
    const std::optional<std::string> text = read_scenario(file);
    if (!text) {
        return exit_failed;
    }
    const auto lines = static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n'));
    long seconds = reply_seconds;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        seconds += wait_seconds(line);
    }
    std::string reply, error;
    const int status =
        connection.exchange_text("apply - " + std::to_string(lines) + "\n" + *text, seconds, reply, error);
    if (status < 0) {
        return failure(error);
    }
    print_reply(status, reply);
    return exit_code(status);
}

// One command; `own_input`: standard input is not where the commands come
// from, so "apply -" may read it.
int run_one(Connection &connection, const std::string &line, bool own_input = false) {
    if (const std::optional<std::string> file = apply_file(line); file && (*file != "-" || own_input)) {
        return run_scenario(connection, *file);
    }
    std::string reply, error;
    const int status = connection.exchange(line, reply, error);
    if (status < 0) {
        return failure(error);
    }
    print_reply(status, reply);
    return exit_code(status);
}

volatile std::sig_atomic_t interrupted = 0;

void note_interrupt(int) {
    interrupted = 1;
}

// From before the command on, SIGINT and SIGTERM only end a hold: one that
// comes while the command runs ends it as soon as it has begun. Returns the
// mask to wait with, under which they come through.
sigset_t catch_interrupts() {
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigset_t blocked, during_poll;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, &during_poll);
    sigdelset(&during_poll, SIGINT);
    sigdelset(&during_poll, SIGTERM);
    return during_poll;
}

// Keeps the connection open until SIGINT or SIGTERM, with a blank line now
// and then so that the console does not take it for idle. `result` is the
// exit status then; a connection lost meanwhile is murnctl's failure.
int hold(Connection &connection, int result, const sigset_t &during_poll) {
    const struct timespec keepalive {hold_keepalive_ms / 1000, (hold_keepalive_ms % 1000) * 1000000L};
    while (interrupted == 0) {
        struct pollfd p = {connection.fd(), POLLIN, 0};
        const int ready = ppoll(&p, 1, &keepalive, &during_poll);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        std::string reply, error;
        if (ready > 0) {
            // The console spoke unasked: it is hanging up, and says why.
            const int status = connection.unasked(reply, error);
            if (status >= 0) {
                print_reply(status, reply);
            }
            return failure("lost " + connection.path() + " while holding");
        }
        if (ready < 0 || connection.exchange("", reply, error) < 0) {
            return failure(ready < 0 ? std::string("poll: ") + std::strerror(errno) : error);
        }
    }
    return result;
}

// One line of input; false at its end.
bool read_line(const std::string &prompt, std::string &line) {
#ifdef MURN_CTL_LINE_EDITOR
    if (isatty(STDIN_FILENO)) {
        char *text = readline(prompt.c_str());
        if (text == nullptr) {
            return false;
        }
        line = text;
        if (!line.empty()) {
            add_history(text);
        }
        std::free(text);
        return true;
    }
#endif
    if (isatty(STDIN_FILENO)) {
        std::fputs(prompt.c_str(), stdout);
        std::fflush(stdout);
    }
    line.clear();
    for (int c; (c = std::getchar()) != EOF;) {
        if (c == '\n') {
            return true;
        }
        line += static_cast<char>(c);
    }
    return !line.empty();
}

int run_session(Connection &connection, const std::string &prompt) {
    int result = exit_ok;
    std::string line;
    while (read_line(prompt, line)) {
        if (line == "quit" || line == "exit") {
            break;
        }
        const int code = run_one(connection, line);
        if (code == exit_failed) {
            return code;  // the connection is gone
        }
        if (code != exit_ok) {
            result = code;
        }
    }
    return result;
}

struct Listed {
    long pid;
    std::string command;
    std::string path;
};

std::string process_command(long pid) {
    std::FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r");
    if (f == nullptr) {
        return "?";
    }
    char name[64] = {};
    const bool got = std::fgets(name, sizeof name, f) != nullptr;
    std::fclose(f);
    std::string text = got ? name : "?";
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

int list_processes() {
    std::vector<std::string> bases = candidate_bases(std::nullopt);
    // Only this user's own bases: root leaves other users' leftovers alone.
    for (const std::string &base : bases) {
        ctl::remove_stale_dirs(base);
    }
    if (geteuid() == 0) {
        // root serves every user's processes: their bases are all visible
        if (DIR *tmp = opendir("/tmp")) {
            while (const struct dirent *e = readdir(tmp)) {
                long uid = 0;
                if (std::strncmp(e->d_name, "murn-", 5) == 0 && ctl::parse_pid(e->d_name + 5, &uid)) {
                    bases.push_back(std::string("/tmp/") + e->d_name);
                }
            }
            closedir(tmp);
        }
    }
    std::sort(bases.begin(), bases.end());
    bases.erase(std::unique(bases.begin(), bases.end()), bases.end());

    std::vector<Listed> found;
    for (const std::string &base : bases) {
        DIR *dir = opendir(base.c_str());
        if (dir == nullptr) {
            continue;
        }
        while (const struct dirent *e = readdir(dir)) {
            long pid = 0;
            char path[ctl::socket_path_size];
            if (!ctl::parse_pid(e->d_name, &pid) || !ctl::socket_path(base.c_str(), pid, path, sizeof path) ||
                !is_socket(path) || !process_owner(pid)) {
                continue;  // not a process directory, or left by a process that is gone
            }
            found.push_back({pid, process_command(pid), path});
        }
        closedir(dir);
    }
    std::sort(found.begin(), found.end(), [](const Listed &a, const Listed &b) { return a.pid < b.pid; });
    if (found.empty()) {
        std::fprintf(stderr, "murnctl: no process serves a control socket\n");
    }
    for (const Listed &l : found) {
        std::printf("%ld\t%s\t%s\n", l.pid, l.command.c_str(), l.path.c_str());
    }
    return exit_ok;
}

struct Options {
    std::optional<std::string> socket;
    std::optional<std::string> host;
    bool bridge = false;
    bool hold = false;
    bool list = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> words;  // what follows the options
};

// What getopt_long found wrong in the word at hand: c is ':' for a missing
// argument, '?' otherwise.
std::string option_error(int c, const std::string &word) {
    if (c == ':') {
        const bool host = optopt == 'H';
        return (word.starts_with("--") ? word : std::string("-") + static_cast<char>(optopt)) +
               (host ? " needs a host" : " needs a socket path");
    }
    // optopt holds the unknown short option, 0 for an unknown long one, and a
    // known long option's letter when it was given an argument it takes not.
    if (optopt == 0 || !word.starts_with("--")) {
        return "unknown option: " + (optopt != 0 ? std::string("-") + static_cast<char>(optopt) : word);
    }
    return word.substr(0, word.find('=')) + " takes no argument";
}

// A host that ssh takes as its destination and nothing else; false after
// the reason was reported.
bool ctl_host_ok(const std::string &host) {
    if (ctl::valid_host(host)) {
        return true;
    }
    usage_error("not a host name: '" + host +
                "' (it may not be empty, start with '-' or hold a blank or control byte)");
    return false;
}

// The options; nullopt after a usage error was reported.
std::optional<Options> parse_options(int argc, char **argv) {
    // Long options without a short form take codes beyond any letter's.
    enum { opt_hold = 256, opt_bridge };
    static const struct option long_options[] = {
        {"socket", required_argument, nullptr, 's'},
        {"host", required_argument, nullptr, 'H'},
        {"bridge", no_argument, nullptr, opt_bridge},
        {"hold", no_argument, nullptr, opt_hold},
        {"list", no_argument, nullptr, 'l'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    opterr = 0;
    // "+": options end at the first operand, so that command words such as
    // repeat=-1 or -x reach the console; ":" reports a missing argument apart.
    for (int c; (c = getopt_long(argc, argv, "+:s:H:lhV", long_options, nullptr)) != -1;) {
        switch (c) {
        case 's':
            if (optarg[0] == '\0') {
                usage_error("-s needs a socket path");
                return std::nullopt;
            }
            options.socket = optarg;
            break;
        case 'H':
            if (!ctl_host_ok(optarg)) {
                return std::nullopt;
            }
            options.host = optarg;
            break;
        case opt_bridge:
            options.bridge = true;
            break;
        case opt_hold:
            options.hold = true;
            break;
        case 'l':
            options.list = true;
            break;
        case 'h':
            options.help = true;
            break;
        case 'V':
            options.version = true;
            break;
        default:
            usage_error(option_error(c, argv[optind - 1]));
            return std::nullopt;
        }
    }
    options.words.assign(argv + optind, argv + argc);
    return options;
}

int run_list(const Options &options) {
    if (options.socket) {
        return usage_error("-l takes no socket");
    }
    if (options.hold) {
        return usage_error("-l takes no --hold");
    }
    return options.words.empty() ? list_processes() : usage_error("-l takes no command");
}

// Where to connect and what to send.
struct Request {
    std::string path;
    std::optional<long> pid;         // named by its id: the server must be that process
    std::vector<std::string> words;  // the command; none for a session
    bool hold = false;
};

// "log [--follow]" of process pid, or "log [--follow] FILE": murnctl reads
// the file itself, the console is not asked.
int run_log(const Options &options) {
    std::vector<std::string> words = options.words;
    std::optional<long> pid;
    if (words.front() != "log") {
        long id = 0;
        if (!ctl::parse_pid(words.front().c_str(), &id)) {
            return usage_error("not a process id: " + words.front());
        }
        pid = id;
        words.erase(words.begin());
    }
    words.erase(words.begin());
    const bool follow = !words.empty() && words.front() == "--follow";
    if (follow) {
        words.erase(words.begin());
    }
    if (options.socket || options.hold) {
        return usage_error("log takes neither -s nor --hold");
    }
    if (pid ? !words.empty() : words.size() != 1) {
        return usage_error(pid ? "usage: murnctl PID log [--follow]" : "usage: murnctl log [--follow] FILE");
    }
    std::string error;
    const std::string path = pid ? ctl::log_path_of(*pid) : words.front();
    const int code = ctl::print_log(path, follow, pid ? std::optional<pid_t>(static_cast<pid_t>(*pid)) : std::nullopt,
                                    error);
    return code == 0 ? exit_ok : failure(error);
}

bool is_log_request(const Options &options) {
    const std::vector<std::string> &w = options.words;
    return !w.empty() && (w[0] == "log" || (w.size() >= 2 && w[1] == "log"));
}

// The socket given by -s, or the one of the process the first word names;
// nullopt after the reason was reported.
std::optional<Request> make_request(const Options &options) {
    if (options.socket) {
        return Request{*options.socket, std::nullopt, options.words, options.hold};
    }
    if (options.words.empty()) {
        usage_error("no process named");
        return std::nullopt;
    }
    const std::string &first = options.words.front();
    long pid = 0;
    if (!ctl::parse_pid(first.c_str(), &pid)) {
        usage_error("not a process id: " + first);
        return std::nullopt;
    }
    std::string error;
    const std::optional<std::string> path = locate(pid, error);
    if (!path) {
        failure(error);
        return std::nullopt;
    }
    return Request{*path, pid, {options.words.begin() + 1, options.words.end()}, options.hold};
}

// The words go out as one line: none may end it early or smuggle in a second.
std::optional<std::string> command_line(const std::vector<std::string> &words) {
    std::string line;
    for (const std::string &word : words) {
        if (has_control_byte(word)) {
            usage_error("a command word holds a control character");
            return std::nullopt;
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (line.size() > MURN_CTL_MAX_LINE) {
        usage_error("the command is longer than the console takes");
        return std::nullopt;
    }
    return line;
}

// With the greeting read, sends the command line, or without a command
// reads them.
int converse(Connection &connection, int opened, const Request &request, const std::string &line,
             const std::string &error) {
    if (opened == MURN_CTL_REFUSED) {
        print_reply(opened, connection.greeting());
        return exit_failed;
    }
    if (opened != MURN_CTL_OK) {
        return failure(error);
    }
    if (!request.words.empty()) {
        const std::optional<sigset_t> during_hold =
            request.hold ? std::optional<sigset_t>(catch_interrupts()) : std::nullopt;
        const int code = run_one(connection, line, true);
        return during_hold && code == exit_ok ? hold(connection, code, *during_hold) : code;
    }
    if (isatty(STDIN_FILENO)) {
        print_reply(MURN_CTL_OK, connection.greeting());
    }
    return run_session(connection, request.pid ? "murn " + std::to_string(*request.pid) + "> " : "murn> ");
}

// Connects, then talks.
int talk(const Request &request, const std::string &line) {
    Connection connection;
    std::string error;
    const int opened = connection.open(request.path, request.pid, error);
    return converse(connection, opened, request, line, error);
}

// --bridge PID: the socket of process PID, relayed on standard input and
// output.
int run_bridge(const Options &options) {
    if (options.socket || options.hold || options.list || options.host) {
        return usage_error("--bridge takes a process id only");
    }
    long pid = 0;
    if (options.words.size() != 1 || !ctl::parse_pid(options.words.front().c_str(), &pid)) {
        return usage_error("usage: murnctl --bridge PID");
    }
    std::string error;
    const std::optional<std::string> path = locate(pid, error);
    if (!path) {
        return failure(error);
    }
    const int fd = connect_socket(*path, pid, error);
    if (fd < 0) {
        return failure(error);
    }
    // A far end that is gone shows as a failed write, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const bool ended = ctl::relay(STDIN_FILENO, STDOUT_FILENO, fd, error);
    close(fd);
    return ended ? exit_ok : failure(error);
}

// A remote murnctl run for its own output (-l, log): its exit status, or
// murnctl's failure when ssh itself failed.
int run_remote_words(const std::string &host, const std::vector<std::string> &words) {
    std::string error;
    const std::optional<int> pid = ctl::spawn(ctl::ssh_command(host, words), -1, error);
    if (!pid) {
        return failure(error);
    }
    const int status = ctl::wait_exit(*pid);
    if (status > exit_failed) {
        return failure("the murnctl on " + host + " could not be run (ssh ended with status " +
                       std::to_string(status) + ")");
    }
    return status;
}

// -H HOST: the command, or the session, over ssh and the remote murnctl's
// bridge, spoken here as over a local socket.
int run_remote(const Options &options) {
    const std::string &host = *options.host;
    if (options.socket) {
        return usage_error("-H takes no socket: name the process by its id");
    }
    if (options.list) {
        return options.hold || !options.words.empty() ? usage_error("-l takes no command")
                                                      : run_remote_words(host, {"-l"});
    }
    if (is_log_request(options)) {
        return run_remote_words(host, options.words);
    }
    if (options.words.empty()) {
        return usage_error("no process named");
    }
    long pid = 0;
    if (!ctl::parse_pid(options.words.front().c_str(), &pid)) {
        return usage_error("not a process id: " + options.words.front());
    }
    const Request request{"", pid, {options.words.begin() + 1, options.words.end()}, options.hold};
    if (request.hold && request.words.empty()) {
        return usage_error("--hold needs a command");
    }
    const std::optional<std::string> line = command_line(request.words);
    if (!line) {
        return exit_failed;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return failure(std::string("socketpair: ") + std::strerror(errno));
    }
    std::string error;
    const std::optional<int> ssh =
        ctl::spawn(ctl::ssh_command(host, {"--bridge", std::to_string(pid)}), pair[1], error);
    close(pair[1]);
    if (!ssh) {
        close(pair[0]);
        return failure(error);
    }
    int code = exit_failed;
    {
        Connection connection;
        const int opened = connection.adopt(pair[0], "process " + std::to_string(pid) + " on " + host, error);
        code = converse(connection, opened, request, *line, error);
    }
    // The connection is closed: the bridge there ends, and so does ssh.
    ctl::wait_exit(*ssh);
    return code;
}

}  // namespace

int main(int argc, char **argv) {
    const std::optional<Options> options = parse_options(argc, argv);
    if (!options) {
        return exit_failed;
    }
    if (options->help) {
        std::printf("%s%s", usage_text, help_text);
        return exit_ok;
    }
    if (options->version) {
        std::printf("murnctl (murn) %s\n", MURN_CTL_VERSION);
        return exit_ok;
    }
    if (options->host) {
        return options->bridge ? usage_error("--bridge takes no host") : run_remote(*options);
    }
    if (options->bridge) {
        return run_bridge(*options);
    }
    if (options->list) {
        return run_list(*options);
    }
    if (is_log_request(*options)) {
        return run_log(*options);
    }
    const std::optional<Request> request = make_request(*options);
    if (!request) {
        return exit_failed;
    }
    if (request->hold && request->words.empty()) {
        return usage_error("--hold needs a command");
    }
    const std::optional<std::string> line = command_line(request->words);
    return line ? talk(*request, *line) : exit_failed;
}
