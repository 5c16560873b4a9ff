// SPDX-License-Identifier: MIT
// What the private views of the file system share: mount points made where
// none is, and the directories a checker wrapping the clients writes into,
// which every view keeps.
#pragma once

#include <string>
#include <vector>

namespace murn::test {

// Whether path lies inside the directory dir (both absolute, canonical).
bool inside(const std::string &path, const std::string &dir);

// Makes the directory and those above it that are missing (mode 0755).
bool make_dirs(const std::string &path);

// The absolute paths MURN_TEST_VISIBLE_DIRS names, separated by ':'.
std::vector<std::string> visible_dirs();

}  // namespace murn::test
