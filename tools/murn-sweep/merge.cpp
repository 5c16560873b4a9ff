// SPDX-License-Identifier: MIT
#include "merge.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>

#include "json_fields.hpp"
#include "outcome.hpp"
#include "plan_file.hpp"
#include "report_output.hpp"
#include "shard.hpp"
#include "signatures.hpp"
#include "tools/common/option_words.hpp"
#include "tools/common/output_file.hpp"

namespace murn::sweep {

namespace {

using nlohmann::json;

// Rebuilds one whole sweep from the JSON documents of its shards and reports it as a single one.
// The parts' shard data is read first, then the plan, from --plan or the first part, and
// split_problem checks that each shard is there once with the runs the plan gives it. Only then
// are the run records read: read_records indexes the plan and the record vector by the parts' run
// numbers and relies on that check for their range. Errors in parts or plan come back as text to
// merge_main, which refuses the merge at the first one. Signatures are grouped and reports written
// once every part is in.
constexpr int bad_input = 2;
// The missing shards a refusal names before it counts the rest.
constexpr std::size_t named_shards = 10;

const char merge_usage[] =
    "usage: murn-sweep merge PART.json... [--json FILE] [--html FILE] [--runs] [--no-times] [--plan PLAN.json]\n"
    "  PART.json            a shard's document (murn-sweep --plan PLAN.json --shard K/N --json PART.json),\n"
    "                       every shard of the split once\n"
    "  --json FILE          the merged sweep as one JSON document\n"
    "  --html FILE          the merged report as a self-contained page\n"
    "  --runs               a row for every run in the report, not only one per FIP\n"
    "  --no-times           no time column in the table\n"
    "  --plan PLAN.json     the plan the shards are of, for parts that do not carry it\n";

// Returns the exit status, so that a caller can print the message and leave in one return
// statement.
int refuse(const std::string &message) {
    std::fprintf(stderr, "murn-sweep: merge: %s\n", message.c_str());
    return bad_input;
}

// An empty file name means the option was not given; parse refuses an empty value, so the two
// cannot be confused.
struct MergeOptions {
    std::vector<std::string> parts;
    std::string json_file;
    std::string html_file;
    std::string plan_file;
    bool times = true;
    bool every_run = false;
};

// 0 to merge, else the status to exit with.
int parse(int argc, char **argv, MergeOptions &o) {
    // Once set, every later word counts as a part, even one that begins with a dash.
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        const run::Leading leading = options_ended ? run::Leading::program : run::leading_word(word);
        const char *value = nullptr;
        if (leading == run::Leading::options_end) {
            options_ended = true;
        } else if (leading == run::Leading::program) {
            // A plain word does not end the options here: the loop goes on, so parts and options
            // may be mixed.
            o.parts.emplace_back(word);
        } else if (leading == run::Leading::help) {
            std::fputs(merge_usage, stdout);
            // Negative, because 0 would tell merge_main to go on and merge; it turns this into
            // exit status 0.
            return -1;
        } else if (word == "--no-times") {
            o.times = false;
        } else if (word == "--runs") {
            o.every_run = true;
        } else if (run::option_value(argv, argc, i, "--json", value) ||
                   run::option_value(argv, argc, i, "--html", value) ||
                   run::option_value(argv, argc, i, "--plan", value)) {
            // "--json=out.json" gives "--json"; without '=' find returns npos and the whole word
            // is the name.
            const std::string name(word.substr(0, word.find('=')));
            if (value == nullptr || *value == '\0') {
                std::fprintf(stderr, "murn-sweep: merge: %s needs a value\n%s", name.c_str(), merge_usage);
                return bad_input;
            }
            (name == "--json" ? o.json_file : name == "--html" ? o.html_file : o.plan_file) = value;
        } else {
            std::fprintf(stderr, "murn-sweep: merge: unknown option '%s'\n%s", argv[i], merge_usage);
            return bad_input;
        }
    }
    if (o.parts.empty()) {
        std::fprintf(stderr, "murn-sweep: merge: no parts to merge\n%s", merge_usage);
        return bad_input;
    }
    for (const std::string &output : {o.json_file, o.html_file}) {
        // Tested before any part is read, so that a bad output path is refused before the work.
        // output_refusal is also called for an empty name, but its answer is then ignored.
        if (const std::string refusal = output_refusal(output); !output.empty() && !refusal.empty()) {
            return refuse("cannot write " + output + ": " + refusal);
        }
    }
    return 0;
}

// A shard's document, its runs not yet read.
struct Part {
    std::string path;
    json document;
    // The plan the shard says it belongs to; split_problem holds it against the id of the plan in
    // use.
    std::string plan_id;
    // The index counts from 1: split_problem looks for 1 to count and refuses a larger one.
    ShardPosition position;
    std::vector<std::size_t> runs;  // the plan's indices
    double elapsed_ms = 0;
};

bool read_part(const std::string &path, Part &part, std::string &error) {
    if (!read_json_file(path, part.document)) {
        error = "cannot read " + path;
        return false;
    }
    part.path = path;
    const json *format = member(part.document, "format", &json::is_string);
    const json *shard = member(part.document, "shard", &json::is_object);
    // Comes before the general format test, which a plan would fail as well, so that a plan given
    // as a part gets the message that tells where it belongs.
    if (format != nullptr && format->get<std::string>() == "murn-sweep plan") {
        error = path + " is a plan, not a shard's document (give it with --plan PLAN.json, if the parts do not "
                       "carry it)";
        return false;
    }
    if (format == nullptr || format->get<std::string>() != "murn-sweep") {
        error = path + " is no murn-sweep JSON document";
        return false;
    }
    if (shard == nullptr) {
        error = path + " is a whole sweep's document, not a shard's (murn-sweep --plan PLAN.json --shard K/N --json "
                       "FILE writes one)";
        return false;
    }
    FieldReader r(path);
    std::vector<std::size_t> numbers;
    const json *runs = r.array(*shard, "runs");
    if (!r.text(*shard, "plan", part.plan_id) || !r.number(*shard, "index", part.position.index, 1u) ||
        !r.number(*shard, "count", part.position.count, 1u) || runs == nullptr ||
        !r.real(part.document, "elapsed_ms", part.elapsed_ms)) {
        error = r.error();
        return false;
    }
    for (const json &number : *runs) {
        // 0 is refused because the subtraction below would wrap round to a huge index.
        if (!number.is_number_unsigned() || number.get<std::uint64_t>() == 0) {
            error = path + ": the shard's runs are not the plan's run numbers";
            return false;
        }
        // Run 1 of the document is index 0 of the plan. A number past the plan's end is not caught
        // here but in split_problem, by the comparison with the shard's share.
        part.runs.push_back(static_cast<std::size_t>(number.get<std::uint64_t>() - 1));
    }
    return true;
}

// "shard 3/7", or "shards 2/7, 3/7 and 5/7", at most named_shards of them
// by name.
std::string shards_text(const std::vector<std::uint32_t> &indices, std::uint32_t count) {
    std::string out = indices.size() == 1 ? "shard " : "shards ";
    // With 12 missing shards, ten are joined by commas and " and 2 more" follows. The " and "
    // before the last name is used only when no shard is left over, so it cannot appear twice.
    const std::size_t named = std::min(indices.size(), named_shards);
    for (std::size_t i = 0; i < named; ++i) {
        out += (i == 0 ? "" : i + 1 == named && named == indices.size() ? " and " : ", ") +
               shard_name({indices[i], count});
    }
    if (named < indices.size()) {
        out += " and " + std::to_string(indices.size() - named) + " more";
    }
    return out;
}

// The parts are one split of the plan, each shard once, each with its share.
std::string split_problem(const std::vector<Part> &parts, const LoadedPlan &plan, const std::string &plan_source) {
    // Returns the first problem found, or an empty string. The parts must not be empty, which
    // parse sees to. The first loop settles one plan, one count and indices within it; the later
    // steps build on that.
    const Part &first = parts.front();
    for (const Part &part : parts) {
        if (part.plan_id != plan.id) {
            return part.path + " is a shard of plan " + part.plan_id + ", not of plan " + plan.id + " (" +
                   plan_source + ")";
        }
        if (part.position.count != first.position.count) {
            return part.path + " is shard " + shard_name(part.position) + ", " + first.path + " shard " +
                   shard_name(first.position) + ": the parts are not of one split";
        }
        if (part.position.index > part.position.count) {
            return part.path + " is shard " + shard_name(part.position) + ", which no split has";
        }
    }
    std::map<std::uint32_t, const Part *> given;
    for (const Part &part : parts) {
        // emplace keeps the earlier entry when the index is taken, so at->second is the part given
        // first and the message can name both files.
        const auto [at, added] = given.emplace(part.position.index, &part);
        if (!added) {
            return "shard " + shard_name(part.position) + " of plan " + plan.id + " is given twice: " + at->second->path +
                   " and " + part.path;
        }
    }
    std::vector<std::uint32_t> missing;
    for (std::uint32_t k = 1; k <= first.position.count; ++k) {
        if (given.count(k) == 0) {
            missing.push_back(k);
        }
    }
    if (!missing.empty()) {
        return shards_text(missing, first.position.count) + " of plan " + plan.id + (missing.size() == 1 ? " is" : " are") +
               " missing: a merge takes every shard of the split";
    }
    for (const Part &part : parts) {
        // The order counts as well as the numbers: read_records pairs the i-th record of a part
        // with its i-th run number. Equality with the computed share is also what bounds those
        // numbers.
        if (part.runs != shard_share(plan.sweep.plan.runs.size(), part.position)) {
            return part.path + " does not hold the runs of shard " + shard_name(part.position) + " of plan " + plan.id;
        }
    }
    return {};
}

// "0x1a2b", as the document writes an address or an offset.
bool read_hex(FieldReader &r, const json &in, const char *name, std::uint64_t &out) {
    std::string text;
    if (!r.text(in, name, text)) {
        return false;
    }
    // from_chars takes no 0x prefix, so parsing starts after two characters. The min keeps the
    // start inside texts shorter than that, such as "" or "7", which the prefix test then refuses.
    const auto [end, error] = std::from_chars(text.data() + std::min<std::size_t>(2, text.size()),
                                              text.data() + text.size(), out, 16);
    // "0x" alone has no digits, "0x12g" stops before its end, and a value over 64 bits, such as
    // 0x1 followed by sixteen zeros, sets error.
    if (!text.starts_with("0x") || text.size() == 2 || error != std::errc() || end != text.data() + text.size()) {
        return r.fail(std::string(name) + " is '" + text + "', not 0x and hexadecimal digits");
    }
    return true;
}

// Appends to frames as it goes, so a failure can leave some behind; read_place passes a local
// Place and drops it then. A missing list skips the loop and fails at the end.
bool read_frames(FieldReader &r, const json &in, std::vector<Frame> &frames) {
    const json *list = r.array(in, "frames");
    for (std::size_t i = 0; list != nullptr && i < list->size(); ++i) {
        Frame frame;
        std::optional<int> line;
        const json &entry = (*list)[i];
        if (!r.text_or_null(entry, "function", frame.function) || !r.text_or_null(entry, "file", frame.file) ||
            !r.number_or_null(entry, "line", line) || !r.text_or_null(entry, "object", frame.object) ||
            !read_hex(r, entry, "offset", frame.offset) || !read_hex(r, entry, "address", frame.address)) {
            return false;
        }
        // A frame without a line number is null in the document and 0 in the Frame.
        frame.line = line.value_or(0);
        frames.push_back(std::move(frame));
    }
    return list != nullptr;
}

// Where a crashed or hung run was, as its shard found it.
bool read_place(FieldReader &r, const json &in, std::optional<Place> &place) {
    // An explicit null means the run has no place: the optional stays empty and reading succeeds.
    // An absent field is different and goes on to the lookup below, which fails.
    if (member(in, "place", &json::is_null) != nullptr) {
        return true;
    }
    const json *found = r.object(in, "place");
    if (found == nullptr) {
        return false;
    }
    // Filled apart and moved into the caller's optional at the end, so a failure halfway does not
    // leave a partial place there.
    Place p;
    std::string signal;
    std::string sanitizer;
    if (!r.text_or_null(*found, "signal", signal) || !r.text_or_null(*found, "sanitizer", sanitizer) ||
        !read_frames(r, *found, p.frames)) {
        return false;
    }
    // Only an explicit null leaves the address unset; otherwise read_hex has to find one.
    if (member(*found, "address", &json::is_null) == nullptr) {
        std::uint64_t address = 0;
        if (!read_hex(r, *found, "address", address)) {
            return false;
        }
        p.address = address;
    }
    if (!signal.empty()) {
        p.signal = signal;
    }
    if (!sanitizer.empty()) {
        p.sanitizer = sanitizer;
    }
    place = std::move(p);
    return true;
}

// Fills the record field by field, so after a false return it may be partly overwritten and must
// not be used.
bool read_record(FieldReader &r, const json &in, RunRecord &record) {
    std::string outcome;
    std::string signal;
    if (!r.text(in, "outcome", outcome) || !r.number_or_null(in, "exit_status", record.exit_status) ||
        !r.text_or_null(in, "signal", signal) || !r.number_or_null(in, "fired", record.fired) ||
        !r.real(in, "time_ms", record.time_ms) || !r.text_or_null(in, "log", record.log) ||
        !r.number(in, "left_processes", record.left_processes) || !r.number(in, "survivors", record.survivors) ||
        !read_place(r, in, record.place)) {
        return false;
    }
    // Finds the outcome by comparing with outcome_name for each value from 0, so there is no
    // second table of names to keep in step. Reaching outcome_count means that no name matched.
    int k = 0;
    while (k < outcome_count && outcome_name(static_cast<Outcome>(k)) != outcome) {
        ++k;
    }
    if (k == outcome_count) {
        return r.fail("'" + outcome + "' is no outcome");
    }
    record.outcome = static_cast<Outcome>(k);
    if (!signal.empty()) {
        record.signal = signal;
    }
    return true;
}

// The part's runs into the plan's records, each the plan's run it says.
bool read_records(const Part &part, const Plan &plan, std::vector<RunRecord> &records, std::string &error) {
    FieldReader r(part.path);
    const json *runs = r.array(part.document, "runs");
    // One record is needed for each of the shard's run numbers, as the loop below uses one index
    // for both lists.
    if (runs == nullptr || runs->size() != part.runs.size()) {
        // The reader has an error of its own when the array was not found; if it has none, the
        // sizes differ.
        error = r.ok() ? part.path + ": its runs are not as many as its shard's" : r.error();
        return false;
    }
    for (std::size_t i = 0; i < runs->size(); ++i) {
        const json &entry = (*runs)[i];
        // part.runs[i] is used unchecked, so split_problem must have accepted the part first.
        const PlannedRun &planned = plan.runs[part.runs[i]];
        const run::CountLine &fip = plan.fips[planned.fip].fip;
        std::string module;
        std::int32_t id = 0;
        std::uint64_t occasion = 0;
        // The record goes straight into its slot, before module, id and occasion are compared with
        // the plan. That is harmless because a mismatch ends the whole merge before anything is
        // reported.
        if (!r.text(entry, "module", module) || !r.number(entry, "id", id) || !r.number(entry, "occasion", occasion) ||
            !read_record(r, entry, records[part.runs[i]])) {
            error = r.error();
            return false;
        }
        if (module != fip.module || id != fip.id || occasion != planned.occasion) {
            // Both numbers are printed from 1, as the document counts runs, not as the indices
            // used here.
            error = part.path + ": its run " + std::to_string(i + 1) + " is not the plan's run " +
                    std::to_string(part.runs[i] + 1);
            return false;
        }
    }
    return true;
}

}  // namespace

int merge_main(int argc, char **argv) {
    MergeOptions options;
    if (const int status = parse(argc, argv, options); status != 0) {
        return status < 0 ? 0 : status;
    }
    std::vector<Part> parts(options.parts.size());
    std::string error;
    // All parts are read before the plan, since the plan may have to come from the first of them.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!read_part(options.parts[i], parts[i], error)) {
            return refuse(error);
        }
    }
    LoadedPlan plan;
    std::string plan_source = options.plan_file;
    if (!options.plan_file.empty()) {
        if (!read_plan_file(options.plan_file, plan, error)) {
            return refuse(error);
        }
    } else {
        // Only the first part is asked for its plan; the others are tied to it by their plan ids
        // in split_problem.
        const json *carried = member(parts.front().document, "plan", &json::is_object);
        plan_source = parts.front().path + "'s";
        if (carried == nullptr) {
            return refuse(parts.front().path + " does not carry its plan: give it with --plan PLAN.json");
        }
        if (!read_plan(*carried, parts.front().path + "'s plan", plan, error)) {
            return refuse(error);
        }
        // Checked here because split_problem would otherwise report the first part as a shard of
        // some other plan, with that same part named as the source.
        if (plan.id != parts.front().plan_id) {
            return refuse(parts.front().path + " is a shard of plan " + parts.front().plan_id + " but carries plan " +
                          plan.id);
        }
    }
    if (const std::string problem = split_problem(parts, plan, plan_source); !problem.empty()) {
        return refuse(problem);
    }
    // Moves the sweep out of plan, so split_problem, which reads the plan's runs, has to come
    // before this.
    Sweep merged = std::move(plan.sweep);
    // Gives each planned run its slot, at the same index, before read_records writes to the slots
    // by index.
    merged.records.resize(merged.plan.runs.size());
    for (const Part &part : parts) {
        if (!read_records(part, merged.plan, merged.records, error)) {
            return refuse(error);
        }
        // The shards ran side by side: the campaign took as long as the longest.
        merged.elapsed_ms = std::max(merged.elapsed_ms, part.elapsed_ms);
        // Why frames have no function or line: the plan's machine, else the
        // first shard's that says.
        const json *unresolved = member(part.document, "frames_unresolved", &json::is_string);
        if (merged.unresolved.empty() && unresolved != nullptr) {
            merged.unresolved = unresolved->get<std::string>();
        }
    }
    // Waits for the last part, since runs with the same signature may lie in different shards.
    group_signatures(merged);
    // These four come from the merge's own command line; the other options stay as the plan's
    // sweep had them.
    merged.options.json_file = options.json_file;
    merged.options.html_file = options.html_file;
    merged.options.times = options.times;
    merged.options.every_run = options.every_run;
    if (!write_reports(merged)) {
        // A report that cannot be written gives the same status as refused input, and the sweep's
        // own status is not returned.
        return bad_input;
    }
    return sweep_status(merged);
}

}  // namespace murn::sweep
