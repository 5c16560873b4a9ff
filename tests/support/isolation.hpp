// SPDX-License-Identifier: MIT
// Private views of the file system for one client process (root only): the
// machine's own /log is never touched by these cases.
#pragma once

#include <string>
#include <sys/types.h>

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

// /tmp/murn-<effective uid>, the console's base without XDG_RUNTIME_DIR,
// as the directory `squatter` (of the test's, owned by another user) bound
// over it; the base is made first, as the console makes it, when missing.
bool squat_tmp_base(const std::string &squatter);

// What the tools say of that base: whose it is, and the remedy.
std::string squatted_base_text(uid_t owner);

}  // namespace murn::test
