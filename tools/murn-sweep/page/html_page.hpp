// SPDX-License-Identifier: MIT
// murn-sweep's report as one self-contained HTML page: the document that
// --json writes, embedded in the page, and the page's own script and style,
// so that the file opens anywhere without a network or other files.
#pragma once

#include <cstdio>
#include <string_view>

namespace murn::sweep {

// Writes the page for `json`, the sweep's JSON document, to `out`. Returns
// false when a write fails.
bool write_html_page(std::FILE *out, std::string_view json);

}  // namespace murn::sweep
