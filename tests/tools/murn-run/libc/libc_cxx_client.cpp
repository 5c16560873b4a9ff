// SPDX-License-Identifier: MIT
// A C++ program that knows nothing of murn: after "pid N", one malloc in a
// class's member function, one in a function template's instance and one
// in a free function of a namespace, each line saying what it got.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "own_frame.h"

namespace {

void *volatile kept;

void report(const char *who, void *p, int error) {
    std::printf("%s: %s%s\n", who, p != nullptr ? "ok" : "NULL ", p != nullptr ? "" : strerrorname_np(error));
    std::free(p);
}

}  // namespace

namespace sites {

struct Maker {
    OWN_FRAME static void *make(int size) {
        kept = std::malloc(static_cast<std::size_t>(size));
        return kept;
    }
};

template <typename T>
OWN_FRAME T *made() {
    kept = std::malloc(sizeof(T));
    return static_cast<T *>(kept);
}

OWN_FRAME void *loose(int size) {
    kept = std::malloc(static_cast<std::size_t>(size));
    return kept;
}

}  // namespace sites

int main() {
    std::printf("pid %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    errno = 0;
    void *p = sites::Maker::make(32);
    report("Maker::make", p, errno);
    errno = 0;
    p = sites::made<long>();
    report("made<long>", p, errno);
    errno = 0;
    p = sites::loose(32);
    report("loose", p, errno);
    return 0;
}
