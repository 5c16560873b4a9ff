// SPDX-License-Identifier: MIT
// murnctl --bridge: a control socket's byte stream on standard input and
// output, so that a remote shell (ssh board murnctl --bridge PID) carries the
// protocol and the far end speaks it as if it had connected itself.
#pragma once

#include <string>

namespace murn::ctl {

// Relays bytes in -> sock and sock -> out until the socket's end is reached.
// The end of `in` is passed on as a half-close (the console still answers
// what it was sent); once the socket hangs up, what it sent is written out
// and the relay ends. True at such an end; false with `error` set when a
// read or write failed.
bool relay(int in, int out, int sock, std::string &error);

}  // namespace murn::ctl
