// SPDX-License-Identifier: MIT
#include "plan.hpp"

#include <algorithm>

#include "tools/common/libc_list.hpp"

namespace murn::sweep {

namespace {

std::uint64_t splitmix64(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// A FIP of libc whose function --libc's list leaves out is not the sweep's.
bool in_libc_list(const run::CountLine &fip, const Options &options) {
    if (fip.module != "libc" || options.libc.empty() || fip.id < 2 || fip.id >= MURN_LIBC_FUNCTION_COUNT + 2) {
        return true;
    }
    return run::libc_list_has(options.libc, run::libc_function_names[fip.id - 2]);
}

bool selected(const run::CountLine &fip, const Options &options) {
    if (!in_libc_list(fip, options)) {
        return false;
    }
    if (options.fips.empty() && options.modules.empty()) {
        return true;
    }
    return std::find(options.modules.begin(), options.modules.end(), fip.module) != options.modules.end() ||
           std::find(options.fips.begin(), options.fips.end(), std::make_pair(fip.module, fip.id)) !=
               options.fips.end();
}

}  // namespace

std::vector<std::uint64_t> spread(std::uint64_t count, std::uint32_t most, std::uint64_t seed) {
    std::vector<std::uint64_t> out;
    if (count <= most) {
        for (std::uint64_t k = 1; k <= count; ++k) {
            out.push_back(k);
        }
        return out;
    }
    // Occasion i is 1 + floor(i * count / most) + phase, with the phase
    // below the smallest gap between two of them: ascending, distinct and
    // at most `count`. With count = gap * most + rest, the floor is
    // i * gap + floor(i * rest / most), and no product overflows.
    const std::uint64_t gap = count / most;
    const std::uint64_t rest = count % most;
    const std::uint64_t phase = seed == 0 ? 0 : splitmix64(seed) % gap;
    for (std::uint64_t i = 0; i < most; ++i) {
        out.push_back(1 + i * gap + i * rest / most + phase);
    }
    return out;
}

bool make_plan(const std::vector<run::CountLine> &baseline, const Options &options, Plan &plan, std::string &error) {
    for (const std::string &module : options.modules) {
        if (std::none_of(baseline.begin(), baseline.end(),
                         [&](const run::CountLine &fip) { return fip.module == module; })) {
            error = "--module " + module + ": the program declares no module " + module;
            return false;
        }
    }
    for (const auto &wanted : options.fips) {
        const std::string &module = wanted.first;
        const std::int32_t id = wanted.second;
        if (std::none_of(baseline.begin(), baseline.end(),
                         [&](const run::CountLine &fip) { return fip.module == module && fip.id == id; })) {
            error = "--fip " + module + ":" + std::to_string(id) + ": the program declares no FIP " +
                    std::to_string(id) + " in a module " + module;
            return false;
        }
    }
    for (const run::CountLine &fip : baseline) {
        if (!selected(fip, options)) {
            continue;
        }
        if (fip.reached > 0) {
            plan.fips.push_back({fip, spread(fip.reached, options.max_occasions, options.seed)});
        } else if (fip.id != 1) {
            plan.uncovered.push_back(fip);
        }
    }
    for (std::size_t f = 0; f < plan.fips.size(); ++f) {
        for (const std::uint64_t occasion : plan.fips[f].occasions) {
            plan.runs.push_back({f, occasion});
        }
    }
    return true;
}

}  // namespace murn::sweep
