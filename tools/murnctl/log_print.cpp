// SPDX-License-Identifier: MIT
#include "log_print.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <utility>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/log_line.hpp"
#include "log_owner.hpp"

namespace murn::ctl {

namespace {

// How often a follower looks for new entries.
constexpr int follow_ms = 100;

const std::string tags[] = {std::string("<") + library_source + "> ", std::string("<") + console_source + "> "};

// Where the next entry starts at or after `from`: the first tag there.
std::size_t next_tag(const std::string &text, std::size_t from) {
    std::size_t first = std::string::npos;
    for (const std::string &tag : tags) {
        first = std::min(first, text.find(tag, from));
    }
    return first;
}

// One entry on a line of its own: a byte that would end the line or drive
// the terminal is shown as \xNN.
void print_entry(std::string_view entry) {
    std::string line;
    line.reserve(entry.size() + 1);
    for (const char c : entry) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

// Prints the entries of `pending` that another entry follows; with `all`,
// the last one too. What is printed leaves `pending`.
void print_entries(std::string &pending, bool all) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = next_tag(pending, start + 1);
        if (end == std::string::npos) {
            if (!all || start == pending.size()) {
                break;
            }
            end = pending.size();
        }
        print_entry(std::string_view(pending).substr(start, end - start));
        start = end;
    }
    pending.erase(0, start);
    std::fflush(stdout);
}

// Whether the process runs still: it exists and is no zombie.
bool running(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid));
    std::FILE *f = std::fopen(path, "r");
    if (f == nullptr) {
        return false;
    }
    char line[512] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    const char *end_of_name = got ? std::strrchr(line, ')') : nullptr;
    return end_of_name == nullptr || (end_of_name[1] == ' ' && end_of_name[2] != 'Z' && end_of_name[2] != 'X');
}

// Appends what the file holds past `offset`; a file that shrank (the log
// was opened again, which empties it) is read again from its start.
bool read_more(int fd, off_t &offset, std::string &pending, bool &grew, std::string &error) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (st.st_size < offset) {
        offset = 0;
        pending.clear();
    }
    grew = false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) {
            return true;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        offset += n;
        grew = true;
    }
}

}  // namespace

std::string log_path_of(long pid) {
    char path[64];
    std::snprintf(path, sizeof path, log_path_format, static_cast<int>(pid));
    return path;
}

int print_log(const std::string &path, bool follow, std::optional<pid_t> writer, std::string &error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return 2;
    }
    struct stat st {};
    if (writer && fstat(fd, &st) == 0) {
        if (std::string foreign = foreign_log(path, st, *writer); !foreign.empty()) {
            close(fd);
            error = std::move(foreign);
            return 2;
        }
    }
    std::string pending;
    off_t offset = 0;
    bool grew = false;
    bool ok = read_more(fd, offset, pending, grew, error);
    // An entry is whole once the next one starts; a follower prints the
    // last one when the file has not grown for a while (each entry reaches
    // the file in one write).
    print_entries(pending, ok);
    while (ok && follow) {
        const bool alive = !writer || running(*writer);
        poll(nullptr, 0, follow_ms);
        ok = read_more(fd, offset, pending, grew, error);
        print_entries(pending, ok && !grew);
        if (!alive) {
            print_entries(pending, true);
            break;
        }
    }
    close(fd);
    if (!ok) {
        error = "cannot read " + path + ": " + error;
        return 2;
    }
    return 0;
}

}  // namespace murn::ctl
