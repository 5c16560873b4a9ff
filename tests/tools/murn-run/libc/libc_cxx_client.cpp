// SPDX-License-Identifier: MIT
// A C++ program that knows nothing of murn: after "pid N", a dup of its
// standard output in a class's member function, one in a function
// template's instance and one in a free function of a namespace, each line
// saying what it got.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "own_frame.h"

namespace {

volatile int kept;

void report(const char *who, int fd, int error) {
    std::printf("%s: %s%s\n", who, fd >= 0 ? "ok" : "-1 ", fd >= 0 ? "" : strerrorname_np(error));
    if (fd >= 0) {
        close(fd);
    }
}

}  // namespace

namespace sites {

struct Maker {
    OWN_FRAME static int make(int fd) {
        kept = dup(fd);
        return kept;
    }
};

template <typename T>
OWN_FRAME int made() {
    kept = dup(static_cast<int>(sizeof(T) / sizeof(T)));
    return kept;
}

OWN_FRAME int loose(int fd) {
    kept = dup(fd);
    return kept;
}

}  // namespace sites

int main() {
    std::printf("pid %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    errno = 0;
    int fd = sites::Maker::make(1);
    report("Maker::make", fd, errno);
    errno = 0;
    fd = sites::made<long>();
    report("made<long>", fd, errno);
    errno = 0;
    fd = sites::loose(1);
    report("loose", fd, errno);
    return 0;
}
