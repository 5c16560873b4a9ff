// SPDX-License-Identifier: MIT
// A heap text that grows by formatted appends. The console builds without
// exceptions, so running out of memory is a flag, not a throw: once set,
// further appends do nothing and the caller replies MURN_CTL_NO_MEMORY.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace murn::ctl {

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

    void format(const char *format, ...) noexcept __attribute__((format(printf, 2, 3))) {
        std::va_list args;
        va_start(args, format);
        std::va_list again;
        va_copy(again, args);
        const int needed = std::vsnprintf(nullptr, 0, format, args);
        va_end(args);
        if (needed > 0 && reserve(static_cast<std::size_t>(needed))) {
            std::vsnprintf(text_ + length_, capacity_ - length_, format, again);
            length_ += static_cast<std::size_t>(needed);
        }
        va_end(again);
    }

    // Outside text shown to the operator: at most `limit` bytes of it, every
    // byte outside printable ASCII as \xNN, so that a reply stays one line
    // that cannot drive the operator's terminal.
    void quoted(std::string_view text, std::size_t limit = 64) noexcept {
        const std::size_t shown = text.size() < limit ? text.size() : limit;
        for (std::size_t i = 0; i < shown; ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte >= 0x20 && byte < 0x7f) {
                append(std::string_view(&text[i], 1));
            } else {
                format("\\x%02x", byte);
            }
        }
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
