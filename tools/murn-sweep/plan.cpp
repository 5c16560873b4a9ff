// SPDX-License-Identifier: MIT
#include "plan.hpp"

#include <algorithm>

#include "tools/common/libc_list.hpp"

namespace murn::sweep {

namespace {

// Turns the baseline's counts into an ordered list of runs. make_plan refuses choices that the
// counts do not hold, filters the FIPs through selected, and splits each reached one into call
// sites with sites_of. spread then picks ranks within a site, and nth_occasion turns them into
// occasions of the FIP. The lists of the plan are tied by position: a run holds the index of its
// FIP and of its site, and the order holds indexes of runs. The seed is the one source of
// variation, and splitmix64 is a fixed mixing of it, so equal input gives an equal plan.
std::uint64_t splitmix64(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// A FIP of libc whose function --libc's list leaves out is not the sweep's.
bool in_libc_list(const run::CountLine &fip, const Options &options) {
    // The libc FIP with id 1 passes whatever the list holds, as does everything outside libc.
    return fip.module != "libc" || options.libc.empty() || fip.id == 1 || run::libc_list_has(options.libc, fip.name);
}

// A choice that has a name is matched by the name and its id is ignored; the id counts when the
// name is empty.
bool chosen(const FipChoice &choice, const run::CountLine &fip) {
    return choice.module == fip.module && (choice.name.empty() ? choice.id == fip.id : choice.name == fip.name);
}

bool selected(const run::CountLine &fip, const Options &options) {
    // The list is applied before the choices, so it leaves out even a FIP that --fip names.
    if (!in_libc_list(fip, options)) {
        return false;
    }
    if (options.fips.empty() && options.modules.empty()) {
        return true;
    }
    // The two options add up: a FIP is taken when either its module or the FIP itself was chosen.
    return std::find(options.modules.begin(), options.modules.end(), fip.module) != options.modules.end() ||
           std::any_of(options.fips.begin(), options.fips.end(),
                       [&](const FipChoice &choice) { return chosen(choice, fip); });
}

}  // namespace

std::vector<std::uint64_t> spread(std::uint64_t count, std::uint32_t most, std::uint64_t seed) {
    std::vector<std::uint64_t> out;
    // Returning here for a small count also keeps the gap below at 1 or more, which the modulo by
    // it needs.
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
    // With count 10 and most 4, gap and rest are both 2 and the phase is 0 or 1: the result is 1,
    // 3, 6, 8 or 2, 4, 7, 9.
    const std::uint64_t phase = seed == 0 ? 0 : splitmix64(seed) % gap;
    for (std::uint64_t i = 0; i < most; ++i) {
        out.push_back(1 + i * gap + i * rest / most + phase);
    }
    return out;
}

std::string nothing_to_sweep(const std::vector<run::CountLine> &baseline, const Options &options) {
    const std::string &program = options.program[0];
    // The counts hold every FIP but the modules' dummy records.
    if (baseline.empty()) {
        return program + " declares no FIP: nothing to sweep. murn-sweep sweeps a murn client, a program (or a "
                         "library it loads) that declares FIPs with FIP_DECLARE and links libmurn.so";
    }
    // An empty baseline has to be dealt with first, since all_of holds for no elements.
    if (std::all_of(baseline.begin(), baseline.end(), [&](const run::CountLine &fip) {
            return fip.condition == run::FipCondition::uninitialised;
        })) {
        return "the baseline run of " + program + " initialised none of the modules that declare its FIPs "
               "(no fip_module_init): nothing to sweep. Give it the arguments of a run that goes through its "
               "murn code (a test, a short run of the service)";
    }
    if (!options.fips.empty() || !options.modules.empty()) {
        return "the baseline run of " + program + " reached none of the FIPs --fip and --module chose: nothing "
               "to sweep. Choose others (murn-run --counts FILE --count-all lists what a run reaches), or give "
               "the program the arguments of a run that reaches them";
    }
    return "the baseline run of " + program + " reached none of its FIPs: nothing to sweep. Give it the "
           "arguments of a run that goes through them (a test, a short run of the service)";
}

namespace {

// The FIP's sites as the baseline took them, or one site of every occasion
// when it took none (or they do not add up to the FIP's count).
std::vector<Site> sites_of(const run::CountLine &fip, const std::vector<SiteCounts> &all) {
    std::vector<Site> sites;
    for (const SiteCounts &counted : all) {
        if (counted.module != fip.module || counted.id != fip.id) {
            continue;
        }
        sites.resize(counted.frames.size());
        std::uint64_t occasion = 1;
        // The runs are stretches of consecutive occasions at one site. (0, 3), (1, 2), (0, 1) give
        // site 0 the ranges [1, 3] and [6, 1], and site 1 the range [4, 2]; `occasion` ends at 7,
        // which fits a count of 6.
        for (const auto &[site, count] : counted.runs) {
            sites[site].ranges.emplace_back(occasion, count);
            sites[site].occasions += count;
            occasion += count;
        }
        if (occasion - 1 != fip.reached) {
            sites.clear();
        }
    }
    if (sites.empty()) {
        sites.push_back({false, {}, {{1, fip.reached}}, fip.reached});
    }
    return sites;
}

// The FIP's occasion that is the site's k-th (1-based).
std::uint64_t nth_occasion(const Site &site, std::uint64_t k) {
    // For the ranges [1, 3] and [6, 1], k = 4 passes over the first, becomes 1, and gives occasion
    // 6.
    for (const auto &[first, count] : site.ranges) {
        if (k <= count) {
            return first + k - 1;
        }
        k -= count;
    }
    // Occasions start at 1, so 0 says that the site has fewer than k.
    return 0;
}

}  // namespace

bool make_plan(const Ending &baseline, const Options &options, Plan &plan, std::string &error) {
    const std::vector<run::CountLine> &counts = baseline.counts;
    for (const std::string &module : options.modules) {
        if (std::none_of(counts.begin(), counts.end(), [&](const run::CountLine &fip) { return fip.module == module; })) {
            error = "--module " + module + ": the program declares no module " + module;
            return false;
        }
    }
    for (const FipChoice &wanted : options.fips) {
        if (std::none_of(counts.begin(), counts.end(),
                         [&](const run::CountLine &fip) { return chosen(wanted, fip); })) {
            const std::string fip = wanted.name.empty() ? std::to_string(wanted.id) : wanted.name;
            error = "--fip " + wanted.module + ":" + fip + ": the program declares no FIP " + fip + " in a module " +
                    wanted.module;
            return false;
        }
    }
    for (const run::CountLine &fip : counts) {
        if (!selected(fip, options)) {
            continue;
        }
        if (fip.reached == 0) {
            plan.uncovered.push_back(fip);
            continue;
        }
        SweptFip swept{fip, {}, sites_of(fip, baseline.sites)};
        // Within this loop the name hides the function chosen().
        std::vector<std::pair<std::uint64_t, std::size_t>> chosen;  // (occasion, site)
        for (std::size_t s = 0; s < swept.sites.size(); ++s) {
            std::vector<std::uint64_t> ranks = spread(swept.sites[s].occasions, options.max_occasions, options.seed);
            ranks.front() = 1;  // every site's first occasion runs, whatever the seed
            for (const std::uint64_t k : ranks) {
                chosen.emplace_back(nth_occasion(swept.sites[s], k), s);
            }
        }
        // The sites' occasions interleave, and reading a plan back demands them ascending for each
        // FIP.
        std::sort(chosen.begin(), chosen.end());
        // Taken before the push_back below, this is the index the FIP is about to get.
        const std::size_t f = plan.fips.size();
        for (const auto &[occasion, site] : chosen) {
            swept.occasions.push_back(occasion);
            plan.runs.push_back({f, occasion, site});
        }
        plan.fips.push_back(std::move(swept));
    }
    // Every site's first occasion before any later one.
    for (const bool first : {true, false}) {
        for (std::size_t r = 0; r < plan.runs.size(); ++r) {
            const PlannedRun &run = plan.runs[r];
            const Site &site = plan.fips[run.fip].sites[*run.site];
            // Ranges were added in ascending order, so the front one starts at the site's first
            // occasion. Within each of the two passes the runs keep their order in plan.runs.
            if ((run.occasion == site.ranges.front().first) == first) {
                plan.order.push_back(r);
            }
        }
    }
    return true;
}

}  // namespace murn::sweep
