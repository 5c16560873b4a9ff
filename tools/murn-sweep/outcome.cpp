// SPDX-License-Identifier: MIT
#include "outcome.hpp"

#include <cstring>

namespace murn::sweep {

// Judges how a run ended against the baseline, and counts and names the results. A timeout
// outranks a signal, a signal outranks a sanitizer report, and only a run with none of these is
// judged by its fired count and exit status.
RunRecord classify(const Ending &run, const Ending &baseline, const std::string &module, std::int32_t id) {
    RunRecord record;
    record.time_ms = run.time_ms;
    record.left_processes = run.left_processes;
    record.survivors = run.survivors;
    for (const run::CountLine &count : run.counts) {
        if (count.module == module && count.id == id) {
            record.fired = count.fired;
        }
    }
    if (run.timed_out) {
        record.outcome = Outcome::hung;
        record.signal = "SIGKILL";
        // Drops a count found above, so a hung run is recorded without one.
        record.fired.reset();
    } else if (run.signal) {
        record.outcome = Outcome::crashed;
        record.signal = signal_name(*run.signal);
    } else if (run.sanitizer) {
        record.outcome = Outcome::crashed;  // a report that let the program exit
        record.exit_status = run.exit_status;
    } else {
        record.exit_status = run.exit_status;
        // A missing count is not zero: such a run is judged by its exit status.
        if (record.fired && *record.fired == 0) {
            record.outcome = Outcome::not_reached;
        } else {
            // With a baseline that exited 3, a run that exits 3 is handled and one that exits 0
            // failed.
            record.outcome = run.exit_status == baseline.exit_status ? Outcome::handled : Outcome::failed;
        }
    }
    return record;
}

std::array<std::size_t, outcome_count> outcome_totals(const Sweep &sweep) {
    std::array<std::size_t, outcome_count> totals{};
    for (const RunRecord &record : sweep.records) {
        ++totals[static_cast<std::size_t>(record.outcome)];
    }
    return totals;
}

std::string_view outcome_name(Outcome outcome) {
    // Indexed by the enumerator's value, so the order must follow Outcome.
    constexpr std::string_view names[outcome_count] = {"handled", "failed", "crashed", "hung", "not reached"};
    return names[static_cast<int>(outcome)];
}

std::string signal_name(int signal) {
    // glibc returns "SEGV" without the prefix, and null for numbers it has no name for.
    const char *abbreviation = sigabbrev_np(signal);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

}  // namespace murn::sweep
