// SPDX-License-Identifier: MIT
// What murnctl does over a connection once the greeting is read: the one
// command, that command held open until SIGINT or SIGTERM (--hold), or a
// session that reads commands a line at a time, with line editing on a
// terminal when built with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "connection.hpp"

namespace murn::ctl {

// Where to connect and what to send.
struct Request {
    std::string path;
    std::optional<long> pid;         // named by its id: the server must be that process
    std::vector<std::string> words;  // the command; none for a session
    bool hold = false;
};

// With the greeting read, sends the command line, or without a command
// reads them.
int converse(Connection &connection, int opened, const Request &request, const std::string &line,
             const std::string &error);

// Connects, then talks.
int talk(const Request &request, const std::string &line);

}  // namespace murn::ctl
