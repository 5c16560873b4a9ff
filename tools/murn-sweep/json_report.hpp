// SPDX-License-Identifier: MIT
// The sweep as one JSON document (--json, and the data of --html's page).
// Field names are stable; murn-sweep(1) documents them.
#pragma once

#include <string>
#include <string_view>

#include "model.hpp"

namespace murn::sweep {

std::string json_document(const Sweep &sweep);

// `text` as a JSON string, quotes included: control characters as \u00XX,
// bytes that are not UTF-8 as U+FFFD.
std::string json_string(std::string_view text);

// Whether `text` is all well-formed UTF-8, which a JSON string holds as it is.
bool is_utf8(std::string_view text);

}  // namespace murn::sweep
