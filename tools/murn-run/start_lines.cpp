// SPDX-License-Identifier: MIT
#include "start_lines.hpp"

namespace murn::run {

namespace {

constexpr char field_separator = '\x1f';
constexpr char record_separator = '\n';

void append_field(std::string &out, std::string_view field) {
    for (const char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back((byte < 0x20 && c != '\t') || byte == 0x7f ? '?' : c);
    }
}

std::string_view take(std::string_view &rest, char separator) {
    const std::size_t end = rest.find(separator);
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return field;
}

}  // namespace

std::string encode_lines(const std::vector<StartLine> &lines) {
    std::string out;
    for (const StartLine &line : lines) {
        append_field(out, line.module);
        out.push_back(field_separator);
        append_field(out, line.place);
        out.push_back(field_separator);
        append_field(out, line.text);
        out.push_back(record_separator);
    }
    return out;
}

std::vector<StartLine> decode_lines(std::string_view text) {
    std::vector<StartLine> lines;
    while (!text.empty()) {
        std::string_view record = take(text, record_separator);
        StartLine line;
        line.module = take(record, field_separator);
        line.place = take(record, field_separator);
        line.text = record;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string without_entry(std::string_view preload, std::string_view entry) {
    std::vector<std::string_view> entries;
    for (std::size_t start = 0; start <= preload.size();) {
        std::size_t end = preload.find_first_of(" :", start);
        end = end == std::string_view::npos ? preload.size() : end;
        if (end > start) {
            entries.push_back(preload.substr(start, end - start));
        }
        start = end + 1;
    }
    for (std::size_t i = entries.size(); i-- > 0;) {
        if (entries[i] == entry) {
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    std::string out;
    for (const std::string_view e : entries) {
        out += out.empty() ? "" : ":";
        out += e;
    }
    return out;
}

}  // namespace murn::run
