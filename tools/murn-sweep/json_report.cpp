// SPDX-License-Identifier: MIT
#include "json_report.hpp"

#include <array>
#include <cstdio>

#include "command_line.hpp"
#include "notes.hpp"
#include "outcome.hpp"
#include "shard.hpp"

namespace murn::sweep {

namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t utf8_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    std::size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    const unsigned char second = byte(i + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F)) {
        return 0;
    }
    return n;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

template <typename T>
std::string or_null(const std::optional<T> &value) {
    if (!value) {
        return "null";
    }
    if constexpr (std::is_same_v<T, std::string>) {
        return json_string(*value);
    } else {
        return std::to_string(*value);
    }
}

std::string string_list(const std::vector<std::string> &words) {
    std::string out = "[";
    for (std::size_t i = 0; i < words.size(); ++i) {
        out += (i == 0 ? "" : ", ") + json_string(words[i]);
    }
    return out + "]";
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return json_string(text);
}

std::string text_or_null(const std::string &text) {
    return text.empty() ? "null" : json_string(text);
}

std::string frames_json(const std::vector<Frame> &frames) {
    std::string out = "[";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame &f = frames[i];
        out += std::string(i == 0 ? "" : ", ") + "{\"function\": " + text_or_null(f.function) +
               ", \"file\": " + text_or_null(f.file) + ", \"line\": " + (f.line > 0 ? std::to_string(f.line) : "null") +
               ", \"object\": " + text_or_null(f.object) + ", \"offset\": " + hex(f.offset) +
               ", \"address\": " + hex(f.address) + "}";
    }
    return out + "]";
}

std::string place_json(const std::optional<Place> &place) {
    if (!place) {
        return "null";
    }
    return "{\"signal\": " + or_null(place->signal) + ", \"address\": " +
           (place->address ? hex(*place->address) : "null") + ", \"sanitizer\": " + or_null(place->sanitizer) +
           ", \"frames\": " + frames_json(place->frames) + "}";
}

std::string sites_json(const SweptFip &fip) {
    std::string out = "[";
    for (std::size_t s = 0; s < fip.sites.size(); ++s) {
        const Site &site = fip.sites[s];
        out += std::string(s == 0 ? "" : ", ") + "{\"occasions\": " + std::to_string(site.occasions) +
               ", \"first\": " + std::to_string(site.ranges.front().first) + ", \"frames\": " +
               frames_json(site.frames) + "}";
    }
    return out + "]";
}

std::string fip_fields(const run::CountLine &fip) {
    return "\"module\": " + json_string(fip.module) + ", \"id\": " + std::to_string(fip.id) +
           ", \"name\": " + (fip.name.empty() ? "null" : json_string(fip.name)) +
           ", \"description\": " + json_string(fip.description);
}

}  // namespace

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const std::size_t n = utf8_length(text, i); n > 0) {
            out.append(text.substr(i, n));
            i += n - 1;
        } else {
            out += "\\ufffd";
        }
    }
    return out + "\"";
}

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            const std::size_t n = utf8_length(text, i);
            if (n == 0) {
                return false;
            }
            i += n - 1;
        }
    }
    return true;
}

std::string json_document(const Sweep &sweep) {
    const Options &o = sweep.options;
    const char *const kept[] = {"null", "\"failed\"", "\"all\""};
    std::string out = "{\n  \"format\": \"murn-sweep\",\n  \"version\": 1,\n  \"notes\": " +
                      string_list(report_notes(sweep)) + ",\n  \"program\": " + string_list(o.program) +
                      ",\n  \"command\": " + string_list(sweep.setting.program) + ",\n";
    out += "  \"options\": {\"action\": " + json_string(o.action) + ", \"arming\": " + json_string(o.arming) +
           ", \"max_occasions\": " + std::to_string(o.max_occasions) + ", \"site_depth\": " +
           std::to_string(o.site_depth) + ", \"signature_frames\": " + std::to_string(o.signature_frames) +
           ", \"seed\": " + std::to_string(o.seed) + ", \"timeout_ms\": " + std::to_string(sweep.timeout_ms) +
           ", \"jobs\": " + std::to_string(o.jobs) + ", \"copy_dir\": " + text_or_null(sweep.setting.copy_dir) +
           ", \"libc\": " + text_or_null(o.libc) +
           ", \"keep_logs\": " + kept[static_cast<int>(o.keep_logs)] + "},\n";
    const Ending &b = sweep.baseline;
    out += "  \"baseline\": {\"exit_status\": " + (b.signal ? "null" : or_null(b.exit_status)) + ", \"signal\": " +
           (b.signal ? json_string(signal_name(*b.signal)) : "null") + ", \"time_ms\": " + number(b.time_ms) +
           ", \"output_bytes\": " + std::to_string(b.output_bytes) + ", \"log\": " + text_or_null(sweep.baseline_log) +
           ", \"left_processes\": " + std::to_string(b.left_processes) + ", \"survivors\": " +
           std::to_string(b.survivors) + "},\n";
    out += "  \"fips\": [";
    for (std::size_t f = 0; f < sweep.plan.fips.size(); ++f) {
        const SweptFip &fip = sweep.plan.fips[f];
        out += std::string(f == 0 ? "\n" : ",\n") + "    {" + fip_fields(fip.fip) +
               ", \"occasions\": " + std::to_string(fip.fip.reached) + ", \"sites\": " + sites_json(fip) +
               ", \"swept\": [";
        for (std::size_t k = 0; k < fip.occasions.size(); ++k) {
            out += (k == 0 ? "" : ", ") + std::to_string(fip.occasions[k]);
        }
        out += "]}";
    }
    out += sweep.plan.fips.empty() ? "],\n" : "\n  ],\n";
    out += "  \"uncovered\": [";
    for (std::size_t u = 0; u < sweep.plan.uncovered.size(); ++u) {
        out += std::string(u == 0 ? "\n" : ",\n") + "    {" + fip_fields(sweep.plan.uncovered[u]) + "}";
    }
    out += sweep.plan.uncovered.empty() ? "],\n" : "\n  ],\n";
    out += "  \"runs\": [";
    const std::array<std::size_t, outcome_count> totals = outcome_totals(sweep);
    for (std::size_t r = 0; r < sweep.plan.runs.size(); ++r) {
        const PlannedRun &run = sweep.plan.runs[r];
        const RunRecord &record = sweep.records[r];
        out += std::string(r == 0 ? "\n" : ",\n") + "    {" + fip_fields(sweep.plan.fips[run.fip].fip) +
               ", \"occasion\": " + std::to_string(run.occasion) + ", \"outcome\": " +
               json_string(outcome_name(record.outcome)) + ", \"exit_status\": " + or_null(record.exit_status) +
               ", \"signal\": " + or_null(record.signal) + ", \"time_ms\": " + number(record.time_ms) +
               ", \"fired\": " + or_null(record.fired) +
               ", \"arm\": " + json_string(arming_line(sweep.plan.fips[run.fip], o, run.occasion)) +
               ", \"left_processes\": " + std::to_string(record.left_processes) + ", \"survivors\": " +
               std::to_string(record.survivors) + ", \"reproduce\": " + json_string(reproduction(sweep, run)) +
               ", \"log\": " + text_or_null(record.log) + ", \"site\": " + or_null(run.site) + ", \"signature\": " +
               (record.signature ? std::to_string(*record.signature + 1) : "null") +
               ", \"place\": " + place_json(record.place) + "}";
    }
    out += sweep.plan.runs.empty() ? "],\n" : "\n  ],\n";
    out += "  \"signatures\": [";
    for (std::size_t s = 0; s < sweep.signatures.size(); ++s) {
        const Signature &signature = sweep.signatures[s];
        out += std::string(s == 0 ? "\n" : ",\n") + "    {\"id\": " + std::to_string(s + 1) +
               ", \"outcome\": " + json_string(outcome_name(signature.outcome)) + ", \"status\": " +
               json_string(signature.status) + ", \"frames\": " + frames_json(signature.frames) + ", \"runs\": [";
        for (std::size_t k = 0; k < signature.runs.size(); ++k) {
            out += (k == 0 ? "" : ", ") + std::to_string(signature.runs[k]);
        }
        out += "], \"repro\": " + json_string(reproduction(sweep, sweep.plan.runs[signature.runs.front()])) + "}";
    }
    out += sweep.signatures.empty() ? "],\n" : "\n  ],\n";
    out += "  \"frames_unresolved\": " + text_or_null(sweep.unresolved) + ",\n";
    out += "  \"sites_unknown\": " + text_or_null(sweep.shallow_sites) + ",\n";
    out += "  \"summary\": {";
    for (int k = 0; k < outcome_count; ++k) {
        out += (k == 0 ? "" : ", ") + json_string(outcome_name(static_cast<Outcome>(k))) + ": " +
               std::to_string(totals[static_cast<std::size_t>(k)]);
    }
    out += "},\n  \"elapsed_ms\": " + number(sweep.elapsed_ms) + (sweep.shard ? shard_members(*sweep.shard) : "") +
           "\n}\n";
    return out;
}

}  // namespace murn::sweep
