// SPDX-License-Identifier: MIT
// The reports of a sweep, or of a merge of its shards: the text on standard
// output, the JSON document (--json) and the page (--html), each file
// written whole; and the exit status they stand for.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "model.hpp"

namespace murn::sweep {

// Writes the file at `path` whole through `write`; false, said on standard
// error, when it cannot be.
bool write_output(const std::string &path, const std::function<bool(std::FILE *)> &write);

// The text report, then the files the options name; false when a file
// could not be written.
bool write_reports(const Sweep &sweep);

// 1 when a run crashed or hung, else 0.
int sweep_status(const Sweep &sweep);

}  // namespace murn::sweep
