// SPDX-License-Identifier: MIT
#include "count_lines.hpp"

#include <charconv>
#include <cstdio>

namespace murn::run {

namespace {

// Turns FIP counter records into tab-separated text lines and back, and builds the short label the
// tools print. Formatting escapes the three free-text fields, so a tab or line break inside one
// can't be mistaken for a separator; parsing cuts at the raw tabs first and unescapes afterwards.
// The condition is written as a word looked up by enum value, so this array must keep the order of
// FipCondition.
constexpr const char *condition_names[] = {"armed", "disarmed", "uninitialised"};

// Succeeds only when the whole text is one number that fits: "12" passes, while "12x", an empty
// field or an overflowing value fails. For the unsigned counters "-1" fails too.
template <typename Number>
bool number_of(std::string_view text, Number &out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Cuts the next field off the front of rest: "kv\t2" gives "kv" and leaves "2". Without a tab it
// takes everything, and later calls then return empty fields, which is how a line cut short comes
// to fail in number_of.
std::string_view take(std::string_view &rest) {
    const std::size_t end = rest.find('\t');
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return field;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

}  // namespace

std::string escape_field(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            // The test needs the unsigned value: where char is signed, bytes from 0x80 up are
            // negative and would be escaped too, UTF-8 text among them.
            if (byte < 0x20 || byte == 0x7f) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", byte);
                out += hex;
            } else {
                out.push_back(c);
            }
        }
    }
    return out;
}

// A lone backslash at the end is kept. An unknown escape, or \x without two hex digits, loses its
// backslash and keeps the character after it; the same branch turns a doubled backslash into one.
std::string unescape_field(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char next = text[++i];
        if (next == 't') {
            out.push_back('\t');
        } else if (next == 'n') {
            out.push_back('\n');
        } else if (next == 'r') {
            out.push_back('\r');
        } else if (next == 'x' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            // For "\x1f" this is 1 * 16 + 15 = 31; the index then skips both digits.
            out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(next);
        }
    }
    return out;
}

std::string fip_label(const CountLine &line) {
    return line.module + ":" + std::to_string(line.id) + (line.name.empty() ? "" : " " + line.name);
}

std::string format_count_line(const CountLine &line) {
    std::string out = escape_field(line.module);
    out += '\t' + std::to_string(line.id) + '\t' + escape_field(line.name) + '\t' + condition_names[static_cast<int>(line.condition)] + '\t' +
           (line.fixed_action ? "fixed" : "free") + '\t' + std::to_string(line.hits) + '\t' +
           std::to_string(line.reached) + '\t' + std::to_string(line.fired) + '\t' + escape_field(line.description) +
           '\n';
    return out;
}

std::optional<CountLine> parse_count_line(std::string_view text) {
    CountLine line;
    line.module = unescape_field(take(text));
    const std::string_view id = take(text);
    line.name = unescape_field(take(text));
    const std::string_view condition = take(text);
    const std::string_view action = take(text);
    const std::string_view hits = take(text);
    const std::string_view reached = take(text);
    const std::string_view fired = take(text);
    bool known = false;
    for (int c = 0; c < 3; ++c) {
        if (condition == condition_names[c]) {
            line.condition = static_cast<FipCondition>(c);
            known = true;
        }
    }
    if (line.module.empty() || !known || (action != "fixed" && action != "free") || !number_of(id, line.id) ||
        !number_of(hits, line.hits) || !number_of(reached, line.reached) || !number_of(fired, line.fired)) {
        return std::nullopt;
    }
    line.fixed_action = action == "fixed";
    // Whatever follows the eighth tab is the description, which may be empty.
    line.description = unescape_field(text);
    return line;
}

}  // namespace murn::run
