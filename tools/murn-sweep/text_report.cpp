// SPDX-License-Identifier: MIT
#include "text_report.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "command_line.hpp"
#include "notes.hpp"
#include "outcome.hpp"
#include "places.hpp"
#include "shard.hpp"
#include "tools/common/shell_quote.hpp"

namespace murn::sweep {

namespace {

// Frames a signature shows, and occasions listed per FIP.
constexpr std::size_t signature_lines = 3;
constexpr std::size_t listed_occasions = 6;

// Zero takes the plural. "crash" becomes "crashes" and "call site" becomes "call sites"; a word
// ending in "ss" is not catered for, hence processes() below.
std::string plural(std::size_t n, const std::string &word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : word.ends_with("sh") ? "es" : "s");
}

// A signal goes before an exit status, and "-" stands for a run that has neither.
std::string status_text(const RunRecord &record) {
    if (record.signal) {
        return *record.signal;
    }
    return record.exit_status ? "exit " + std::to_string(*record.exit_status) : "-";
}

std::string processes(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " process" : " processes");
}

// What a run left behind: "left 1 process behind, killed", "left 2
// processes behind, 1 still running"; empty for none.
std::string left_text(std::uint32_t left, std::uint32_t survivors) {
    if (left == 0 && survivors == 0) {
        return {};
    }
    // The larger of the two is named, so the total is never below the number said to be still
    // running.
    const std::uint32_t n = left > survivors ? left : survivors;
    return "left " + processes(n) + " behind, " +
           (survivors == 0 ? std::string("killed") : std::to_string(survivors) + " still running");
}

// A signal goes first, then the program's exit status; the runner's own status stands in when the
// program has none.
std::string ending_text(const Ending &ending) {
    return ending.signal ? signal_name(*ending.signal)
                         : "exit " + std::to_string(ending.exit_status.value_or(ending.runner_status));
}

std::size_t site_count(const Plan &plan) {
    std::size_t n = 0;
    for (const SweptFip &fip : plan.fips) {
        n += fip.sites.size();
    }
    return n;
}

// Tallies the runs by FIP and outcome, then prints one row per FIP. sweep.records must hold a
// record for each planned run, at the same index.
void write_fip_table(std::FILE *out, const Sweep &sweep, int w) {
    const Plan &plan = sweep.plan;
    std::vector<std::array<std::size_t, outcome_count>> totals(plan.fips.size());
    for (std::size_t r = 0; r < plan.runs.size(); ++r) {
        ++totals[plan.runs[r].fip][static_cast<std::size_t>(sweep.records[r].outcome)];
    }
    std::fprintf(out, "%-*s  %5s  %9s  %5s  %7s  %6s  %7s  %4s  %11s  %s\n", w, "FIP", "sites", "occasions", "runs",
                 "handled", "failed", "crashed", "hung", "not reached", "description");
    for (std::size_t f = 0; f < plan.fips.size(); ++f) {
        const SweptFip &fip = plan.fips[f];
        const auto &t = totals[f];
        // t[0] to t[4] are printed under handled, failed, crashed, hung and not reached, so these
        // columns rely on the numeric order of Outcome: a change there needs the header and this
        // row changed with it. "occasions" is how often the baseline reached the FIP, "runs" how
        // many of those are swept.
        std::fprintf(out, "%-*s  %5zu  %9llu  %5zu  %7zu  %6zu  %7zu  %4zu  %11zu  %s\n", w,
                     run::fip_label(fip.fip).c_str(), fip.sites.size(),
                     static_cast<unsigned long long>(fip.fip.reached), fip.occasions.size(), t[0], t[1], t[2], t[3],
                     t[4], run::escape_field(fip.fip.description).c_str());
    }
}

void write_run_table(std::FILE *out, const Sweep &sweep, int w) {
    const Plan &plan = sweep.plan;
    // The time heading is ten characters wide, as is "%5.0f ms  " in the rows, so the descriptions
    // line up up to 99999 ms.
    std::fprintf(out, "%-*s  %8s  %-11s  %-9s  %s%s\n", w, "FIP", "occasion", "outcome", "status",
                 sweep.options.times ? "    time  " : "", "description");
    for (std::size_t r = 0; r < plan.runs.size(); ++r) {
        const PlannedRun &run = plan.runs[r];
        const RunRecord &record = sweep.records[r];
        const run::CountLine &fip = plan.fips[run.fip].fip;
        std::fprintf(out, "%-*s  %8llu  %-11s  %-9s  ", w, run::fip_label(fip).c_str(),
                     static_cast<unsigned long long>(run.occasion), std::string(outcome_name(record.outcome)).c_str(),
                     status_text(record).c_str());
        if (sweep.options.times) {
            std::fprintf(out, "%5.0f ms  ", record.time_ms);
        }
        const std::string left = left_text(record.left_processes, record.survivors);
        std::fprintf(out, "%s%s%s%s\n", run::escape_field(fip.description).c_str(), left.empty() ? "" : " (",
                     left.c_str(), left.empty() ? "" : ")");
    }
}

// "sweepmod:3 occasions 2, 5 (and 3 more); sweepmod:4 occasion 1"
std::string occasions_text(const Sweep &sweep, const Signature &signature) {
    // Keyed by the FIP's index, so the FIPs come out in the plan's order, while the occasions of
    // each keep the order of the signature's runs.
    std::map<std::size_t, std::vector<std::uint64_t>> by_fip;
    for (const std::size_t r : signature.runs) {
        by_fip[sweep.plan.runs[r].fip].push_back(sweep.plan.runs[r].occasion);
    }
    std::string out;
    for (const auto &[f, occasions] : by_fip) {
        out += (out.empty() ? "" : "; ") + run::fip_label(sweep.plan.fips[f].fip) +
               (occasions.size() == 1 ? " occasion " : " occasions ");
        for (std::size_t i = 0; i < occasions.size() && i < listed_occasions; ++i) {
            out += (i == 0 ? "" : ", ") + std::to_string(occasions[i]);
        }
        // With 8 occasions the first 6 are listed, followed by "(and 2 more)".
        if (occasions.size() > listed_occasions) {
            out += " (and " + std::to_string(occasions.size() - listed_occasions) + " more)";
        }
    }
    return out;
}

// Prints a heading with the number of distinct crashes and hangs, then for each signature its
// status, occasions, innermost frames and a command that repeats it. Nothing is printed when no
// run crashed or hung.
void write_signatures(std::FILE *out, const Sweep &sweep, const std::array<std::size_t, outcome_count> &totals) {
    const std::size_t crashes = totals[static_cast<int>(Outcome::crashed)];
    const std::size_t hangs = totals[static_cast<int>(Outcome::hung)];
    if (crashes + hangs == 0) {
        return;
    }
    std::size_t crash_signatures = 0;
    for (const Signature &signature : sweep.signatures) {
        crash_signatures += signature.outcome == Outcome::crashed ? 1 : 0;
    }
    std::fprintf(out, "\n%s and %s, each where the program was, and a run that repeats it:\n",
                 plural(crash_signatures, "crash").c_str(),
                 plural(sweep.signatures.size() - crash_signatures, "hang").c_str());
    for (std::size_t s = 0; s < sweep.signatures.size(); ++s) {
        const Signature &signature = sweep.signatures[s];
        // There is a first run in each signature, since group_signatures() adds one as soon as it
        // makes the signature.
        const RunRecord &first = sweep.records[signature.runs.front()];
        std::string status = signature.outcome == Outcome::hung ? "hung" : "crashed " + signature.status;
        // The address is the first run's. It is no part of the signature's key, so other runs in
        // the group may have faulted elsewhere.
        if (first.place && first.place->address && first.place->signal) {
            // The longest text is 14 characters, 16 hexadecimal digits and the final null, 31 in
            // all.
            char address[40];
            std::snprintf(address, sizeof address, " at address 0x%llx",
                          static_cast<unsigned long long>(*first.place->address));
            status += address;
        }
        std::fprintf(out, "#%zu %s, %s: %s\n", s + 1, status.c_str(), plural(signature.runs.size(), "run").c_str(),
                     occasions_text(sweep, signature).c_str());
        for (std::size_t i = 0; i < signature.frames.size() && i < signature_lines; ++i) {
            std::fprintf(out, "     %s\n", frame_text(signature.frames[i]).c_str());
        }
        if (signature.frames.empty()) {
            // This test looks at all the frames kept, not just the ones printed.
            // signature_frames() starts at the program's first frame when there is one, so the
            // second remark appears only where it fell back to the innermost frames.
            std::fprintf(out, "     (no backtrace: the program left no record of its frames)\n");
        } else if (std::none_of(signature.frames.begin(), signature.frames.end(), program_frame)) {
            std::fprintf(out, "     (no frame of the program's: the unwinder stopped before it)\n");
        }
        // The same run the address above came from, so the command repeats the crash or hang as
        // described.
        std::fprintf(out, "   %s\n", reproduction(sweep, sweep.plan.runs[signature.runs.front()]).c_str());
    }
}

void write_sampled(std::FILE *out, const Sweep &sweep) {
    std::vector<const SweptFip *> sampled;
    for (const SweptFip &fip : sweep.plan.fips) {
        // Fewer planned occasions than the baseline reached means that some were left out. Such
        // FIPs are gathered first, so that the warning's heading appears only when there is
        // something to list.
        if (fip.occasions.size() < fip.fip.reached) {
            sampled.push_back(&fip);
        }
    }
    if (sampled.empty()) {
        return;
    }
    std::fprintf(out, "\nwarning: occasions sampled, not every one run (--max-occasions %u per call site):\n",
                 static_cast<unsigned>(sweep.options.max_occasions));
    for (const SweptFip *fip : sampled) {
        std::fprintf(out, "  %s ran %zu of %llu occasions, the first of each of its %s\n",
                     run::fip_label(fip->fip).c_str(), fip->occasions.size(),
                     static_cast<unsigned long long>(fip->fip.reached), plural(fip->sites.size(), "call site").c_str());
    }
}

// Where a reproduction goes to be debugged: the tool before the program.
void write_debugging_footer(std::FILE *out, const Sweep &sweep) {
    std::fprintf(out, "\nto debug one, give murn-run the tool before the program (also valgrind, 'rr record', "
                      "'strace -f'):\n    murn-run --under 'gdb --args' --arm LINE -- PROGRAM ARG...\n");
    // A rerun reads the sweep from its JSON document, so this is offered only when one was asked
    // for. The file name is quoted for the shell, as the line is meant to be pasted.
    if (!sweep.options.json_file.empty()) {
        std::fprintf(out, "or run one of the JSON document again, %s:\n    murn-sweep --rerun %s M:ID:OCCASION --under "
                          "'gdb --args'\n",
                     sweep.setting.copy_dir.empty() ? "as it ran" : "in a fresh copy of the directory",
                     shell_quote(sweep.options.json_file).c_str());
    }
}

void write_kept_logs(std::FILE *out, const Sweep &sweep) {
    // Looked up beforehand, so that the heading is not printed above an empty list.
    const bool any = !sweep.baseline_log.empty() ||
                     std::any_of(sweep.records.begin(), sweep.records.end(),
                                 [](const RunRecord &record) { return !record.log.empty(); });
    if (!any) {
        return;
    }
    std::fprintf(out, "\ndebug logs kept (--keep-logs %s):\n",
                 sweep.options.keep_logs == KeptLogs::all ? "all" : "failed");
    if (!sweep.baseline_log.empty()) {
        std::fprintf(out, "  baseline: %s\n", sweep.baseline_log.c_str());
    }
    // The record at r belongs to the run at r; the run gives the FIP and occasion, the record the
    // outcome and the log.
    for (std::size_t r = 0; r < sweep.plan.runs.size(); ++r) {
        const RunRecord &record = sweep.records[r];
        if (!record.log.empty()) {
            const PlannedRun &run = sweep.plan.runs[r];
            std::fprintf(out, "  %s occasion %llu, %s: %s\n", run::fip_label(sweep.plan.fips[run.fip].fip).c_str(),
                         static_cast<unsigned long long>(run.occasion),
                         std::string(outcome_name(record.outcome)).c_str(), record.log.c_str());
        }
    }
}

}  // namespace

// Writes the sweep as it stands and changes nothing in it. Signatures must have been grouped
// before, and sweep.records must match plan.runs one for one, as the tables index both with the
// same number.
void write_text_report(std::FILE *out, const Sweep &sweep) {
    const Plan &plan = sweep.plan;
    std::fprintf(out, "murn-sweep of %s\n", program_line(sweep.options).c_str());
    if (sweep.shard) {
        std::fprintf(out, "shard %s of plan %s\n", shard_name(sweep.shard->position).c_str(), sweep.shard->plan_id.c_str());
    }
    for (const std::string &note : report_notes(sweep)) {
        std::fprintf(out, "note: %s\n", note.c_str());
    }
    // The baseline's line is put together from several calls; its line break comes only with the
    // processes it left behind, below.
    std::fprintf(out, "baseline: %s", ending_text(sweep.baseline).c_str());
    if (sweep.options.times) {
        std::fprintf(out, " in %.0f ms; each run's timeout %u ms", sweep.baseline.time_ms,
                     static_cast<unsigned>(sweep.timeout_ms));
    }
    std::fprintf(out, "; %s reached at %s, %s", plural(plan.fips.size(), "FIP").c_str(),
                 plural(site_count(plan), "call site").c_str(), plural(plan.runs.size(), "run").c_str());
    const std::string baseline_left = left_text(sweep.baseline.left_processes, sweep.baseline.survivors);
    std::fprintf(out, "%s%s\n\n", baseline_left.empty() ? "" : "; ", baseline_left.c_str());

    // 3 is the width of the heading "FIP", the least the column can have. A label such as
    // "sweepmod:3" widens it to 10, and the tables and the uncovered list all use the result.
    std::size_t fip_width = 3;
    for (const SweptFip &fip : plan.fips) {
        fip_width = std::max(fip_width, run::fip_label(fip.fip).size());
    }
    const int w = static_cast<int>(fip_width);
    if (!plan.fips.empty()) {
        write_fip_table(out, sweep, w);
    }
    if (sweep.options.every_run && !plan.runs.empty()) {
        std::fprintf(out, "\n");
        write_run_table(out, sweep, w);
    }

    const std::array<std::size_t, outcome_count> totals = outcome_totals(sweep);
    std::fprintf(out, "%ssummary: %s:", plan.fips.empty() ? "" : "\n", plural(plan.runs.size(), "run").c_str());
    // Outcomes with no runs are printed too, so the summary has the same shape for any sweep. The
    // cast relies on the values of Outcome running from 0 to outcome_count - 1.
    for (int o = 0; o < outcome_count; ++o) {
        std::fprintf(out, "%s %zu %s", o == 0 ? "" : ",", totals[static_cast<std::size_t>(o)],
                     std::string(outcome_name(static_cast<Outcome>(o))).c_str());
    }
    std::fprintf(out, "\n");
    // Added up over the records: 2 processes left by one run and 1 by another, 1 of them alive,
    // give "left behind: 3 processes by 2 runs, 1 still running".
    std::size_t leaving_runs = 0;
    std::uint64_t left = 0, survivors = 0;
    for (const RunRecord &record : sweep.records) {
        leaving_runs += record.left_processes > 0 ? 1 : 0;
        left += record.left_processes;
        survivors += record.survivors;
    }
    if (leaving_runs > 0) {
        std::fprintf(out, "left behind: %s by %zu run%s, %s\n", processes(left).c_str(), leaving_runs,
                     leaving_runs == 1 ? "" : "s",
                     survivors == 0 ? "all killed" : (std::to_string(survivors) + " still running").c_str());
    }
    write_sampled(out, sweep);
    if (!sweep.shallow_sites.empty()) {
        std::fprintf(out, "\nwarning: %s\n", sweep.shallow_sites.c_str());
    }
    write_signatures(out, sweep, totals);
    // Why frames lack names matters only where signatures have been printed, so the reason is held
    // back otherwise.
    if (!sweep.signatures.empty() && !sweep.unresolved.empty()) {
        std::fprintf(out, "(frames unresolved: %s)\n", sweep.unresolved.c_str());
    }
    if (!sweep.signatures.empty()) {
        write_debugging_footer(out, sweep);
    }
    write_kept_logs(out, sweep);

    // These FIPs have no runs and so no row in the tables above; without this list the report
    // would not show that they went untested.
    if (!plan.uncovered.empty()) {
        std::fprintf(out, "\nuncovered: declared, never reached in the baseline:\n");
        for (const run::CountLine &fip : plan.uncovered) {
            std::fprintf(out, "  %-*s  %s%s\n", w, run::fip_label(fip).c_str(), run::escape_field(fip.description).c_str(),
                         fip.condition == run::FipCondition::uninitialised ? " (module never initialised)" : "");
        }
    }
}

}  // namespace murn::sweep
