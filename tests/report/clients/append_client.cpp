// SPDX-License-Identifier: MIT
// Built from the report helper's own source, without the library: the
// length-tracking append against a reference that measures the text again
// before every line, on random lines and capacities, byte for byte; and the
// capacity computations at their limits.
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "report/report_buffer.hpp"

namespace {

// The append rule measured afresh: the line goes at the text's end, with the
// room left, NUL included.
void reference_append(char *buffer, std::size_t capacity, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

void reference_append(char *buffer, std::size_t capacity, const char *format, ...) {
    const std::size_t length = std::strlen(buffer);
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(buffer + length, capacity - length, format, args);
    va_end(args);
}

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_ >> 32);
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
    std::uint64_t state_;
};

// A text field of the report's kind: random bytes, '%' among them, with a
// NUL somewhere in it or none at all.
void fill_field(Random &random, char *field, std::size_t size) {
    static const char alphabet[] = "abcXYZ019 %-_\t\"";
    for (std::size_t i = 0; i < size; ++i) {
        field[i] = alphabet[random.below(sizeof alphabet - 1)];
    }
    if (random.below(3) != 0) {
        field[random.below(static_cast<std::uint32_t>(size))] = '\0';
    }
}

struct Tally {
    long trials = 0;
    long lines = 0;
    long filled = 0;  // trials that ended with the text at capacity - 1
    long mismatches = 0;
};

// One trial: the same lines into two zero-filled buffers of one capacity.
void trial(Random &random, Tally &tally) {
    const std::size_t capacity = 1 + random.below(400);
    std::vector<char> tracked(capacity, '\0');
    std::vector<char> measured(capacity, '\0');
    murn::ReportText text(tracked.data(), capacity);
    const int lines = static_cast<int>(random.below(24));
    for (int i = 0; i < lines; ++i) {
        char field[128];
        const std::size_t field_size = 1 + random.below(sizeof field);
        fill_field(random, field, field_size);
        const int width = murn::field_width(field_size);
        const auto number = static_cast<std::int32_t>(random.next());
        switch (random.below(5)) {
        case 0:
            text.append("\tAction ID: %d -> %.*s\n", number, width, field);
            reference_append(measured.data(), capacity, "\tAction ID: %d -> %.*s\n", number, width, field);
            break;
        case 1:
            text.append("\t\tRepeat Count: %d\n", number);
            reference_append(measured.data(), capacity, "\t\tRepeat Count: %d\n", number);
            break;
        case 2:
            text.append("%.*s%.*s", width, field, width, field);
            reference_append(measured.data(), capacity, "%.*s%.*s", width, field, width, field);
            break;
        case 3:
            text.append("%s", "");
            reference_append(measured.data(), capacity, "%s", "");
            break;
        default:
            text.append("Total number of modules containing FIP: %d\n", number);
            reference_append(measured.data(), capacity, "Total number of modules containing FIP: %d\n", number);
            break;
        }
        ++tally.lines;
        if (text.length() != std::strlen(measured.data())) {
            ++tally.mismatches;
        }
    }
    if (std::memcmp(tracked.data(), measured.data(), capacity) != 0) {
        ++tally.mismatches;
    }
    tally.filled += text.length() == capacity - 1;
    ++tally.trials;
}

void equivalence(int argc, char **argv) {
    if (argc != 2) {
        std::exit(2);
    }
    const long trials = std::strtol(argv[0], nullptr, 10);
    Random random(std::strtoull(argv[1], nullptr, 10));
    Tally tally;
    for (long i = 0; i < trials; ++i) {
        trial(random, tally);
    }
    std::printf("trials %ld, lines %ld, filled %ld, mismatches %ld\n", tally.trials, tally.lines, tally.filled,
                tally.mismatches);
}

// A text already in the buffer is appended to, not overwritten.
void existing_text(int, char **) {
    char buffer[16] = "abc";
    murn::ReportText text(buffer, sizeof buffer);
    text.append("%s", "defghijklmnopqrstuvwxyz");
    std::printf("[%s] length %zu full %s\n", buffer, text.length(), text.full() ? "yes" : "no");
}

void capacities(int, char **) {
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
    static const std::int32_t pairs[][2] = {
        {0, 0}, {2, 2}, {0, 1}, {-3, 0}, {-4, 0}, {0, -1}, {12, -6}, {61, -25},
        {0, 8947847}, {0, 8947848}, {0, 17895698}, {max, 0}, {max, max}, {min, max}, {min, min},
    };
    for (const auto &pair : pairs) {
        std::printf("report %" PRId32 " %" PRId32 ": %" PRId32 "\n", pair[0], pair[1],
                    murn::module_report_capacity(pair[0], pair[1]));
    }
    static const struct {
        const char *label;
        std::size_t records;
    } lists[] = {
        {"1", 1}, {"3", 3}, {"10", 10}, {"13094411", 13094411}, {"13094412", 13094412},
        {"SIZE_MAX", std::numeric_limits<std::size_t>::max()},
    };
    for (const auto &list : lists) {
        std::printf("list %s: %" PRId32 "\n", list.label, murn::module_list_capacity(list.records));
    }
}

struct Scenario {
    const char *name;
    void (*run)(int, char **);
};

const Scenario scenarios[] = {
    {"equivalence", equivalence},
    {"existing_text", existing_text},
    {"capacities", capacities},
};

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        return 2;
    }
    for (const Scenario &s : scenarios) {
        if (std::strcmp(s.name, argv[1]) == 0) {
            s.run(argc - 2, argv + 2);
            return 0;
        }
    }
    return 2;
}
