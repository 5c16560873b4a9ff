// SPDX-License-Identifier: MIT
#include "session.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#if defined(MURN_CTL_WITH_LIBEDIT)
#include <editline/readline.h>
#define MURN_CTL_LINE_EDITOR 1
#elif defined(MURN_CTL_WITH_READLINE)
#include <readline/history.h>
#include <readline/readline.h>
#define MURN_CTL_LINE_EDITOR 1
#endif

#include "apply_file.hpp"
#include "exit_status.hpp"
#include "murn_ctl.h"

namespace murn::ctl {

namespace {

// How often a held connection tells the console that it is still there: a
// blank line, well within the console's idle limit (60 s unless set).
constexpr int hold_keepalive_ms = 1000;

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

}  // namespace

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

int talk(const Request &request, const std::string &line) {
    Connection connection;
    std::string error;
    const int opened = connection.open(request.path, request.pid, error);
    return converse(connection, opened, request, line, error);
}

}  // namespace murn::ctl
