// SPDX-License-Identifier: MIT
#include "text_report.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "command_line.hpp"
#include "notes.hpp"
#include "outcome.hpp"
#include "tools/common/shell_quote.hpp"

namespace murn::sweep {

namespace {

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
    const std::uint32_t n = left > survivors ? left : survivors;
    return "left " + processes(n) + " behind, " +
           (survivors == 0 ? std::string("killed") : std::to_string(survivors) + " still running");
}

std::string ending_text(const Ending &ending) {
    return ending.signal ? signal_name(*ending.signal)
                         : "exit " + std::to_string(ending.exit_status.value_or(ending.runner_status));
}

// Where a reproduction goes to be debugged: the tool before the program.
void write_debugging_footer(std::FILE *out, const Sweep &sweep) {
    std::fprintf(out, "\nto debug one, give murn-run the tool before the program (also valgrind, 'rr record', "
                      "'strace -f'):\n    murn-run --under 'gdb --args' --arm LINE -- PROGRAM ARG...\n");
    if (!sweep.options.json_file.empty()) {
        std::fprintf(out, "or run one of the JSON document again, %s:\n    murn-sweep --rerun %s M:ID:OCCASION --under "
                          "'gdb --args'\n",
                     sweep.setting.copy_dir.empty() ? "as it ran" : "in a fresh copy of the directory",
                     shell_quote(sweep.options.json_file).c_str());
    }
}

void write_kept_logs(std::FILE *out, const Sweep &sweep) {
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

void write_text_report(std::FILE *out, const Sweep &sweep) {
    const Plan &plan = sweep.plan;
    std::fprintf(out, "murn-sweep of %s\n", program_line(sweep.options).c_str());
    for (const std::string &note : report_notes(sweep)) {
        std::fprintf(out, "note: %s\n", note.c_str());
    }
    std::fprintf(out, "baseline: %s", ending_text(sweep.baseline).c_str());
    if (sweep.options.times) {
        std::fprintf(out, " in %.0f ms; each run's timeout %u ms", sweep.baseline.time_ms,
                     static_cast<unsigned>(sweep.timeout_ms));
    }
    std::fprintf(out, "; %zu FIP%s reached, %zu run%s", plan.fips.size(), plan.fips.size() == 1 ? "" : "s",
                 plan.runs.size(), plan.runs.size() == 1 ? "" : "s");
    const std::string baseline_left = left_text(sweep.baseline.left_processes, sweep.baseline.survivors);
    std::fprintf(out, "%s%s\n\n", baseline_left.empty() ? "" : "; ", baseline_left.c_str());

    std::size_t fip_width = 3;
    for (const SweptFip &fip : plan.fips) {
        fip_width = std::max(fip_width, run::fip_label(fip.fip).size());
    }
    const int w = static_cast<int>(fip_width);
    if (!plan.runs.empty()) {
        std::fprintf(out, "%-*s  %8s  %-11s  %-9s  %s%s\n", w, "FIP", "occasion", "outcome", "status",
                     sweep.options.times ? "    time  " : "", "description");
    }
    const std::array<std::size_t, outcome_count> totals = outcome_totals(sweep);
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

    std::fprintf(out, "\nsummary: %zu run%s:", plan.runs.size(), plan.runs.size() == 1 ? "" : "s");
    for (int o = 0; o < outcome_count; ++o) {
        std::fprintf(out, "%s %zu %s", o == 0 ? "" : ",", totals[static_cast<std::size_t>(o)],
                     std::string(outcome_name(static_cast<Outcome>(o))).c_str());
    }
    std::fprintf(out, "\n");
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

    if (totals[static_cast<int>(Outcome::crashed)] + totals[static_cast<int>(Outcome::hung)] > 0) {
        std::fprintf(out, "\nto repeat a crashed or hung run:\n");
        for (std::size_t r = 0; r < plan.runs.size(); ++r) {
            const RunRecord &record = sweep.records[r];
            if (record.outcome == Outcome::crashed || record.outcome == Outcome::hung) {
                const PlannedRun &run = plan.runs[r];
                std::fprintf(out, "  %s occasion %llu, %s %s:\n    %s\n", run::fip_label(plan.fips[run.fip].fip).c_str(),
                             static_cast<unsigned long long>(run.occasion),
                             std::string(outcome_name(record.outcome)).c_str(), status_text(record).c_str(),
                             reproduction(sweep, run).c_str());
            }
        }
        write_debugging_footer(out, sweep);
    }

    write_kept_logs(out, sweep);

    if (!plan.uncovered.empty()) {
        std::fprintf(out, "\nuncovered: declared, never reached in the baseline:\n");
        for (const run::CountLine &fip : plan.uncovered) {
            std::fprintf(out, "  %-*s  %s%s\n", w, run::fip_label(fip).c_str(), run::escape_field(fip.description).c_str(),
                         fip.condition == run::FipCondition::uninitialised ? " (module never initialised)" : "");
        }
    }
}

}  // namespace murn::sweep
