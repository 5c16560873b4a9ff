// SPDX-License-Identifier: MIT
// Private views of the file system for one client process (root only): the
// machine's own /log is never touched by these cases.
#pragma once

namespace murn::test {

// A root file system of the system directories and the build tree (and the
// directories MURN_TEST_VISIBLE_DIRS names), with no /log at all. Runs in the
// child, in its private mount namespace.
bool enter_root_without_log();

// /log as an empty read-only file system.
bool mount_read_only_log();

// /log as an empty writable file system of the child's own: the logs of the
// child and of the programs it starts go with it.
bool mount_private_log();

}  // namespace murn::test
