// SPDX-License-Identifier: MIT
#include "plan_file.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "command_line.hpp"
#include "json_fields.hpp"
#include "json_report.hpp"
#include "sha256.hpp"

namespace murn::sweep {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Writes a sweep's plan as JSON and reads one back if its parts agree with each other.
// plan_document builds the members in a fixed order, has identity_of hash them, and gives them to
// layout for the text. In the other direction read_plan_file parses the file and read_plan checks
// format, version and identity before it looks at the rest. The options, the baseline, the FIPs
// and the runs are then read in that order, because the runs are checked against the options and
// FIPs already loaded. One FieldReader goes through all these helpers and carries the error of the
// one that failed back to read_plan.
constexpr const char plan_format[] = "murn-sweep plan";
// Compared for equality, so older and newer plans are refused alike.
constexpr int plan_version = 1;
// Another length would make every plan already written fail its identity check, since the whole id
// is compared.
constexpr std::size_t id_digits = 16;
// Indexed by the numeric value of KeptLogs, so both have to keep the same order. The null entry is
// written as a JSON null, which read_options takes as KeptLogs::none.
const char *const kept_names[] = {nullptr, "failed", "all"};
// Used both ways: fip_json indexes it by the value of the condition, and read_fip turns the
// position of a found name back into that value. The order must therefore match FipCondition's.
const char *const condition_names[] = {"armed", "disarmed", "uninitialised"};

// Empty and absent are one and the same in a plan: both are written as null.
ordered_json text_or_null(const std::string &text) {
    return text.empty() ? ordered_json() : ordered_json(text);
}

ordered_json fip_json(const run::CountLine &fip) {
    return {{"module", fip.module},
            {"id", fip.id},
            {"name", text_or_null(fip.name)},
            {"description", fip.description},
            {"condition", condition_names[static_cast<int>(fip.condition)]},
            {"action", fip.fixed_action ? "fixed" : "free"},
            {"hits", fip.hits},
            {"reached", fip.reached},
            {"fired", fip.fired}};
}

// A line of 0 or less means that none is known and is written as null; read_frame makes it 0
// again.
ordered_json frame_json(const Frame &frame) {
    return {{"address", frame.address},
            {"object", text_or_null(frame.object)},
            {"offset", frame.offset},
            {"function", text_or_null(frame.function)},
            {"file", text_or_null(frame.file)},
            {"line", frame.line > 0 ? ordered_json(frame.line) : ordered_json()}};
}

ordered_json site_json(const Site &site) {
    ordered_json frames = ordered_json::array();
    for (const Frame &frame : site.frames) {
        frames.push_back(frame_json(frame));
    }
    ordered_json ranges = ordered_json::array();
    for (const auto &[first, count] : site.ranges) {
        // Two numbers in braces become a JSON array here; an object would need pairs that begin
        // with a string.
        ranges.push_back({first, count});
    }
    return {{"taken", site.taken}, {"occasions", site.occasions}, {"ranges", ranges}, {"frames", frames}};
}

// The identity of a document: of its canonical text (keys sorted, no
// blanks), its "id" left out. Texts that are not UTF-8 (a description)
// count as the replacement character the document holds for them.
std::string identity_of(json content) {
    // The parameter is a copy, so the caller's document keeps its id. Because the id is taken out,
    // the hash is the same before the id is filled in and after the file is read back. Spacing and
    // the order of members in the file do not affect it either, as the type json sorts its keys.
    content.erase("id");
    return sha256_hex(content.dump(-1, ' ', false, json::error_handler_t::replace)).substr(0, id_digits);
}

// One member a line, and one FIP or run a line, so that the file reads
// and compares as lines.
std::string layout(const ordered_json &plan) {
    const auto text = [](const ordered_json &value) {
        return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    };
    std::string out = "{";
    for (auto member = plan.begin(); member != plan.end(); ++member) {
        out += std::string(member == plan.begin() ? "\n" : ",\n") + "  " + text(member.key()) + ": ";
        // Only a non-empty array whose first element is an object is spread over lines, as with
        // the FIPs and the runs. Arrays of plain values, such as the order, stay on one line. The
        // test for empty must precede front(), which needs an element.
        if (!member->is_array() || member->empty() || !member->front().is_object()) {
            out += text(*member);
            continue;
        }
        for (std::size_t i = 0; i < member->size(); ++i) {
            out += (i == 0 ? "[\n    " : ",\n    ") + text((*member)[i]);
        }
        out += "\n  ]";
    }
    return out + "\n}\n";
}

bool read_fip(FieldReader &r, const json &in, run::CountLine &fip) {
    std::string condition;
    std::string action;
    if (!r.text(in, "module", fip.module) || !r.number(in, "id", fip.id, 1) || !r.text_or_null(in, "name", fip.name) ||
        !r.text(in, "description", fip.description) || !r.text(in, "condition", condition) ||
        !r.text(in, "action", action) || !r.number(in, "hits", fip.hits) || !r.number(in, "reached", fip.reached) ||
        !r.number(in, "fired", fip.fired)) {
        return false;
    }
    // A position at the end means an unknown word, and must be refused before the cast below makes
    // a condition of it.
    const auto known = std::find(std::begin(condition_names), std::end(condition_names), condition);
    if (known == std::end(condition_names) || (action != "fixed" && action != "free")) {
        return r.fail("FIP " + fip.module + ":" + std::to_string(fip.id) + " has no condition or action murn-run counts");
    }
    fip.condition = static_cast<run::FipCondition>(known - std::begin(condition_names));
    fip.fixed_action = action == "fixed";
    return true;
}

bool read_frame(FieldReader &r, const json &in, Frame &frame) {
    std::optional<int> line;
    if (!r.number(in, "address", frame.address) || !r.text_or_null(in, "object", frame.object) ||
        !r.number(in, "offset", frame.offset) || !r.text_or_null(in, "function", frame.function) ||
        !r.text_or_null(in, "file", frame.file) || !r.number_or_null(in, "line", line)) {
        return false;
    }
    frame.line = line.value_or(0);
    return true;
}

// A FIP's sites, whose ranges are its occasions 1 to `reached`, each once.
bool read_sites(FieldReader &r, const json &in, const run::CountLine &fip, std::vector<Site> &sites) {
    const json *list = r.array(in, "sites");
    if (list == nullptr) {
        return false;
    }
    // Ranges of all the sites together, since whether they cover the FIP's occasions without gap
    // or overlap cannot be told from one site.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> all;
    for (const json &entry : *list) {
        Site site;
        const json *ranges = r.array(entry, "ranges");
        const json *frames = r.array(entry, "frames");
        if (!r.flag(entry, "taken", site.taken) || !r.number(entry, "occasions", site.occasions) || ranges == nullptr ||
            frames == nullptr) {
            return false;
        }
        std::uint64_t counted = 0;
        for (const json &range : *ranges) {
            // The size is tested before the elements are indexed. The test for unsigned numbers
            // refuses negative and fractional ones, and zero is refused because occasions start at
            // 1 and a range holds at least one.
            if (!range.is_array() || range.size() != 2 || !range[0].is_number_unsigned() ||
                !range[1].is_number_unsigned() || range[0].get<std::uint64_t>() == 0 || range[1].get<std::uint64_t>() == 0) {
                return r.fail("a site of FIP " + run::fip_label(fip) + " has a range that is no [first, count]");
            }
            site.ranges.emplace_back(range[0].get<std::uint64_t>(), range[1].get<std::uint64_t>());
            counted += site.ranges.back().second;
        }
        for (const json &entry_frame : *frames) {
            Frame frame;
            if (!read_frame(r, entry_frame, frame)) {
                return false;
            }
            site.frames.push_back(std::move(frame));
        }
        if (site.ranges.empty() || counted != site.occasions) {
            return r.fail("a site of FIP " + run::fip_label(fip) + " has occasions its ranges do not hold");
        }
        all.insert(all.end(), site.ranges.begin(), site.ranges.end());
        sites.push_back(std::move(site));
    }
    // Once sorted, each range has to start where the one before ended. For 6 occasions, [1, 3],
    // [4, 2], [6, 1] move `next` from 1 to 4, 6 and 7, one past the last.
    std::sort(all.begin(), all.end());
    std::uint64_t next = 1;
    for (const auto &[first, count] : all) {
        // Ranges accepted so far never go past `reached`, so the subtraction cannot wrap.
        // Comparing the count with what is left, and not a sum with `reached`, keeps a huge count
        // from overflowing.
        if (first != next || count > fip.reached - (next - 1)) {
            return r.fail("the sites of FIP " + run::fip_label(fip) + " do not hold its occasions 1 to " +
                          std::to_string(fip.reached) + " once each");
        }
        next += count;
    }
    // This catches ranges that stop early. A FIP with an empty list of sites passes, whatever its
    // count.
    if (!sites.empty() && next != fip.reached + 1) {
        return r.fail("the sites of FIP " + run::fip_label(fip) + " do not hold its occasions 1 to " +
                      std::to_string(fip.reached) + " once each");
    }
    return true;
}

bool read_options(FieldReader &r, const json &in, Options &o, std::string &copy_dir) {
    const json *options = r.object(in, "options");
    if (options == nullptr) {
        return false;
    }
    std::string kept;
    const json *fips = r.array(*options, "fips");
    if (!r.text(*options, "action", o.action) || !r.text(*options, "arming", o.arming) || fips == nullptr ||
        !r.words(*options, "modules", o.modules) || !r.number(*options, "max_occasions", o.max_occasions, 1u) ||
        !r.number(*options, "site_depth", o.site_depth) ||
        !r.number(*options, "signature_frames", o.signature_frames, 1u) ||
        !r.number(*options, "seed", o.seed) || !r.number_or_null(*options, "timeout_ms", o.timeout_ms) ||
        !r.number(*options, "baseline_timeout_ms", o.baseline_timeout_ms, 1u) ||
        !r.number(*options, "jobs", o.jobs, 1u) || !r.text_or_null(*options, "copy_dir", copy_dir) ||
        !r.text_or_null(*options, "libc", o.libc) || !r.text_or_null(*options, "keep_logs", kept)) {
        return false;
    }
    // plan_document writes either the id or the name of a choice and null for the other. A null id
    // becomes 0, which does no harm to the match, as a choice with a name is matched by that name.
    for (const json &choice : *fips) {
        FipChoice c;
        std::optional<std::int32_t> id;
        if (!r.text(choice, "module", c.module) || !r.number_or_null(choice, "id", id) ||
            !r.text_or_null(choice, "name", c.name)) {
            return false;
        }
        c.id = id.value_or(0);
        o.fips.push_back(std::move(c));
    }
    // An empty text is what a null leaves here, the form in which plan_document writes that no
    // logs are kept.
    if (kept.empty()) {
        o.keep_logs = KeptLogs::none;
    } else if (kept == "failed" || kept == "all") {
        o.keep_logs = kept == "all" ? KeptLogs::all : KeptLogs::failed;
    } else {
        return r.fail("keep_logs is '" + kept + "', not failed, all or null");
    }
    return true;
}

bool read_baseline(FieldReader &r, const json &in, Sweep &sweep) {
    const json *baseline = r.object(in, "baseline");
    if (baseline == nullptr) {
        return false;
    }
    Ending &b = sweep.baseline;
    if (!r.number_or_null(*baseline, "exit_status", b.exit_status) || !r.real(*baseline, "time_ms", b.time_ms) ||
        !r.number(*baseline, "output_bytes", b.output_bytes) || !r.text_or_null(*baseline, "log", sweep.baseline_log) ||
        !r.number(*baseline, "left_processes", b.left_processes) || !r.number(*baseline, "survivors", b.survivors)) {
        return false;
    }
    // The file holds neither flag. They are set here because a plan is made from a baseline that
    // ended and was counted. The counts themselves do not return to the baseline: they come back
    // as the plan's swept and uncovered FIPs.
    b.program_ended = true;
    b.counted = true;
    return true;
}

bool read_fips(FieldReader &r, const json &in, Plan &plan) {
    const json *fips = r.array(in, "fips");
    const json *uncovered = r.array(in, "uncovered");
    if (fips == nullptr || uncovered == nullptr) {
        return false;
    }
    for (const json &entry : *fips) {
        SweptFip swept;
        const json *occasions = r.array(entry, "occasions");
        // read_fip has to come first, since read_sites checks the ranges against the count it
        // reads and names the FIP in its errors.
        if (!read_fip(r, entry, swept.fip) || occasions == nullptr || !read_sites(r, entry, swept.fip, swept.sites)) {
            return false;
        }
        for (const json &occasion : *occasions) {
            // Starting from 0 makes the first occasion at least 1, and the strict comparison
            // refuses duplicates. read_runs relies on this order for its binary search.
            const std::uint64_t previous = swept.occasions.empty() ? 0 : swept.occasions.back();
            if (!occasion.is_number_unsigned() || occasion.get<std::uint64_t>() <= previous ||
                occasion.get<std::uint64_t>() > swept.fip.reached) {
                return r.fail("the occasions of FIP " + run::fip_label(swept.fip) + " are not ascending from 1 to " +
                              std::to_string(swept.fip.reached));
            }
            swept.occasions.push_back(occasion.get<std::uint64_t>());
        }
        plan.fips.push_back(std::move(swept));
    }
    for (const json &entry : *uncovered) {
        run::CountLine fip;
        if (!read_fip(r, entry, fip)) {
            return false;
        }
        plan.uncovered.push_back(std::move(fip));
    }
    return true;
}

// Each run is one of its FIP's occasions, armed as the FIP and the options
// give it.
bool read_runs(FieldReader &r, const json &in, const Options &options, Plan &plan) {
    const json *runs = r.array(in, "runs");
    if (runs == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < runs->size(); ++i) {
        const json &entry = (*runs)[i];
        PlannedRun run;
        std::string module;
        std::int32_t id = 0;
        std::string arm;
        if (!r.number(entry, "fip", run.fip) || !r.text(entry, "module", module) || !r.number(entry, "id", id) ||
            !r.number(entry, "occasion", run.occasion, std::uint64_t{1}) || !r.text(entry, "arm", arm) ||
            !r.number_or_null(entry, "site", run.site)) {
            return false;
        }
        const std::string which = "run " + std::to_string(i + 1);
        // The index is checked against the size before it is used. Module and id repeat what the
        // index already says, so a run that points to the wrong FIP is noticed.
        if (run.fip >= plan.fips.size() || plan.fips[run.fip].fip.module != module || plan.fips[run.fip].fip.id != id) {
            return r.fail(which + " names no FIP of the plan's");
        }
        const SweptFip &fip = plan.fips[run.fip];
        // The arming text is worked out again from the FIP, the options and the occasion, and must
        // equal the one in the file. This is why the options have to be loaded before the runs. A
        // run may have no site, but one that is given must exist.
        if (!std::binary_search(fip.occasions.begin(), fip.occasions.end(), run.occasion) ||
            arm != arming_line(fip, options, run.occasion) || (run.site && *run.site >= fip.sites.size())) {
            return r.fail(which + " is not an occasion of its FIP, armed as the plan's options arm it");
        }
        plan.runs.push_back(run);
    }
    // The order the runs start in: each of them once.
    const json *order = r.array(in, "order");
    // One mark for each run, to find an index that comes twice.
    std::vector<bool> seen(plan.runs.size());
    for (std::size_t i = 0; order != nullptr && i < order->size(); ++i) {
        const json &index = (*order)[i];
        // The conditions depend on their order: the value must be an unsigned number before it is
        // read as one, and within range before it indexes `seen`.
        if (!index.is_number_unsigned() || index.get<std::uint64_t>() >= plan.runs.size() ||
            seen[index.get<std::size_t>()]) {
            return r.fail("order is not each run's index once");
        }
        seen[index.get<std::size_t>()] = true;
        plan.order.push_back(index.get<std::size_t>());
    }
    // With no index twice and none out of range, an equal size means that every run is there. For
    // three runs, [2, 0, 1] passes, [0, 0, 1] fails in the loop and [0, 1] fails here.
    if (order != nullptr && plan.order.size() != plan.runs.size()) {
        return r.fail("order is not each run's index once");
    }
    return order != nullptr;
}

}  // namespace

bool plan_document(const Sweep &sweep, std::string &document, std::string &id, std::string &error) {
    const Options &o = sweep.options;
    // Other texts, such as a description, may have bad bytes replaced when the document is dumped.
    // These would then name another action or directory than the one the sweep was given, so they
    // are refused.
    for (const std::string &text : {o.action, sweep.setting.copy_dir}) {
        if (!is_utf8(text)) {
            error = "a plan holds texts only, and '" + text + "' is not UTF-8";
            return false;
        }
    }
    // One index serves both lists, so the command needs at least as many words as the program.
    // read_plan makes sure of that for a loaded plan by asking for equal sizes.
    for (std::size_t i = 0; i < o.program.size(); ++i) {
        if (!is_utf8(o.program[i]) || !is_utf8(sweep.setting.program[i])) {
            error = "a plan holds texts only, and the program's word " + std::to_string(i) + " is not UTF-8";
            return false;
        }
    }
    ordered_json choices = ordered_json::array();
    for (const FipChoice &choice : o.fips) {
        choices.push_back({{"module", choice.module},
                           {"id", choice.name.empty() ? ordered_json(choice.id) : ordered_json()},
                           {"name", text_or_null(choice.name)}});
    }
    const char *kept = kept_names[static_cast<int>(o.keep_logs)];
    // The null id holds the member's place near the top, since ordered_json keeps the order of
    // insertion; the value is put in once the rest has been hashed.
    ordered_json plan = {
        {"format", plan_format},
        {"version", plan_version},
        {"id", nullptr},
        {"program", o.program},
        {"command", sweep.setting.program},
        {"options",
         {{"action", o.action},
          {"arming", o.arming},
          {"fips", choices},
          {"modules", o.modules},
          {"max_occasions", o.max_occasions},
          {"site_depth", o.site_depth},
          {"signature_frames", o.signature_frames},
          {"seed", o.seed},
          {"timeout_ms", o.timeout_ms ? ordered_json(*o.timeout_ms) : ordered_json()},
          {"baseline_timeout_ms", o.baseline_timeout_ms},
          {"jobs", o.jobs},
          {"copy_dir", text_or_null(sweep.setting.copy_dir)},
          {"libc", text_or_null(o.libc)},
          {"keep_logs", kept != nullptr ? ordered_json(kept) : ordered_json()}}},
        {"timeout_ms", sweep.timeout_ms},
        {"baseline",
         {{"exit_status", sweep.baseline.exit_status ? ordered_json(*sweep.baseline.exit_status) : ordered_json()},
          {"time_ms", sweep.baseline.time_ms},
          {"output_bytes", sweep.baseline.output_bytes},
          {"log", text_or_null(sweep.baseline_log)},
          {"left_processes", sweep.baseline.left_processes},
          {"survivors", sweep.baseline.survivors}}},
        {"fips", ordered_json::array()},
        {"uncovered", ordered_json::array()},
        {"runs", ordered_json::array()},
        {"order", sweep.plan.order},
        {"frames_unresolved", text_or_null(sweep.unresolved)},
        {"sites_unknown", text_or_null(sweep.shallow_sites)},
    };
    for (const SweptFip &fip : sweep.plan.fips) {
        // The entry starts with the same members as an uncovered FIP's, so read_fip serves both
        // lists; the occasions and sites are added for swept ones alone.
        ordered_json entry = fip_json(fip.fip);
        entry["occasions"] = fip.occasions;
        entry["sites"] = ordered_json::array();
        for (const Site &site : fip.sites) {
            entry["sites"].push_back(site_json(site));
        }
        plan["fips"].push_back(std::move(entry));
    }
    for (const run::CountLine &fip : sweep.plan.uncovered) {
        plan["uncovered"].push_back(fip_json(fip));
    }
    for (const PlannedRun &run : sweep.plan.runs) {
        const SweptFip &fip = sweep.plan.fips[run.fip];
        // On reading, the module, the id and the arming text are compared with the plan's FIP and
        // options; the name is not read back.
        plan["runs"].push_back({{"fip", run.fip},
                                {"module", fip.fip.module},
                                {"id", fip.fip.id},
                                {"name", text_or_null(fip.fip.name)},
                                {"occasion", run.occasion},
                                {"site", run.site ? ordered_json(*run.site) : ordered_json()},
                                {"arm", arming_line(fip, o, run.occasion)}});
    }
    // Going through text makes the hash cover what a reader will parse, with bad bytes already
    // replaced and the keys sorted. Hashing the ordered form would tie the identity to the order
    // in which the members are written above.
    id = identity_of(json::parse(plan.dump(-1, ' ', false, ordered_json::error_handler_t::replace)));
    plan["id"] = id;
    document = layout(plan);
    return true;
}

bool read_plan(const json &document, const std::string &where, LoadedPlan &loaded, std::string &error) {
    FieldReader r(where);
    std::string format;
    int version = 0;
    // The test for an object comes first, so that a JSON file holding a list or a number gets this
    // message too.
    if (!document.is_object() || !r.text(document, "format", format) || format != plan_format) {
        error = where + " is no murn-sweep plan (murn-sweep --plan-out FILE writes one)";
        return false;
    }
    // The version is judged before the identity and the other members, which another version may
    // hold in a different form.
    if (!r.number(document, "version", version) || version != plan_version) {
        error = where + " is a plan of format version " + (r.ok() ? std::to_string(version) : "unknown") +
                "; this murn-sweep reads version " + std::to_string(plan_version);
        return false;
    }
    if (!r.text(document, "id", loaded.id)) {
        error = r.error();
        return false;
    }
    // Checked ahead of the remaining fields, so that an edited plan is reported as changed and not
    // by whichever field the edit happens to upset.
    if (identity_of(document) != loaded.id) {
        error = where + " was changed after murn-sweep wrote it: its content is not that of plan " + loaded.id;
        return false;
    }
    Sweep &sweep = loaded.sweep;
    // The chain stops at the first failure, which leaves `loaded` partly filled; its content
    // counts only when the function returns true.
    if (!r.words(document, "program", sweep.options.program) || !r.words(document, "command", sweep.setting.program) ||
        !read_options(r, document, sweep.options, sweep.setting.copy_dir) ||
        !r.number(document, "timeout_ms", sweep.timeout_ms, 1u) || !read_baseline(r, document, sweep) ||
        !read_fips(r, document, sweep.plan) || !read_runs(r, document, sweep.options, sweep.plan) ||
        !r.text_or_null(document, "frames_unresolved", sweep.unresolved) ||
        !r.text_or_null(document, "sites_unknown", sweep.shallow_sites)) {
        error = r.error();
        return false;
    }
    if (sweep.options.program.empty() || sweep.options.program.size() != sweep.setting.program.size()) {
        error = where + ": the program and the command are not the same words";
        return false;
    }
    // The file has a single directory, the setting's, so the options take theirs from it.
    sweep.options.copy_dir = sweep.setting.copy_dir;
    // The id stays in this copy, so read_plan can check it again when the copy is passed to it.
    loaded.document = document.dump(-1, ' ', false, json::error_handler_t::replace);
    return true;
}

bool read_plan_file(const std::string &path, LoadedPlan &plan, std::string &error) {
    json document;
    // A false result stands for a file that could not be read. Text that is not JSON shows as a
    // discarded value instead, and is told apart below.
    if (!read_json_file(path, document)) {
        error = "cannot read the plan " + path;
        return false;
    }
    if (document.is_discarded()) {
        error = path + " is no murn-sweep plan: it is not JSON";
        return false;
    }
    return read_plan(document, path, plan, error);
}

}  // namespace murn::sweep
