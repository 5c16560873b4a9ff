// SPDX-License-Identifier: MIT
#include "shard.hpp"

#include <algorithm>
#include <charconv>

#include "json_report.hpp"

namespace murn::sweep {

namespace {

// The whole text must be digits: "3x" stops before its end, "-3" and "" do not parse, and a number
// beyond 32 bits gives an error. `out` may be written even when the result is false, as with "3x".
bool whole_number(std::string_view text, std::uint32_t &out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

std::string fip_text(const run::CountLine &fip) {
    return "FIP " + run::fip_label(fip);
}

// The plan's FIPs, swept or not, in its order.
std::vector<const run::CountLine *> fips_of(const Plan &plan) {
    std::vector<const run::CountLine *> fips;
    for (const SweptFip &fip : plan.fips) {
        fips.push_back(&fip.fip);
    }
    for (const run::CountLine &fip : plan.uncovered) {
        fips.push_back(&fip);
    }
    return fips;
}

// Matched by module and id alone, so that a FIP whose name, action or count differs is still found
// and disagreement() can say what differs. Null when there is none.
const run::CountLine *same_fip(const std::vector<const run::CountLine *> &fips, const run::CountLine &fip) {
    const auto found = std::find_if(fips.begin(), fips.end(), [&](const run::CountLine *other) {
        return other->module == fip.module && other->id == fip.id;
    });
    return found == fips.end() ? nullptr : *found;
}

std::string times(std::uint64_t n) {
    return n == 0 ? "not at all" : n == 1 ? "once" : std::to_string(n) + " times";
}

std::string exit_text(const std::optional<int> &status) {
    return status ? "exit " + std::to_string(*status) : "no exit";
}

}  // namespace

bool parse_shard(std::string_view text, ShardPosition &position) {
    const std::size_t slash = text.find('/');
    ShardPosition s;
    // The npos test comes first, as the substr() calls rely on a slash. "2/4" passes; "0/4", "5/4"
    // and "1/2/3" do not, the last because "2/3" is no whole number. The caller's position is
    // written only once all of it holds.
    if (slash == std::string_view::npos || !whole_number(text.substr(0, slash), s.index) ||
        !whole_number(text.substr(slash + 1), s.count) || s.index < 1 || s.index > s.count || s.count > most_shards) {
        return false;
    }
    position = s;
    return true;
}

std::string shard_name(ShardPosition position) {
    return std::to_string(position.index) + "/" + std::to_string(position.count);
}

std::vector<std::size_t> shard_share(std::size_t runs, ShardPosition position) {
    std::vector<std::size_t> share;
    // Positions count from 1, runs from 0: shard 2/4 of 10 runs takes 1, 5 and 9. An index of 0
    // would wrap around here, so parse_shard() refuses it. With more shards than runs, the later
    // shares are empty.
    for (std::size_t r = position.index - 1; r < runs; r += position.count) {
        share.push_back(r);
    }
    return share;
}

bool take_plan(Sweep &sweep, LoadedPlan &plan, std::string &error) {
    if (!read_plan_file(sweep.options.plan_file, plan, error)) {
        return false;
    }
    // Set aside first, since the next line overwrites the sweep, its options included, with the
    // plan's.
    Options local = std::move(sweep.options);
    sweep = plan.sweep;
    Options &o = sweep.options;
    if (!local.copy_dir.empty() && o.copy_dir.empty()) {
        error = "--copy-dir " + local.copy_dir + ": plan " + plan.id + " runs the program in the working directory, "
                "not in a copy of one";
        return false;
    }
    o.copy_dir = local.copy_dir.empty() ? o.copy_dir : local.copy_dir;
    o.program_path = local.program_path.empty() ? plan.sweep.setting.program[0] : local.program_path;
    // From here on this machine's values replace the plan's even when empty. An option not named
    // in this function, such as max_occasions, keeps the plan's value, so a new option that
    // belongs to the machine has to be added here.
    o.jobs = local.jobs;
    o.quiet = local.quiet;
    o.times = local.times;
    o.json_file = std::move(local.json_file);
    o.html_file = std::move(local.html_file);
    o.murn_run = std::move(local.murn_run);
    o.plan_file = std::move(local.plan_file);
    o.shard = local.shard;
    o.check_only = local.check_only;
    o.no_check = local.no_check;
    return true;
}

// Only the first difference is told. The baseline comes first, then the FIPs, then the runs, so a
// changed FIP is named itself rather than reported as other runs.
std::string disagreement(const Sweep &planned, const Sweep &here) {
    if (planned.baseline.exit_status != here.baseline.exit_status) {
        return "its baseline ended with " + exit_text(here.baseline.exit_status) + " here, with " +
               exit_text(planned.baseline.exit_status) + " in the plan";
    }
    const std::vector<const run::CountLine *> theirs = fips_of(planned.plan);
    const std::vector<const run::CountLine *> ours = fips_of(here.plan);
    for (const run::CountLine *fip : theirs) {
        const run::CountLine *found = same_fip(ours, *fip);
        if (found == nullptr) {
            return fip_text(*fip) + " of the plan is not declared here";
        }
        if (found->name != fip->name) {
            return "FIP " + fip->module + ":" + std::to_string(fip->id) + " is named '" + found->name + "' here, '" +
                   fip->name + "' in the plan";
        }
        if (found->fixed_action != fip->fixed_action) {
            return fip_text(*fip) + " has " + (found->fixed_action ? "an action of its own" : "no action of its own") +
                   " here, " + (fip->fixed_action ? "one" : "none") + " in the plan";
        }
        if (found->reached != fip->reached) {
            return fip_text(*fip) + " is reached " + times(fip->reached) + " in the plan, " + times(found->reached) +
                   " here";
        }
    }
    // The loop above finds what the plan has and this program lacks; this one finds the reverse.
    for (const run::CountLine *fip : ours) {
        if (same_fip(theirs, *fip) == nullptr) {
            return fip_text(*fip) + " is declared here, not in the plan";
        }
    }
    const auto same_run = [](const PlannedRun &a, const PlannedRun &b) {
        return a.fip == b.fip && a.occasion == b.occasion;
    };
    // With both ends given, std::equal also fails when the numbers of runs differ. A run's fip is
    // an index into its own plan's fips, so the swept FIPs must stand in the same order too.
    if (!std::equal(planned.plan.runs.begin(), planned.plan.runs.end(), here.plan.runs.begin(), here.plan.runs.end(),
                    same_run)) {
        return "its FIPs give other runs here than in the plan";
    }
    return {};
}

void keep_share(Sweep &sweep, const LoadedPlan &plan, const Sweep *here) {
    const ShardPosition position = *sweep.options.shard;
    // The share is reckoned from the plan's full list of runs, so this has to come before
    // sweep.plan.runs is replaced. options.shard must be set.
    ShardOf shard{plan.id, plan.document, position, shard_share(sweep.plan.runs.size(), position)};
    std::vector<PlannedRun> runs;
    // The starting value, the plan's number of runs, is never below the share's size and so marks
    // a run of another shard. For 5 runs and shard 1/2, `at` becomes 0, 5, 1, 5, 2, and the order
    // 4, 1, 0, 3, 2 becomes 2, 0, 1.
    std::vector<std::size_t> at(sweep.plan.runs.size(), sweep.plan.runs.size());  // a plan's run in the share
    for (const std::size_t r : shard.runs) {
        at[r] = runs.size();
        runs.push_back(sweep.plan.runs[r]);
    }
    // The share's runs start in the plan's order.
    std::vector<std::size_t> order;
    for (const std::size_t r : sweep.plan.order) {
        if (at[r] < runs.size()) {
            order.push_back(at[r]);
        }
    }
    // plan.fips is left whole, so the fip index in each kept run still holds.
    sweep.plan.runs = std::move(runs);
    sweep.plan.order = std::move(order);
    sweep.shard = std::move(shard);
    // A timeout given as an option stays as it is. Otherwise the longer one wins: 2000 ms in the
    // plan and 3500 ms here give 3500.
    if (!sweep.options.timeout_ms && here != nullptr) {
        sweep.timeout_ms = std::max(sweep.timeout_ms, here->timeout_ms);
    }
}

// The text starts with a comma, so it has to follow another member in an open object. The runs are
// written counting from 1, and the plan's document goes in unquoted, as JSON of its own.
std::string shard_members(const ShardOf &shard) {
    std::string runs;
    for (const std::size_t r : shard.runs) {
        runs += (runs.empty() ? "" : ", ") + std::to_string(r + 1);
    }
    return ",\n  \"shard\": {\"plan\": " + json_string(shard.plan_id) + ", \"index\": " +
           std::to_string(shard.position.index) + ", \"count\": " + std::to_string(shard.position.count) + ", \"runs\": [" +
           runs + "]},\n  \"plan\": " + shard.plan_document;
}

}  // namespace murn::sweep
