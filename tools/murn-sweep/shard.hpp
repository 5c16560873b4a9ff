// SPDX-License-Identifier: MIT
// Shards of a plan (--plan PLAN --shard K/N): which runs shard K of N
// makes, the plan taken with this machine's options, whether the program
// here agrees with the plan, and what a shard's document says of its plan.
// Nothing tells one run's time from another's beforehand, so each is
// reckoned at the baseline's: the shards get as many runs as each other (one
// more for the first few), dealt in turn in the plan's order (K, K+N,
// K+2N...), so that each gets its share of every FIP.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model.hpp"
#include "plan_file.hpp"

namespace murn::sweep {

// The most shards a plan is split into.
inline constexpr std::uint32_t most_shards = 1000000;

// "K/N", 1 <= K <= N <= most_shards.
bool parse_shard(std::string_view text, ShardPosition &position);
std::string shard_name(ShardPosition position);

// The plan's indices of the runs of shard `position`, ascending.
std::vector<std::size_t> shard_share(std::size_t runs, ShardPosition position);

// The sweep of the plan at options.plan_file, with this machine's options
// (-j, the reports, --murn-run, --program, --copy-dir) in place of the
// plan's; false, with `error`, when the plan cannot be had or --copy-dir
// gives a directory to a plan that runs in none.
bool take_plan(Sweep &sweep, LoadedPlan &plan, std::string &error);

// Why the program here, measured with the plan's options (`here`: its
// baseline, and the runs planned from it), does not agree with the plan:
// its baseline ended otherwise, or its FIPs, their actions, how often it
// reaches them or the runs they give differ. Empty when they agree.
std::string disagreement(const Sweep &planned, const Sweep &here);

// Makes the plan's sweep the shard's: its share of the runs, named in
// sweep.shard, and the runs' timeout: the plan's, or, where the plan took
// it from its baseline, from this machine's baseline when that took longer
// (`here` null: none taken).
void keep_share(Sweep &sweep, const LoadedPlan &plan, const Sweep *here);

// The members a shard's JSON document has after the others: its shard of
// the plan, and the plan.
std::string shard_members(const ShardOf &shard);

}  // namespace murn::sweep
