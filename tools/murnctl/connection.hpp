// SPDX-License-Identifier: MIT
// A connection to a control socket: connecting (the server checked to be the
// process named), the greeting, and command lines sent and their framed
// replies ("<status> <length>\n" and the text) read within their time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace murn::ctl {

// How long a reply may take: a console answers at once, but a wait answers
// when its count is reached or its own timeout (10 s by default) passes.
inline constexpr long reply_seconds = 10;
inline constexpr unsigned long long default_wait_ms = 10000;

// The time a wait line may take beyond an answer, in seconds; 0 for any
// other line.
long wait_seconds(const std::string &line);

// A connection to the socket at path; with expected_pid the server must be
// that process. The descriptor, or -1 with error set.
int connect_socket(const std::string &path, std::optional<long> expected_pid, std::string &error);

class Connection {
public:
    ~Connection();

    // Connects to path and reads the server's greeting; with expected_pid the
    // server must be that process. MURN_CTL_OK, MURN_CTL_REFUSED, or -1 with
    // error set.
    int open(const std::string &path, std::optional<long> expected_pid, std::string &error);

    // Takes a stream that carries the socket's bytes (a bridge's), named
    // `label` in messages, and reads the greeting as open does.
    int adopt(int fd, const std::string &label, std::string &error);

    // The server's greeting: its text, or the reason it turned us away.
    const std::string &greeting() const { return greeting_; }

    int fd() const { return fd_; }
    const std::string &path() const { return path_; }

    // What the server sent unasked (the reason it hung up), read as a reply.
    int unasked(std::string &reply, std::string &error) { return receive(reply, error); }

    // Sends one command line and reads its framed reply; the status, or -1
    // with error set when the connection failed.
    int exchange(const std::string &line, std::string &reply, std::string &error);

    // Sends text, lines that make one command, and reads the reply within
    // `seconds`.
    int exchange_text(const std::string &out, long seconds, std::string &reply, std::string &error);

private:
    int greet(const std::string &label, std::string &error);

    // One framed reply: "<status> <length>\n" and length bytes.
    int receive(std::string &reply, std::string &error);

    bool read_exact(char *buffer, std::size_t size, std::string &error);

    // "<status> <length>": two decimals, nothing else.
    static bool parse_header(const std::string &header, int &status, std::size_t &length);

    int fd_ = -1;
    std::string path_;
    std::string greeting_;
};

}  // namespace murn::ctl
