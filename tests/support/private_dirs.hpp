// SPDX-License-Identifier: MIT
// /log and /tmp of the tests' own: empty file systems of a private mount
// namespace, laid over the machine's, so that whatever a test and the
// processes it starts write there (a grandchild's debug log, a runtime
// directory under /tmp/murn-<uid>) goes when the last of them ends, and no
// other run on the machine sees it. Root only. The directories the tests
// need from under /tmp stay in view: the build and source trees, TMPDIR and
// those MURN_TEST_VISIBLE_DIRS names (a checker's reports, separated by ':').
#pragma once

#include <string>
#include <vector>

namespace murn::test {

// Gives this process, and all it starts from now on, a /log and a /tmp of
// its own with the modes and owners of the machine's (a machine without
// /log gets none). Must run before the process has a second thread. Empty
// when done, else why not; then nothing has changed.
std::string enter_private_log_and_tmp();

// For one client, in its private mount namespace: /tmp alone, with
// `kept` (directories under /tmp the case laid out) in view too.
bool mount_private_tmp(const std::vector<std::string> &kept = {});

// The directories enter_private_log_and_tmp bound back into view; it made
// them, and those above them, in its /log and /tmp.
const std::vector<std::string> &dirs_kept_in_view();

}  // namespace murn::test
