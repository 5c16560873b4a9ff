// SPDX-License-Identifier: MIT
// A heap text that grows by formatted appends. The console builds without
// exceptions, so running out of memory is a flag, not a throw: once set,
// further appends do nothing and the caller replies MURN_CTL_NO_MEMORY.
#pragma once

#include <charconv>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace murn::ctl {

// Whether every byte of the text is printable ASCII (0x20 to 0x7e): eight
// bytes at a time, so that the usual text costs no branch per byte.
inline bool only_printable_ascii(std::string_view text) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t v;
        std::memcpy(&v, text.data() + i, sizeof v);
        // A byte below 0x20, or one of 0x7f and above (0x7f + 1 sets the high bit).
        if ((((v - 0x20 * ones) & ~v) | v | ((v & ~highs) + ones)) & highs) {
            return false;
        }
    }
    for (; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte >= 0x7f) {
            return false;
        }
    }
    return true;
}

class Reply {
public:
    Reply() noexcept = default;
    Reply(const Reply &) = delete;
    Reply &operator=(const Reply &) = delete;
    ~Reply() { std::free(text_); }

    // Room for at least `more` further bytes, so that later appends cannot fail.
    bool reserve(std::size_t more) noexcept {
        if (failed_) {
            return false;
        }
        if (length_ + more + 1 <= capacity_) {
            return true;
        }
        std::size_t capacity = capacity_ == 0 ? 256 : capacity_;
        while (capacity < length_ + more + 1) {
            capacity *= 2;
        }
        char *grown = static_cast<char *>(std::realloc(text_, capacity));
        if (grown == nullptr) {
            failed_ = true;
            return false;
        }
        text_ = grown;
        capacity_ = capacity;
        text_[length_] = '\0';
        return true;
    }

    void append(std::string_view part) noexcept {
        if (!reserve(part.size())) {
            return;
        }
        std::memcpy(text_ + length_, part.data(), part.size());
        length_ += part.size();
        text_[length_] = '\0';
    }

    // Formatted into the room there is when it fits, else again once grown.
    void format(const char *format, ...) noexcept __attribute__((format(printf, 2, 3))) {
        if (failed_) {
            return;
        }
        std::va_list args;
        va_start(args, format);
        std::va_list again;
        va_copy(again, args);
        const std::size_t room = capacity_ - length_;
        const int needed = std::vsnprintf(room > 0 ? text_ + length_ : nullptr, room, format, args);
        va_end(args);
        if (needed > 0 && static_cast<std::size_t>(needed) < room) {
            length_ += static_cast<std::size_t>(needed);
        } else if (needed > 0 && reserve(static_cast<std::size_t>(needed))) {
            std::vsnprintf(text_ + length_, capacity_ - length_, format, again);
            length_ += static_cast<std::size_t>(needed);
        } else if (room > 0) {
            text_[length_] = '\0';
        }
        va_end(again);
    }

    // A signed number in decimal, as %d prints it.
    void decimal(long long value) noexcept {
        char digits[24];
        const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
        append(std::string_view(digits, static_cast<std::size_t>(end.ptr - digits)));
    }

    // Outside text shown to the operator: at most `limit` bytes of it, every
    // byte outside printable ASCII as \xNN, so that a reply stays one line
    // that cannot drive the operator's terminal.
    void quoted(std::string_view text, std::size_t limit = 64) noexcept {
        const std::size_t shown = text.size() < limit ? text.size() : limit;
        if (only_printable_ascii(text.substr(0, shown))) [[likely]] {
            append(text.substr(0, shown));
            if (shown < text.size()) {
                append("...");
            }
            return;
        }
        std::size_t run = 0;  // where the printable bytes not appended yet start
        for (std::size_t i = 0; i < shown; ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte < 0x20 || byte >= 0x7f) {
                append(text.substr(run, i - run));
                constexpr char hex[] = "0123456789abcdef";
                const char escaped[4] = {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
                append(std::string_view(escaped, sizeof escaped));
                run = i + 1;
            }
        }
        append(text.substr(run, shown - run));
        if (shown < text.size()) {
            append("...");
        }
    }

    bool failed() const noexcept { return failed_; }

    // Out of memory elsewhere: the whole reply is lost.
    void mark_failed() noexcept { failed_ = true; }

    // The text for the caller (never null unless memory ran out).
    char *release() noexcept {
        if (failed_ || !reserve(0)) {
            return nullptr;
        }
        char *text = text_;
        text_ = nullptr;
        length_ = capacity_ = 0;
        return text;
    }

private:
    char *text_ = nullptr;
    std::size_t length_ = 0;
    std::size_t capacity_ = 0;
    bool failed_ = false;
};

}  // namespace murn::ctl
