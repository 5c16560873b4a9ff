// SPDX-License-Identifier: MIT
// A sweep's plan as a file (--plan-out, --plan): the program and its
// arguments, the options, the baseline's result and every run to make,
// with its format's version and an identity, the first 16 hexadecimal
// digits of the SHA-256 of its content (the document less its "id"), so
// that shards and their merge know whether they come from one plan.
// murn-sweep(1) lists the fields.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "model.hpp"

namespace murn::sweep {

struct LoadedPlan {
    std::string id;
    std::string document;  // compact, as a shard's document carries it
    Sweep sweep;           // its options, setting (command, copy_dir), timeout, baseline and plan; no records
};

// The plan of `sweep` (its baseline taken, its runs planned) as a document;
// false, with `error`, when a text the runs need verbatim (the program's
// words, the action, the directory) is not UTF-8, which JSON cannot hold.
bool plan_document(const Sweep &sweep, std::string &document, std::string &id, std::string &error);

// The plan of the file at `path`, or of a document already parsed (a
// shard's copy) that `where` names. False, with `error`, for a file that
// cannot be read, is no plan of this format's version, was changed after
// murn-sweep wrote it (its content no longer has its identity), or holds
// runs that its FIPs and options do not give.
bool read_plan_file(const std::string &path, LoadedPlan &plan, std::string &error);
bool read_plan(const nlohmann::json &document, const std::string &where, LoadedPlan &plan, std::string &error);

}  // namespace murn::sweep
