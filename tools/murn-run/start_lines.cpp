// SPDX-License-Identifier: MIT
#include "start_lines.hpp"

#include <charconv>
#include <cstdio>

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

std::string descriptor_value(int fd) {
    struct stat st {};
    fstat(fd, &st);
    return std::to_string(fd) + ":" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

int named_descriptor(const char *value, mode_t type, struct stat &named) {
    int fd = -1;
    unsigned long long dev = 0;
    unsigned long long ino = 0;
    if (value == nullptr || std::sscanf(value, "%d:%llu:%llu", &fd, &dev, &ino) != 3) {
        return -1;
    }
    named.st_dev = static_cast<dev_t>(dev);
    named.st_ino = static_cast<ino_t>(ino);
    return is_named_file(fd, type, named) ? fd : -1;
}

bool is_named_file(int fd, mode_t type, const struct stat &named) {
    struct stat st {};
    return fd >= 0 && fstat(fd, &st) == 0 && (st.st_mode & S_IFMT) == type && st.st_dev == named.st_dev &&
           st.st_ino == named.st_ino;
}

int entry_directory(std::string_view entry) {
    constexpr std::string_view prefix = through_directory;
    if (!entry.starts_with(prefix)) {
        return -1;
    }
    entry.remove_prefix(prefix.size());
    int fd = -1;
    const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), fd);
    return error == std::errc() && end != entry.data() && end < entry.data() + entry.size() && *end == '/' ? fd : -1;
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
