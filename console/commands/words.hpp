// SPDX-License-Identifier: MIT
// Reading a console command line: its bytes checked before any of its words
// is read, its words taken one at a time, the numbers and the module and FIP
// id words among them, and the error replies that refuse a line or a word.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/blanks.hpp"
#include "console/reply.hpp"

namespace murn::ctl {

// The words of a command line, taken one at a time, so that data= can take
// the rest of the line as it stands.
class Words {
public:
    explicit Words(std::string_view line) noexcept : rest_(line) {}

    std::string_view next() noexcept {
        skip_blanks();
        std::size_t end = 0;
        while (end < rest_.size() && !is_blank(rest_[end])) {
            ++end;
        }
        const std::string_view word = rest_.substr(0, end);
        rest_.remove_prefix(end);
        return word;
    }

    std::string_view peek() noexcept {
        Words copy = *this;
        return copy.next();
    }

    // Everything after the blanks that follow the last word taken.
    std::string_view take_rest() noexcept {
        skip_blanks();
        const std::string_view rest = rest_;
        rest_ = {};
        return rest;
    }

    bool done() noexcept {
        skip_blanks();
        return rest_.empty();
    }

private:
    void skip_blanks() noexcept {
        while (!rest_.empty() && is_blank(rest_.front())) {
            rest_.remove_prefix(1);
        }
    }

    std::string_view rest_;
};

// A line without its line break, checked for length and control bytes
// before any of its words is read.
int check_line_bytes(std::string_view line, Reply &reply) noexcept;

// "error: " and the message as the reply; returns MURN_CTL_ERROR.
int fail(Reply &reply, const char *message) noexcept;

// The same with an outside word quoted between `before` and `after`.
int fail_quoting(Reply &reply, const char *before, std::string_view word, const char *after) noexcept;

// A number word for `what`; false after replying with the error.
bool number_word(Reply &reply, std::string_view word, const char *what, std::int32_t &value, int &status) noexcept;

inline bool has_prefix(std::string_view word, std::string_view prefix) noexcept {
    return word.substr(0, prefix.size()) == prefix;
}

// A count of milliseconds in 32 bits.
bool parse_ms(std::string_view value, std::uint32_t &ms) noexcept;

// A FIP as a command names it: by its id, or by the name FIP_DECLARE gave
// it, which the command resolves once it has the module (targets.hpp).
struct FipWord {
    std::string_view word;
    std::int32_t id = 0;
    bool by_name = false;
};

// The FIP word of a command: a C identifier is a name, any other word must
// be an id. False after replying with the error.
bool fip_word(Reply &reply, std::string_view word, FipWord &fip, int &status) noexcept;

// The module and FIP words of a command taking them first; `alone`: and
// nothing after them.
int fip_words(Words &words, Reply &reply, const char *usage, std::string_view &module_word, FipWord &fip,
              bool alone = false) noexcept;

}  // namespace murn::ctl
