// SPDX-License-Identifier: MIT
// Text composed in a fixed buffer and written with write(2): what the
// preloaded library's signal handlers may use, and its counts writer too.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace murn::run {

// The whole text, unless the descriptor fails.
inline bool write_bytes(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline bool write_text(int fd, const char *text) {
    std::size_t n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    return write_bytes(fd, text, n);
}

// Text that outgrows the buffer is cut.
class RecordText {
public:
    RecordText &add(const char *text) {
        for (; *text != '\0' && size_ < sizeof buffer_; ++text) {
            buffer_[size_++] = *text;
        }
        return *this;
    }
    RecordText &add_decimal(long long value) {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        unsigned long long rest =
            negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        do {
            digits[n++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        if (negative) {
            digits[n++] = '-';
        }
        return reversed(digits, n);
    }
    RecordText &add_hex(std::uintptr_t value) {
        char digits[2 * sizeof value + 2];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value != 0);
        digits[n++] = 'x';
        digits[n++] = '0';
        return reversed(digits, n);
    }
    bool write_to(int fd) const { return write_bytes(fd, buffer_, size_); }

private:
    RecordText &reversed(const char *digits, int n) {
        while (n > 0 && size_ < sizeof buffer_) {
            buffer_[size_++] = digits[--n];
        }
        return *this;
    }

    char buffer_[4096];
    std::size_t size_ = 0;
};

}  // namespace murn::run
