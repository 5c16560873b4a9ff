// SPDX-License-Identifier: MIT
// The checks of a line's bytes, the number words of the commands, and the
// replies that refuse a word: shared by every command.
#include "words.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>

#include "console/fip_names.hpp"
#include "console/option_values.hpp"
#include "murn_ctl.h"

namespace murn::ctl {

namespace {

// The parameter must be unsigned: as a signed char, a byte such as 0xc3 would be negative, fall
// below 0x20 and be refused. Tab and the bytes from 0x80 up pass.
constexpr bool is_control(unsigned char c) noexcept {
    return (c < 0x20 && c != '\t') || c == 0x7f;
}

enum class Number { ok, malformed, out_of_range };

// Decimal with an optional '-', digits only, within the signed 32-bit range.
// from_chars takes no '+', blank or base prefix; a word with junk after its
// digits is malformed whatever their value.
Number parse_int32(std::string_view text, std::int32_t &value) noexcept {
    const char *const end = text.data() + text.size();
    std::int32_t parsed = 0;
    const auto [stop, error] = std::from_chars(text.data(), end, parsed);
    // Tested before the range, since from_chars moves past all the digits even when they overflow:
    // "99999999999x" stops at the x and is malformed, "99999999999" reaches the end and is out of
    // range. An empty word is malformed too.
    if (error == std::errc::invalid_argument || stop != end) {
        return Number::malformed;
    }
    if (error == std::errc::result_out_of_range) {
        return Number::out_of_range;
    }
    // Written only on success; after a refusal the caller's value is unchanged.
    value = parsed;
    return Number::ok;
}

}  // namespace

int check_line_bytes(std::string_view line, Reply &reply) noexcept {
    // A line of exactly MURN_CTL_MAX_LINE bytes is still accepted.
    if (line.size() > MURN_CTL_MAX_LINE) {
        reply.format("error: line longer than %d bytes\n", MURN_CTL_MAX_LINE);
        return MURN_CTL_ERROR;
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (is_control(byte)) {
            // The byte is shown as hex digits, not sent back raw, and columns count bytes from 1.
            reply.format("error: control byte \\x%02x at column %zu\n", byte, i + 1);
            return MURN_CTL_ERROR;
        }
    }
    return MURN_CTL_OK;
}

int fail(Reply &reply, const char *message) noexcept {
    reply.format("error: %s\n", message);
    return MURN_CTL_ERROR;
}

// The word is passed to quoted() and not to a %s, because a string_view has no terminating null
// and %s would read on into the rest of the line. `before` brings its own trailing space: "unknown
// module " and the word abc give "error: unknown module 'abc'".
int fail_quoting(Reply &reply, const char *before, std::string_view word, const char *after) noexcept {
    reply.format("error: %s'", before);
    reply.quoted(word);
    reply.format("'%s\n", after);
    return MURN_CTL_ERROR;
}

// `status` is written only on failure, so a caller sets it to MURN_CTL_OK beforehand and may then
// go by it alone, as fip_words does.
bool number_word(Reply &reply, std::string_view word, const char *what, std::int32_t &value, int &status) noexcept {
    switch (parse_int32(word, value)) {
    case Number::ok:
        return true;
    case Number::malformed:
        reply.append("error: malformed number '");
        reply.quoted(word);
        reply.format("' for %s\n", what);
        break;
    case Number::out_of_range:
        reply.append("error: number '");
        reply.quoted(word);
        reply.format("' for %s is outside the signed 32-bit range\n", what);
        break;
    }
    status = MURN_CTL_ERROR;
    return false;
}

bool parse_ms(std::string_view value, std::uint32_t &ms) noexcept {
    const std::optional<std::uint64_t> n = decimal_value(value, UINT32_MAX);
    // A refused value also leaves 0 in `ms`, which is a valid time as well, so only the return
    // value tells the two apart.
    ms = static_cast<std::uint32_t>(n.value_or(0));
    return n.has_value();
}

bool fip_word(Reply &reply, std::string_view word, FipWord &fip, int &status) noexcept {
    fip = FipWord{word, 0, is_fip_name(word)};
    if (fip.by_name) {
        return true;
    }
    // A word that starts as a name does not read as a failed number.
    if (const char c = word.front(); (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
        fail_quoting(reply, "", word, " is neither a FIP id nor a FIP name (a C identifier)");
        status = MURN_CTL_ERROR;
        return false;
    }
    return number_word(reply, word, "the FIP id", fip.id, status);
}

int fip_words(Words &words, Reply &reply, const char *usage, std::string_view &module_word, FipWord &fip,
              bool alone) noexcept {
    module_word = words.next();
    const std::string_view fip_text = words.next();
    if (module_word.empty() || fip_text.empty() || (alone && !words.done())) {
        return fail(reply, usage);
    }
    int status = MURN_CTL_OK;
    fip_word(reply, fip_text, fip, status);
    return status;
}

}  // namespace murn::ctl
