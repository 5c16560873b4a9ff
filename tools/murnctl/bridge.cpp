// SPDX-License-Identifier: MIT
#include "bridge.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace murn::ctl {

namespace {

// One direction: bytes read from `from` and not yet written to `to`. A
// direction reads again only once its buffer is out, so neither side can
// make the relay hold more than one buffer per direction.
struct Direction {
    int from;
    int to;
    const char *from_name;
    const char *to_name;
    char buffer[PIPE_BUF];
    std::size_t length = 0;
    std::size_t written = 0;
    bool ended = false;  // `from` reached its end

    bool pending() const { return written < length; }
};

bool fail(std::string &error, const char *what, const char *name) {
    error = std::string(what) + " " + name + ": " + std::strerror(errno);
    return false;
}

// Reads what `from` has; false on a failed read.
bool fill(Direction &d, std::string &error) {
    const ssize_t n = read(d.from, d.buffer, sizeof d.buffer);
    if (n < 0) {
        return errno == EINTR || errno == EAGAIN ? true : fail(error, "cannot read", d.from_name);
    }
    d.ended = n == 0;
    d.length = static_cast<std::size_t>(n);
    d.written = 0;
    return true;
}

// Writes what the buffer holds; at most PIPE_BUF bytes after POLLOUT, so a
// pipe takes them without blocking.
bool drain(Direction &d, bool to_socket, std::string &error) {
    const ssize_t n = to_socket ? send(d.to, d.buffer + d.written, d.length - d.written, MSG_NOSIGNAL | MSG_DONTWAIT)
                                : write(d.to, d.buffer + d.written, d.length - d.written);
    if (n < 0) {
        return errno == EINTR || errno == EAGAIN ? true : fail(error, "cannot write", d.to_name);
    }
    d.written += static_cast<std::size_t>(n);
    return true;
}

}  // namespace

bool relay(int in, int out, int sock, std::string &error) {
    Direction up{in, sock, "standard input", "the control socket", {}};
    Direction down{sock, out, "the control socket", "standard output", {}};
    bool up_shut = false;
    for (;;) {
        if (up.ended && !up.pending() && !up_shut) {
            // The far end has said all it will: the console answers what
            // it got, then hangs up.
            shutdown(sock, SHUT_WR);
            up_shut = true;
        }
        if (down.ended && !down.pending()) {
            return true;
        }
        struct pollfd fds[2];
        nfds_t count = 0;
        Direction *served[2];
        const auto watch = [&](Direction &d) {
            if (d.pending()) {
                fds[count] = {d.to, POLLOUT, 0};
            } else if (!d.ended) {
                fds[count] = {d.from, POLLIN, 0};
            } else {
                return;
            }
            served[count++] = &d;
        };
        watch(up);
        watch(down);
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(error, "cannot poll", "the connection");
        }
        for (nfds_t i = 0; i < count; ++i) {
            Direction &d = *served[i];
            if (fds[i].revents == 0) {
                continue;
            }
            // An error or hang-up is read or written into, which tells it.
            const bool ok = d.pending() ? drain(d, &d == &up, error) : fill(d, error);
            if (!ok) {
                return false;
            }
        }
    }
}

}  // namespace murn::ctl
