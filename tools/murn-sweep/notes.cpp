// SPDX-License-Identifier: MIT
#include "notes.hpp"

namespace murn::sweep {

// Yields one note when the baseline exited with a status other than 0, and none when it exited 0
// or has no exit status, as one ended by a signal may.
std::vector<std::string> report_notes(const Sweep &sweep) {
    std::vector<std::string> notes;
    if (const std::optional<int> status = sweep.baseline.exit_status; status && *status != 0) {
        const std::string exit = "exit " + std::to_string(*status);
        notes.push_back("the baseline (nothing armed) ended with " + exit + ", not exit 0: every run is judged "
                        "against it, so handled means " + exit + " and a run that exits 0 counts as failed");
    }
    return notes;
}

}  // namespace murn::sweep
