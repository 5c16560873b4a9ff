// SPDX-License-Identifier: MIT
// The working directories of --copy-dir, and the sweep's scratch directory.
#pragma once

#include <string>

namespace murn::sweep {

// Copies the tree at `from` (files with their modes, directories, symbolic
// links as links) to `to`, which must not exist. False, with `error`, on
// the first failure.
bool copy_tree(const std::string &from, const std::string &to, std::string &error);

// Removes the tree at `path`, links not followed; a missing path is no error.
void remove_tree(const std::string &path);

// A directory of its own in $TMPDIR (else /tmp), removed with all it holds
// however its owner ends.
class Scratch {
public:
    Scratch() = default;
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch();
    // False, with errno, when it cannot be made.
    bool make();
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

}  // namespace murn::sweep
