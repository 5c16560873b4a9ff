// SPDX-License-Identifier: MIT
#include "connection.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "murn_ctl.h"
#include "console/server/runtime_dir.hpp"

namespace murn::ctl {

namespace {

// A reply longer than this is no reply of the console.
constexpr std::size_t max_reply = 16u << 20;

// The time the console may take to answer the line, in seconds.
long reply_timeout(const std::string &line) {
    return reply_seconds + wait_seconds(line);
}

}  // namespace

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

Connection::~Connection() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

int Connection::open(const std::string &path, std::optional<long> expected_pid, std::string &error) {
    fd_ = connect_socket(path, expected_pid, error);
    return fd_ < 0 ? -1 : greet(path, error);
}

int Connection::adopt(int fd, const std::string &label, std::string &error) {
    fd_ = fd;
    return greet(label, error);
}

int Connection::exchange(const std::string &line, std::string &reply, std::string &error) {
    return exchange_text(line + "\n", reply_timeout(line), reply, error);
}

int Connection::exchange_text(const std::string &out, long seconds, std::string &reply, std::string &error) {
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

int Connection::greet(const std::string &label, std::string &error) {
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

int Connection::receive(std::string &reply, std::string &error) {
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

bool Connection::read_exact(char *buffer, std::size_t size, std::string &error) {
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

bool Connection::parse_header(const std::string &header, int &status, std::size_t &length) {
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

}  // namespace murn::ctl
