// SPDX-License-Identifier: MIT
// The control socket: one thread polls the listening socket and every
// client. Sockets are non-blocking and a client's next line is read only
// after its previous reply went out, so a client that stalls, floods or
// hangs up mid-line holds at most one line buffer and one reply. A command
// that blocks (wait) runs on a thread of its own for its client, at most one
// per client, and the serving thread goes on with the others meanwhile.
// A client that sends no complete line for the idle limit is hung up, so that
// stalled clients cannot keep the others out.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "console/console_log.hpp"
#include "console/interpreter.hpp"
#include "console/module_index.hpp"
#include "murn_ctl.h"
#include "platform/lock.hpp"
#include "runtime_dir.hpp"

namespace murn::ctl {

namespace {

// A framed reply on its way out, and how much of it the socket took.
struct Output {
    char *data = nullptr;
    std::size_t length = 0;
    std::size_t sent = 0;
};

// A blocking command of one client on its worker thread. The worker writes
// status and reply, then sets finished and writes a byte to the server's
// notification pipe; the serving thread reads them only after finished.
struct Blocking {
    bool running = false;  // the serving thread's: a worker exists
    pthread_t thread{};
    char *line = nullptr;  // the command line, or a scenario's text
    std::size_t length = 0;
    bool scenario = false;
    SessionId session = 0;
    int notify_fd = -1;
    int status = MURN_CTL_OK;
    char *reply = nullptr;
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
};

// The lines of an "apply - N" on their way in.
struct Incoming {
    bool active = false;
    std::size_t lines_left = 0;
    char *text = nullptr;
    std::size_t length = 0;
    std::size_t capacity = 0;
    bool too_long = false;
    bool no_memory = false;
};

struct Client {
    int fd = -1;
    char in[MURN_CTL_MAX_LINE + 2];  // one line and its line break, "\r\n" included
    std::size_t in_length = 0;
    bool discarding = false;  // inside the rest of an overlong line
    Output out;               // data is set while a reply is pending
    Blocking blocking;
    Incoming incoming;
    SessionId session = 0;       // owns the FIPs it armed with scope=session
    pid_t peer = 0;              // for the log
    std::int64_t idle_since = 0; // ms: the last complete line, or the end of its last blocking command
};

struct Server {
    bool serving = false;
    bool forked = false;  // a forked child's copy: its clients' buffers are still to go
    pid_t pid = 0;
    std::uint32_t idle_ms = 0;  // 0: no limit
    SessionId last_session = 0;
    pthread_t thread{};
    int listen_fd = -1;
    int wake[2] = {-1, -1};
    int notify[2] = {-1, -1};  // workers' "finished" bytes
    char path[socket_path_size] = {};
    char dir[socket_path_size] = {};  // the per-process directory we created, or empty
    Client clients[MURN_CTL_MAX_CLIENTS];
};

// Guards serve, stop and the path query; the thread itself reads only what
// serve set up before starting it.
murn::Mutex server_mutex;
Server server;

// Held by the serving thread while it handles what a poll returned (it
// accepts, drops and changes clients then), so that a fork finds the table
// of clients whole and its child closes every descriptor of them.
murn::Mutex loop_mutex;

// The idle limit unless MURN_CTL_IDLE_MS sets another.
constexpr std::uint32_t default_idle_ms = 60000;

std::int64_t now_ms() noexcept {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void discard(Output &out) noexcept {
    std::free(out.data);
    out = Output{};
}

void forget_incoming(Incoming &in) noexcept {
    std::free(in.text);
    in = Incoming{};
}

// The end of a worker that finished or was told to stop: it is joined, its
// line and reply released.
void join_worker(Blocking &b) noexcept {
    pthread_join(b.thread, nullptr);
    std::free(b.line);
    std::free(b.reply);
    b.line = b.reply = nullptr;
    b.running = false;
}

// Hangs up on the client; with end_session, what its session armed is
// disarmed (not in a forked child, where the connection is the parent's).
void drop(Client &c, bool end = true) noexcept {
    if (c.blocking.running) {
        c.blocking.cancel.store(true, std::memory_order_release);
        join_worker(c.blocking);
    }
    close(c.fd);
    discard(c.out);
    forget_incoming(c.incoming);
    c.fd = -1;
    c.in_length = 0;
    c.discarding = false;
    if (end) {
        end_session(c.session);
    }
    c.session = 0;
}

// The reply frame "<status> <length>\n" + text, the only form any reply
// takes on the socket; false when memory ran out.
bool frame(Output &out, int status, const char *text) noexcept {
    const std::size_t length = text != nullptr ? std::strlen(text) : 0;
    char header[48];
    const auto header_length =
        static_cast<std::size_t>(std::snprintf(header, sizeof header, "%d %zu\n", status, length));
    char *data = static_cast<char *>(std::malloc(header_length + length));
    if (data == nullptr) {
        return false;
    }
    std::memcpy(data, header, header_length);
    if (length > 0) {
        std::memcpy(data + header_length, text, length);
    }
    out = Output{data, header_length + length, 0};
    return true;
}

// Sends what the socket takes now; false when the peer is gone.
bool flush(int fd, Output &out) noexcept {
    while (out.sent < out.length) {
        const ssize_t n = send(fd, out.data + out.sent, out.length - out.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        out.sent += static_cast<std::size_t>(n);
    }
    discard(out);
    return true;
}

// Queues a reply and sends what the socket takes at once; false when the
// client must be dropped.
bool send_reply(Client &c, int status, const char *text) noexcept {
    return frame(c.out, status, text) && flush(c.fd, c.out);
}

void *run_blocking(void *arg) {
    Blocking &b = *static_cast<Blocking *>(arg);
    const std::string_view text(b.line, b.length);
    b.status = b.scenario ? execute_scenario(text, &b.reply, &b.cancel, b.session)
                          : execute(text, &b.reply, &b.cancel, b.session);
    b.finished.store(true, std::memory_order_release);
    const char done = 1;
    static_cast<void>(write(b.notify_fd, &done, 1));
    return nullptr;
}

// The line's bytes, NULs included (strndup would stop at one), and a NUL.
char *copy_of(std::string_view line) noexcept {
    auto *copy = static_cast<char *>(std::malloc(line.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, line.data(), line.size());
        copy[line.size()] = '\0';
    }
    return copy;
}

// Starts the client's worker on the line, or on the scenario's text that
// `owned` hands over; false when there is no memory or thread for one.
bool start_worker(Client &c, std::string_view line, int notify_fd, char *owned = nullptr) noexcept {
    Blocking &b = c.blocking;
    b.scenario = owned != nullptr;
    b.line = owned != nullptr ? owned : copy_of(line);
    b.length = line.size();
    b.session = c.session;
    b.notify_fd = notify_fd;
    b.reply = nullptr;
    b.cancel.store(false, std::memory_order_relaxed);
    b.finished.store(false, std::memory_order_relaxed);
    if (b.line == nullptr || pthread_create(&b.thread, nullptr, run_blocking, &b) != 0) {
        std::free(b.line);
        b.line = nullptr;
        return false;
    }
    b.running = true;
    return true;
}

// The incoming scenario is complete: it runs on the client's worker, or its
// refusal is replied; false when the client must be dropped.
bool start_scenario(Client &c, int notify_fd) noexcept {
    Incoming &in = c.incoming;
    if (in.too_long || in.no_memory) {
        const bool too_long = in.too_long;
        forget_incoming(in);
        char text[128];
        if (too_long) {
            std::snprintf(text, sizeof text, "error: the scenario holds more than %d bytes; no line applied\n",
                          MURN_CTL_MAX_SCENARIO);
        } else {
            std::snprintf(text, sizeof text, "error: no memory for the scenario; no line applied\n");
        }
        return send_reply(c, MURN_CTL_ERROR, text);
    }
    char *text = in.text != nullptr ? in.text : static_cast<char *>(std::malloc(1));
    const std::size_t length = in.length;
    in.text = nullptr;
    forget_incoming(in);
    if (text != nullptr && start_worker(c, std::string_view(text, length), notify_fd, text)) {
        return true;
    }
    std::free(text);
    return send_reply(c, MURN_CTL_ERROR, "error: no memory or thread for a blocking command\n");
}

// One line of an incoming scenario (an overlong one as far as it was kept),
// added to its text.
void collect(Incoming &in, std::string_view line) noexcept {
    --in.lines_left;
    if (in.too_long || in.no_memory) {
        return;
    }
    const bool needs_break = line.empty() || line.back() != '\n';
    const std::size_t more = line.size() + (needs_break ? 1 : 0);
    if (in.length + more > MURN_CTL_MAX_SCENARIO) {
        in.too_long = true;
        return;
    }
    if (in.length + more > in.capacity) {
        std::size_t capacity = in.capacity == 0 ? 1024 : in.capacity;
        while (capacity < in.length + more) {
            capacity *= 2;
        }
        char *grown = static_cast<char *>(std::realloc(in.text, capacity));
        if (grown == nullptr) {
            in.no_memory = true;
            return;
        }
        in.text = grown;
        in.capacity = capacity;
    }
    std::memcpy(in.text + in.length, line.data(), line.size());
    in.length += line.size();
    if (needs_break) {
        in.text[in.length++] = '\n';
    }
}

// Runs one line: at once, or on the client's worker when it may block;
// false when the client must be dropped.
bool run_line(Client &c, std::string_view line, int notify_fd) noexcept {
    if (c.incoming.active) {
        collect(c.incoming, line);
        return c.incoming.lines_left > 0 || start_scenario(c, notify_fd);
    }
    if (const std::optional<std::size_t> lines = incoming_scenario(line)) {
        c.incoming = Incoming{};
        c.incoming.active = true;
        c.incoming.lines_left = *lines;
        return *lines > 0 || start_scenario(c, notify_fd);
    }
    if (may_block(line)) {
        if (start_worker(c, line, notify_fd)) {
            return true;
        }
        return send_reply(c, MURN_CTL_ERROR, "error: no memory or thread for a blocking command\n");
    }
    char *text = nullptr;
    const int status = execute(line, &text, nullptr, c.session);
    const bool sent = send_reply(c, status, text);
    std::free(text);
    return sent;
}

// Runs the buffered lines while no reply is pending; false when the client
// must be dropped.
bool run_lines(Client &c, int notify_fd) noexcept {
    while (c.out.data == nullptr && !c.blocking.running) {
        const char *newline = static_cast<const char *>(std::memchr(c.in, '\n', c.in_length));
        std::size_t consumed = 0;
        std::string_view line;
        if (newline != nullptr) {
            consumed = static_cast<std::size_t>(newline - c.in) + 1;
            line = std::string_view(c.in, consumed);
        } else if (c.in_length == sizeof c.in ||
                   (c.in_length > MURN_CTL_MAX_LINE && c.in[MURN_CTL_MAX_LINE] != '\r')) {
            // Past a line's bytes without a line break (only a "\r" there
            // may still end the line): an overlong line, which the
            // interpreter refuses in its own words, as soon as it is one;
            // its rest is skipped.
            consumed = c.in_length;
            line = std::string_view(c.in, consumed);
        } else {
            return true;
        }
        const bool skip = c.discarding;
        c.discarding = newline == nullptr;
        if (!skip) {
            c.idle_since = now_ms();
        }
        if (!skip && !run_line(c, line, notify_fd)) {
            return false;
        }
        std::memmove(c.in, c.in + consumed, c.in_length - consumed);
        c.in_length -= consumed;
    }
    return true;
}

// Reads what the client sent; false when it hung up or failed.
bool receive(Client &c, int notify_fd) noexcept {
    const ssize_t n = recv(c.fd, c.in + c.in_length, sizeof c.in - c.in_length, MSG_DONTWAIT);
    if (n == 0) {
        return false;  // a partial line dies with its client
    }
    if (n < 0) {
        return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
    }
    c.in_length += static_cast<std::size_t>(n);
    return run_lines(c, notify_fd);
}

// Whether the client is idle: the console waits for its next line, or for
// it to take its reply.
bool idle(const Client &c) noexcept {
    return c.fd >= 0 && !c.blocking.running;
}

struct Reason {
    char text[160];
};

// Why a client beyond the limit is turned away: how many are connected and
// how long the longest of them has been idle.
Reason full_because(const Server &s) noexcept {
    std::int64_t longest = -1;
    const std::int64_t now = now_ms();
    for (const Client &c : s.clients) {
        if (idle(c) && now - c.idle_since > longest) {
            longest = now - c.idle_since;
        }
    }
    Reason r{};
    int n = std::snprintf(r.text, sizeof r.text, "%d clients connected already, ", MURN_CTL_MAX_CLIENTS);
    if (longest < 0) {
        n += std::snprintf(r.text + n, sizeof r.text - static_cast<std::size_t>(n), "none of them idle");
    } else {
        n += std::snprintf(r.text + n, sizeof r.text - static_cast<std::size_t>(n), "the longest idle for %.1f s",
                           static_cast<double>(longest) / 1000.0);
    }
    if (s.idle_ms == 0) {
        std::snprintf(r.text + n, sizeof r.text - static_cast<std::size_t>(n), " (no idle limit)");
    } else {
        std::snprintf(r.text + n, sizeof r.text - static_cast<std::size_t>(n), " (idle clients are hung up after %.1f s)",
                      static_cast<double>(s.idle_ms) / 1000.0);
    }
    return r;
}

// A turned-away peer gets one framed reply, if its socket takes it at once.
void turn_away(int fd, const char *why) noexcept {
    char text[160];
    std::snprintf(text, sizeof text, "error: refused: %s\n", why);
    Output out;
    if (frame(out, MURN_CTL_REFUSED, text)) {
        static_cast<void>(flush(fd, out));
    }
    discard(out);
    close(fd);
}

void accept_client(Server &s) noexcept {
    const int fd = accept4(s.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            poll(nullptr, 0, 100);  // the connection stays queued: no busy loop meanwhile
        }
        return;
    }
    // The peer's identity comes from the kernel at connect time; nothing it
    // sends is read before it passes.
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
        turn_away(fd, "peer credentials unavailable");
        return;
    }
    if (peer.uid != geteuid() && peer.uid != 0) {
        log_event("refused peer uid %lu pid %ld", static_cast<unsigned long>(peer.uid),
                  static_cast<long>(peer.pid));
        turn_away(fd, "peer is of another user");
        return;
    }
    for (Client &c : s.clients) {
        if (c.fd < 0) {
            c.fd = fd;
            c.peer = peer.pid;
            c.session = ++s.last_session;
            c.idle_since = now_ms();
            char greeting[64];
            std::snprintf(greeting, sizeof greeting, "murn console of process %ld\n", static_cast<long>(s.pid));
            if (!send_reply(c, MURN_CTL_OK, greeting)) {
                drop(c);
            }
            return;
        }
    }
    turn_away(fd, full_because(s).text);
}

// A finished worker's reply goes out, and the client's next lines run;
// false when the client must be dropped.
bool reply_from_worker(Client &c, int notify_fd) noexcept {
    Blocking &b = c.blocking;
    const bool sent = send_reply(c, b.status, b.reply);
    join_worker(b);
    c.idle_since = now_ms();
    return sent && run_lines(c, notify_fd);
}

void drain(int fd) noexcept {
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

// What the loop waits for of a client: nothing but a hang-up while its
// worker runs, its reply going out, or its next line.
short wanted(const Client &c) noexcept {
    if (c.blocking.running) {
        return 0;
    }
    return static_cast<short>(c.out.data != nullptr ? POLLOUT : POLLIN);
}

// One client's turn after a poll; false when it must be dropped.
bool serve_client(Client &c, short events, int notify_fd) noexcept {
    if (c.blocking.running) {
        if (c.blocking.finished.load(std::memory_order_acquire)) {
            return reply_from_worker(c, notify_fd);
        }
        if ((events & (POLLHUP | POLLERR)) != 0) {
            c.blocking.cancel.store(true, std::memory_order_release);  // nobody is left to reply to
        }
        return true;
    }
    if (events == 0) {
        return true;
    }
    if (c.out.data != nullptr) {
        return (events & (POLLERR | POLLNVAL)) == 0 && flush(c.fd, c.out) && run_lines(c, notify_fd);
    }
    return (events & POLLNVAL) == 0 && receive(c, notify_fd);
}

constexpr int fixed_fds = 3;  // wake, notify, listen

// Until the first idle client reaches the limit, for poll: -1 for none.
int poll_timeout(const Server &s) noexcept {
    if (s.idle_ms == 0) {
        return -1;
    }
    std::int64_t first = -1;
    const std::int64_t now = now_ms();
    for (const Client &c : s.clients) {
        if (idle(c)) {
            const std::int64_t left = c.idle_since + s.idle_ms - now;
            first = first < 0 || left < first ? left : first;
        }
    }
    return first < 0 ? -1 : static_cast<int>(std::clamp<std::int64_t>(first, 0, INT_MAX));
}

// Hangs up on the clients idle for the limit; one with no reply pending is
// told why first, if its socket takes it at once.
void hang_up_idle(Server &s) noexcept {
    if (s.idle_ms == 0) {
        return;
    }
    const std::int64_t now = now_ms();
    for (Client &c : s.clients) {
        if (!idle(c) || now - c.idle_since < s.idle_ms) {
            continue;
        }
        if (c.out.data == nullptr) {
            char text[96];
            std::snprintf(text, sizeof text, "error: hung up: no complete command within %lu ms\n",
                          static_cast<unsigned long>(s.idle_ms));
            static_cast<void>(send_reply(c, MURN_CTL_REFUSED, text));
        }
        log_event("hung up on client pid %ld, idle for %lu ms", static_cast<long>(c.peer),
                  static_cast<unsigned long>(s.idle_ms));
        drop(c);
    }
}

void *serve_loop(void *arg) {
    Server &s = *static_cast<Server *>(arg);
    for (;;) {
        struct pollfd fds[fixed_fds + MURN_CTL_MAX_CLIENTS];
        fds[0] = {s.wake[0], POLLIN, 0};
        fds[1] = {s.notify[0], POLLIN, 0};
        fds[2] = {s.listen_fd, POLLIN, 0};
        for (int i = 0; i < MURN_CTL_MAX_CLIENTS; ++i) {
            const Client &c = s.clients[i];
            // A client whose wait is being cancelled is left out: its
            // hang-up would be reported at every poll until the worker ends.
            const bool cancelled = c.blocking.running && c.blocking.cancel.load(std::memory_order_relaxed);
            fds[fixed_fds + i] = {cancelled ? -1 : c.fd, wanted(c), 0};
        }
        if (poll(fds, fixed_fds + MURN_CTL_MAX_CLIENTS, poll_timeout(s)) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents != 0) {
            break;
        }
        const murn::LockGuard handling(loop_mutex);
        if (fds[1].revents != 0) {
            drain(s.notify[0]);
        }
        for (int i = 0; i < MURN_CTL_MAX_CLIENTS; ++i) {
            Client &c = s.clients[i];
            if (c.fd >= 0 && !serve_client(c, fds[fixed_fds + i].revents, s.notify[1])) {
                drop(c);
            }
        }
        hang_up_idle(s);
        if (fds[2].revents & POLLIN) {
            accept_client(s);
        }
    }
    // Stopping ends the waits in flight: each worker sees its cancel
    // within its next look and is joined.
    const murn::LockGuard handling(loop_mutex);
    for (Client &c : s.clients) {
        c.blocking.cancel.store(true, std::memory_order_release);
    }
    for (Client &c : s.clients) {
        if (c.fd >= 0) {
            drop(c);
        }
    }
    return nullptr;
}

void remove_dir(const Server &s) noexcept {
    if (s.dir[0] != '\0') {
        rmdir(s.dir);
    }
}

void remove_files(const Server &s) noexcept {
    unlink(s.path);
    remove_dir(s);
}

void close_fds(Server &s) noexcept {
    int *fds[] = {&s.listen_fd, &s.wake[0], &s.wake[1], &s.notify[0], &s.notify[1]};
    for (int *fd : fds) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

// The default path's directories; a socket left there by an earlier process
// with this id is stale, since this process is not serving.
int prepare_default_path(Server &s) noexcept {
    char base[socket_path_size];
    const long pid = static_cast<long>(getpid());
    if (!serving_base(base, sizeof base) || !process_dir(base, pid, s.dir, sizeof s.dir) ||
        !socket_path(base, pid, s.path, sizeof s.path)) {
        return ENAMETOOLONG;
    }
    const char *at = base;
    int rc = make_private_directory(base);
    if (rc == 0) {
        at = s.dir;
        rc = make_private_directory(s.dir);
    }
    if (rc != 0) {
        char why[512];
        if (rc == EPERM && unusable_directory(at, geteuid(), why, sizeof why)) {
            log_event("cannot serve the control socket: %s", why);
        }
        s.dir[0] = '\0';
        return rc;
    }
    struct stat st {};
    if (lstat(s.path, &st) == 0 && S_ISSOCK(st.st_mode)) {
        unlink(s.path);
    }
    return 0;
}

// The socket's path: the caller's, or the process's default one.
int choose_path(Server &s, const char *path) noexcept {
    s.dir[0] = '\0';
    if (path == nullptr) {
        return prepare_default_path(s);
    }
    if (std::strlen(path) >= sizeof s.path) {
        return ENAMETOOLONG;
    }
    if (path[0] == '\0') {
        return EINVAL;
    }
    std::snprintf(s.path, sizeof s.path, "%s", path);
    return 0;
}

// The listening socket, the pipe that wakes the thread to stop and the one
// its workers notify it through: all, or none and the errno value.
int open_fds(Server &s) noexcept {
    s.listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s.listen_fd < 0 || pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0 ||
        pipe2(s.notify, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int rc = errno;
        close_fds(s);
        return rc;
    }
    return 0;
}

int bind_path(const Server &s) noexcept {
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, s.path, std::strlen(s.path) + 1);
    if (bind(s.listen_fd, reinterpret_cast<const struct sockaddr *>(&address), sizeof address) != 0) {
        return errno;
    }
    return 0;
}

// The directory keeps others out already; the mode and the peer check hold
// also for a socket in a directory of the caller's choosing.
int listen_privately(const Server &s) noexcept {
    if (chmod(s.path, 0600) != 0 || listen(s.listen_fd, MURN_CTL_MAX_CLIENTS) != 0) {
        return errno;
    }
    return 0;
}

// The thread takes no signal: they stay with the client's own threads.
int start_thread(Server &s) noexcept {
    s.pid = getpid();
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const int rc = pthread_create(&s.thread, nullptr, serve_loop, &s);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return rc;
}

// MURN_CTL_IDLE_MS: milliseconds, 0 for no limit; EINVAL for anything else.
int read_idle_limit(Server &s) noexcept {
    s.idle_ms = default_idle_ms;
    const char *text = std::getenv("MURN_CTL_IDLE_MS");
    if (text == nullptr) {
        return 0;
    }
    std::uint64_t value = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || value > UINT32_MAX / 10) {
            return EINVAL;
        }
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (text[0] == '\0' || value > UINT32_MAX) {
        return EINVAL;
    }
    s.idle_ms = static_cast<std::uint32_t>(value);
    return 0;
}

int start(Server &s, const char *path) noexcept {
    int rc = read_idle_limit(s);
    if (rc != 0) {
        return rc;
    }
    rc = choose_path(s, path);
    if (rc == 0) {
        rc = open_fds(s);
    }
    if (rc != 0) {
        return rc;
    }
    rc = bind_path(s);
    if (rc != 0) {
        // Whatever is at the path is not ours: only our own directory goes.
        close_fds(s);
        remove_dir(s);
        return rc;
    }
    rc = listen_privately(s);
    if (rc == 0) {
        rc = start_thread(s);
    }
    if (rc != 0) {
        close_fds(s);
        remove_files(s);
        return rc;
    }
    s.serving = true;
    return 0;
}

// A forked child inherits the parent's server state but not its threads:
// the socket and the connections stay the parent's. The child closes its
// copies at once (a client the parent drops then sees its end of file
// whatever the child does) and, on its next call, forgets the clients'
// buffers; the workers' memory it leaves alone.
void close_in_child(Server &s) noexcept {
    if (!s.serving) {
        return;
    }
    close_fds(s);
    for (Client &c : s.clients) {
        c.blocking.running = false;
        if (c.fd >= 0) {
            close(c.fd);
            c.fd = -1;
        }
    }
    s.serving = false;
    s.forked = true;
}

bool serving_here(Server &s) noexcept {
    if (s.serving && s.pid != getpid()) {
        close_in_child(s);  // a child that the fork handlers did not see
    }
    if (s.forked) {
        for (Client &c : s.clients) {
            discard(c.out);
            forget_incoming(c.incoming);
            c.in_length = 0;
            c.discarding = false;
            c.session = 0;
        }
        s.forked = false;
    }
    return s.serving;
}

// The console's fork handlers: a child finds the server's lock, the
// serving loop's, the commands' lock and the module index's free, taken in
// the order in which murn_ctl_stop waits on them (it holds the server's lock
// while the serving thread finishes a command), the serving loop runs a
// command and a command builds the index. libmurn.so is loaded first and
// registers its handlers first, so these prepare before the library's: a
// command holds the commands' lock while it takes the library's locks.
void before_fork() {
    server_mutex.lock();
    loop_mutex.lock();
    lock_commands();
    hold_module_index();
}

void after_fork_in_parent() {
    release_module_index();
    unlock_commands();
    loop_mutex.unlock();
    server_mutex.unlock();
}

void after_fork_in_child() {
    close_in_child(server);
    after_fork_in_parent();
}

__attribute__((constructor)) void install_fork_handlers() {
    pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
}

// A process that exits while serving leaves no socket behind for murnctl -l;
// a forked child's exit leaves its parent's socket alone.
__attribute__((destructor)) void remove_at_exit() {
    if (server.serving && server.pid == getpid()) {
        remove_files(server);
    }
}

}  // namespace

}  // namespace murn::ctl

extern "C" MURN_CTL_API int murn_ctl_serve(const char *path) {
    using namespace murn::ctl;
    const murn::LockGuard lock(server_mutex);
    if (serving_here(server)) {
        return EBUSY;
    }
    return start(server, path);
}

extern "C" MURN_CTL_API void murn_ctl_stop(void) {
    using namespace murn::ctl;
    const murn::LockGuard lock(server_mutex);
    if (!serving_here(server)) {
        return;
    }
    const char wake = 1;
    static_cast<void>(write(server.wake[1], &wake, 1));
    pthread_join(server.thread, nullptr);
    close_fds(server);
    remove_files(server);
    server.serving = false;
}

extern "C" MURN_CTL_API int murn_ctl_socket_path(char *buffer, size_t size) {
    using namespace murn::ctl;
    const murn::LockGuard lock(server_mutex);
    if (!serving_here(server)) {
        return ENOENT;
    }
    if (buffer == nullptr || std::strlen(server.path) >= size) {
        return ERANGE;
    }
    std::memcpy(buffer, server.path, std::strlen(server.path) + 1);
    return 0;
}
