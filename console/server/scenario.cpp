// SPDX-License-Identifier: MIT
#include "scenario.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/blanks.hpp"
#include "console/interpreter.hpp"
#include "murn_ctl.h"

namespace murn::ctl {

namespace {

// The lines of a scenario text, with their numbers.
class Lines {
public:
    explicit Lines(std::string_view text) noexcept : rest_(text) {}

    // The next line that is neither blank nor a comment; false at the end.
    bool next(std::string_view &line, std::size_t &number) noexcept {
        while (!rest_.empty()) {
            const std::size_t end = rest_.find('\n');
            line = rest_.substr(0, end);
            rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);  // a line may end in "\r\n", as on the socket
            }
            number = ++number_;
            const std::string_view words = trimmed(line);
            if (!words.empty() && words.front() != '#') {
                return true;
            }
        }
        return false;
    }

private:
    std::string_view rest_;
    std::size_t number_ = 0;
};

// Appends a line's reply, each of its lines headed by the line's number;
// a refusal's "error: " stays in front.
void append_numbered(Reply &reply, std::size_t number, Reply &step, const char *after_error = "") noexcept {
    char *text = step.release();
    if (text == nullptr) {
        reply.mark_failed();
        return;
    }
    for (std::string_view rest(text); !rest.empty();) {
        std::size_t end = rest.find('\n');
        end = end == std::string_view::npos ? rest.size() : end;
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        const bool error = line.starts_with("error: ");
        if (error) {
            line.remove_prefix(7);
        }
        reply.format("%sline %zu: ", error ? "error: " : "", number);
        reply.append(line);
        reply.append(error ? after_error : "");
        reply.append("\n");
    }
    std::free(text);
}

// A text is taken for a scenario only when each of its lines starts with a
// command (or is blank or a comment, or overlong, which is refused anyway):
// anything else is some other file, of which the reply quotes nothing, only
// the line's number. MURN_CTL_OK, or the refusal replied.
int check_commands(Lines lines, Reply &reply) noexcept {
    std::string_view line;
    std::size_t number = 0;
    while (lines.next(line, number)) {
        if (line.size() <= MURN_CTL_MAX_LINE && !starts_with_command(line)) {
            reply.format("error: line %zu: not a line of a scenario: it starts with no command (a scenario holds "
                         "enable, disable, wait and wakeup lines, blank lines and # comments)\n",
                         number);
            return MURN_CTL_ERROR;
        }
    }
    return MURN_CTL_OK;
}

// Checks every line from `lines` on up to the end, under the lock the caller
// holds; MURN_CTL_OK, or the refusal of the first line refused, replied.
int check_all(Lines lines, SessionId session, Reply &reply, const char *after_error = "") noexcept {
    std::string_view line;
    std::size_t number = 0;
    while (lines.next(line, number)) {
        Reply step;
        PendingWait wait;
        const int status = scenario_line(line, Effect::check, session, step, wait);
        if (status != MURN_CTL_OK) {
            append_numbered(reply, number, step, after_error);
            return status;
        }
    }
    return MURN_CTL_OK;
}

// The lines from `lines` on, run under the lock the caller holds, up to the
// first wait (left in `wait`, the lines after it in `lines`) or the end.
int run_until_wait(Lines &lines, SessionId session, Reply &reply, PendingWait &wait,
                   std::size_t &applied, std::size_t &wait_line) noexcept {
    std::string_view line;
    std::size_t number = 0;
    while (lines.next(line, number)) {
        Reply step;
        const int status = scenario_line(line, Effect::apply, session, step, wait);
        append_numbered(reply, number, step, applied > 0 ? " (the lines before it were applied)" : "");
        if (status != MURN_CTL_OK) {
            return status;
        }
        ++applied;
        if (wait.fip != nullptr) {
            wait_line = number;
            return MURN_CTL_OK;
        }
    }
    return MURN_CTL_OK;
}

// A path as the reply shows it.
void append_path(Reply &reply, std::string_view path) noexcept {
    reply.append("'");
    reply.quoted(path, MURN_CTL_MAX_LINE);
    reply.append("'");
}

int refuse_file(Reply &reply, std::string_view path, const char *why) noexcept {
    reply.append("error: cannot apply ");
    append_path(reply, path);
    reply.format(": %s\n", why);
    return MURN_CTL_ERROR;
}

// The file's bytes, at most MURN_CTL_MAX_SCENARIO of them, into a heap
// buffer; MURN_CTL_OK, or the refusal replied.
int read_file(std::string_view path, Reply &reply, char *&data, std::size_t &size) noexcept {
    char name[MURN_CTL_MAX_LINE + 1];
    std::memcpy(name, path.data(), path.size());
    name[path.size()] = '\0';
    char why[128];
    // Non-blocking: a FIFO named by mistake must not hold the console up.
    const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        const int error = errno;
        if (fd >= 0) {
            close(fd);
        }
        return refuse_file(reply, path, strerror_r(error, why, sizeof why));
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return refuse_file(reply, path, "not a regular file");
    }
    data = static_cast<char *>(std::malloc(MURN_CTL_MAX_SCENARIO + 1));
    if (data == nullptr) {
        close(fd);
        return MURN_CTL_NO_MEMORY;
    }
    size = 0;
    for (;;) {
        const ssize_t n = read(fd, data + size, MURN_CTL_MAX_SCENARIO + 1 - size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error = errno;
            close(fd);
            std::free(data);
            return refuse_file(reply, path, strerror_r(error, why, sizeof why));
        }
        size += static_cast<std::size_t>(n);
        if (n == 0 || size > MURN_CTL_MAX_SCENARIO) {
            break;
        }
    }
    close(fd);
    if (size > MURN_CTL_MAX_SCENARIO) {
        std::free(data);
        std::snprintf(why, sizeof why, "it holds more than %d bytes", MURN_CTL_MAX_SCENARIO);
        return refuse_file(reply, path, why);
    }
    return MURN_CTL_OK;
}

constexpr const char *apply_usage = "error: usage: apply FILE (or, on the control socket, apply - LINES)\n";

}  // namespace

std::optional<std::size_t> scenario_line_count(std::string_view argument) noexcept {
    argument = trimmed(argument);
    if (argument.size() < 3 || argument[0] != '-' || !is_blank(argument[1])) {
        return std::nullopt;
    }
    const std::string_view digits = trimmed(argument.substr(2));
    std::size_t count = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    // Each line takes one byte at least, its line break.
    if (error != std::errc{} || end != digits.data() + digits.size() || count > MURN_CTL_MAX_SCENARIO) {
        return std::nullopt;
    }
    return count;
}

int apply_scenario(std::string_view text, Reply &reply, const std::atomic<bool> *cancel,
                   SessionId session) noexcept {
    Lines lines(text);
    std::size_t applied = 0;
    if (const int status = check_commands(lines, reply); status != MURN_CTL_OK) {
        return reply.failed() ? MURN_CTL_NO_MEMORY : status;
    }
    lock_commands();
    int status = check_all(lines, session, reply);
    while (status == MURN_CTL_OK) {
        PendingWait wait;
        std::size_t wait_line = 0;
        status = run_until_wait(lines, session, reply, wait, applied, wait_line);
        unlock_commands();
        if (status != MURN_CTL_OK || wait.fip == nullptr) {
            if (status == MURN_CTL_OK) {
                reply.format("applied %zu line%s\n", applied, applied == 1 ? "" : "s");
            }
            return reply.failed() ? MURN_CTL_NO_MEMORY : status;
        }
        Reply step;
        status = finish_wait(wait, step, cancel);
        append_numbered(reply, wait_line, step, " (the lines before it were applied, none after it)");
        lock_commands();
        if (status == MURN_CTL_OK) {
            // Other commands ran meanwhile: the rest is checked again.
            status = check_all(lines, session, reply, " (the lines up to the wait were applied, none after it)");
        }
    }
    unlock_commands();
    return reply.failed() ? MURN_CTL_NO_MEMORY : status;
}

int apply_command(std::string_view argument, Reply &reply, const std::atomic<bool> *cancel,
                  SessionId session) noexcept {
    argument = trimmed(argument);
    if (argument.empty()) {
        reply.append(apply_usage);
        return MURN_CTL_ERROR;
    }
    if (argument[0] == '-' && (argument.size() == 1 || is_blank(argument[1]))) {
        if (!scenario_line_count(argument)) {
            reply.append(apply_usage);
        } else {
            reply.append("error: apply - LINES takes its lines from the control socket; name a FILE instead\n");
        }
        return MURN_CTL_ERROR;
    }
    char *data = nullptr;
    std::size_t size = 0;
    const int status = read_file(argument, reply, data, size);
    if (status != MURN_CTL_OK) {
        return status;
    }
    const int applied = apply_scenario(std::string_view(data, size), reply, cancel, session);
    std::free(data);
    return applied;
}

}  // namespace murn::ctl
