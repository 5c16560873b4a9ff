// SPDX-License-Identifier: MIT
// How LD_PRELOAD names libmurn_run.so. The loader splits the list at blanks
// and colons and takes a '$' in a path for a substitution: a path with any
// of them would leave the program running without the library. Such a path
// is named through /proc/self/fd/N/, N a descriptor of the library's
// directory that the program inherits: the loader opens the library there,
// and its $ORIGIN, that directory, still leads to the libraries it needs.
#pragma once

#include <string>

namespace murn::run {

// The entry for the library at the absolute `path`; empty, with `error`,
// when the path is none the loader takes and cannot be named otherwise.
std::string preload_entry(const std::string &path, std::string &error);

}  // namespace murn::run
