// SPDX-License-Identifier: MIT
#include "counts_file.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace murn::sweep {

namespace {

// "M\tID\t": the FIP a "# site" or "# occasions" line is about.
SiteCounts *fip_of(std::string_view &rest, std::vector<SiteCounts> &sites) {
    const std::size_t tab = rest.find('\t');
    const std::size_t second = tab == std::string_view::npos ? tab : rest.find('\t', tab + 1);
    if (second == std::string_view::npos) {
        return nullptr;
    }
    const std::string module = run::unescape_field(rest.substr(0, tab));
    const std::int32_t id = static_cast<std::int32_t>(std::strtol(std::string(rest.substr(tab + 1)).c_str(), nullptr, 10));
    rest.remove_prefix(second + 1);
    if (sites.empty() || sites.back().module != module || sites.back().id != id) {
        sites.push_back({module, id, {}, {}});
    }
    return &sites.back();
}

void read_site(std::string_view rest, std::vector<SiteCounts> &sites) {
    SiteCounts *fip = fip_of(rest, sites);
    const std::size_t tab = rest.find('\t');
    if (fip == nullptr || tab == std::string_view::npos ||
        std::strtoul(std::string(rest.substr(0, tab)).c_str(), nullptr, 10) != fip->frames.size()) {
        return;
    }
    std::vector<std::uintptr_t> frames;
    const std::string list(rest.substr(tab + 1));
    for (const char *at = list.c_str(); *at != '\0';) {
        char *end = nullptr;
        const unsigned long long address = std::strtoull(at, &end, 16);
        if (end == at) {
            break;
        }
        frames.push_back(static_cast<std::uintptr_t>(address));
        at = end;
    }
    fip->frames.push_back(std::move(frames));
}

void read_occasions(std::string_view rest, std::vector<SiteCounts> &sites) {
    SiteCounts *fip = fip_of(rest, sites);
    if (fip == nullptr) {
        return;
    }
    const std::string list(rest);
    for (const char *at = list.c_str(); *at != '\0';) {
        char *star = nullptr;
        const unsigned long site = std::strtoul(at, &star, 10);
        if (star == at || *star != '*') {
            break;
        }
        char *end = nullptr;
        const unsigned long long count = std::strtoull(star + 1, &end, 10);
        if (end == star + 1 || site >= fip->frames.size()) {
            break;
        }
        fip->runs.emplace_back(static_cast<std::uint32_t>(site), count);
        at = end;
    }
}

}  // namespace

void read_counts(const std::string &path, Ending &ending) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        int n = 0;
        const std::string_view text = line;
        if (std::sscanf(line.c_str(), "# exit %d", &n) == 1) {
            ending.program_ended = true;
            ending.exit_status = n;
        } else if (std::sscanf(line.c_str(), "# signal %d", &n) == 1) {
            ending.program_ended = true;
            ending.signal = n;
        } else if (line.starts_with(run::log_note)) {
            ending.log = run::noted_log(line);
        } else if (line == run::counts_header) {
            ending.counted = true;
        } else if (text.starts_with("# site ")) {
            read_site(text.substr(7), ending.sites);
        } else if (text.starts_with("# occasions ")) {
            read_occasions(text.substr(12), ending.sites);
        } else if (text.starts_with("# map ")) {
            ending.load_map.append(text.substr(6)).push_back('\n');
        } else if (!line.empty() && line[0] != '#') {
            if (std::optional<run::CountLine> count = run::parse_count_line(line)) {
                ending.counts.push_back(std::move(*count));
            }
        }
    }
}

}  // namespace murn::sweep
