// SPDX-License-Identifier: MIT
#include "load_map.hpp"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <unistd.h>

#include "record_text.hpp"

namespace murn::run {

namespace {

// The longest line kept; the kernel's lines hold a path of at most PATH_MAX.
constexpr std::size_t line_size = 4096 + 128;

// Anonymous mappings ("... 00:00 0" and a blank or "[heap]" name) hold no
// file to read symbols from.
bool names_a_file(const char *line, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (line[i] == '/') {
            return true;
        }
    }
    return false;
}

}  // namespace

void copy_load_map(int fd, const char *prefix) {
    int maps;
    do {
        maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    } while (maps < 0 && errno == EINTR);
    if (maps < 0) {
        return;
    }
    std::size_t prefix_size = 0;
    while (prefix[prefix_size] != '\0') {
        ++prefix_size;
    }
    char line[line_size];
    std::size_t size = 0;
    bool overlong = false;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(maps, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] != '\n') {
                if (size < sizeof line - 1) {
                    line[size++] = chunk[i];
                } else {
                    overlong = true;
                }
                continue;
            }
            if (!overlong && names_a_file(line, size)) {
                line[size++] = '\n';
                write_bytes(fd, prefix, prefix_size);
                write_bytes(fd, line, size);
            }
            size = 0;
            overlong = false;
        }
    }
    close(maps);
}

}  // namespace murn::run
