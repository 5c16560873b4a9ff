// SPDX-License-Identifier: MIT
// The control socket on arbitrary bytes in arbitrary pieces: one connection
// per input, its bytes sent in the pieces the fuzzer chooses while the
// replies are read, then either an orderly end or a hang-up at once. The
// server must greet, answer every whole line once and in order (a line that
// holds no line break within 4097 bytes once, its rest skipped), frame every
// reply, and keep serving the next connection.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "console_modules.hpp"

using namespace murn_fuzz;

namespace {

char socket_dir[] = "/tmp/murn-socket-fuzz-XXXXXX";
std::string socket_path;

void remove_socket_dir() {
    murn_ctl_stop();
    rmdir(socket_dir);
}

void set_up() {
    set_up_modules();
    if (mkdtemp(socket_dir) == nullptr) {
        std::abort();
    }
    socket_path = std::string(socket_dir) + "/ctl.sock";
    if (murn_ctl_serve(socket_path.c_str()) != 0) {
        std::abort();
    }
    std::atexit(remove_socket_dir);
}

int connect_server() {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    if (fd < 0 || connect(fd, reinterpret_cast<const struct sockaddr *>(&address), sizeof address) != 0) {
        fail("cannot connect to the control socket", {}, nullptr);
    }
    return fd;
}

// The replies the framing rules promise for these bytes.
std::size_t replies_promised(const std::string &bytes) {
    std::size_t replies = 0, length = 0;
    bool skipping = false;
    for (const char c : bytes) {
        if (skipping) {
            skipping = c != '\n';
            continue;
        }
        ++length;
        if (c == '\n') {
            ++replies;
            length = 0;
        } else if (length == MURN_CTL_MAX_LINE + 1) {
            ++replies;
            length = 0;
            skipping = true;
        }
    }
    return replies;
}

// Takes the framed replies at the front of `in`; false on a malformed one.
bool take_replies(std::string &in, std::size_t &replies) {
    for (;;) {
        const std::size_t end = in.find('\n');
        if (end == std::string::npos) {
            return in.size() <= 32;
        }
        int status = -1;
        std::size_t length = 0;
        char tail = 0;
        const std::string header = in.substr(0, end);
        if (std::sscanf(header.c_str(), "%d %zu%c", &status, &length, &tail) != 2) {
            return false;
        }
        if (in.size() < end + 1 + length) {
            return true;
        }
        const std::string text = in.substr(end + 1, length);
        in.erase(0, end + 1 + length);
        if (replies == 0 ? status != MURN_CTL_OK
                         : status != MURN_CTL_OK && status != MURN_CTL_ERROR && status != MURN_CTL_NO_MEMORY) {
            return false;
        }
        if (!text.empty() && text.back() != '\n') {
            return false;
        }
        ++replies;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const bool ready = (set_up(), true);
    static_cast<void>(ready);
    FuzzedDataProvider in(data, size);
    const bool hang_up = in.ConsumeBool();
    std::vector<std::string> pieces;
    std::string sent;
    while (in.remaining_bytes() > 0) {
        pieces.push_back(in.ConsumeRandomLengthString(2 * MURN_CTL_MAX_LINE));
        sent += pieces.back();
    }

    const int fd = connect_server();
    std::string received;
    std::size_t replies = 0, piece = 0, offset = 0;
    bool writing = true;
    for (;;) {
        if (writing && piece == pieces.size()) {
            writing = false;
            if (hang_up) {
                break;
            }
            shutdown(fd, SHUT_WR);
        }
        struct pollfd p = {fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
        // libFuzzer's timer signal interrupts the wait now and then.
        const int polled = poll(&p, 1, 30000);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            std::fprintf(stderr, "replies so far: %zu, pieces sent: %zu of %zu\n", replies, piece, pieces.size());
            fail("the control socket stalled", sent, received.c_str());
        }
        if (p.revents & POLLIN) {
            char buffer[65536];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;  // the server hung up: every reply is in
            }
            received.append(buffer, static_cast<std::size_t>(n));
            if (!take_replies(received, replies)) {
                fail("a malformed reply frame", sent, received.c_str());
            }
        }
        if (writing && (p.revents & POLLOUT)) {
            const std::string &text = pieces[piece];
            // Never blocking: the server reads a client's next line only after
            // its reply went out, so a blocked sender would wait on itself.
            const ssize_t n = send(fd, text.data() + offset, text.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                fail("the control socket refused a piece", sent, received.c_str());
            }
            offset += n > 0 ? static_cast<std::size_t>(n) : 0;
            if (offset == text.size()) {
                ++piece;
                offset = 0;
            }
        }
    }
    close(fd);
    if (hang_up) {
        // The server may still be running the lines it took: stopping joins
        // its thread, so the records are the harness's again.
        murn_ctl_stop();
        if (murn_ctl_serve(socket_path.c_str()) != 0) {
            fail("cannot serve the control socket again", sent, nullptr);
        }
    } else if (replies != 1 + replies_promised(sent) || !received.empty()) {
        fail("the replies do not answer every line once", sent, received.c_str());
    }
    reach_injection_points();
    reset();
    return 0;
}
