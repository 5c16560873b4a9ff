// SPDX-License-Identifier: MIT
// The sweep's HTML report: a fixed page (style, skeleton, script) around the
// JSON document. The script builds everything from the document, inserting
// its text as text only, so the page itself never changes with the data.
#include "html_page.hpp"

#include <cstddef>

namespace murn::sweep {
namespace {

// The page comes from report.html, report.css and report.js, assembled at
// build time (embed_page.cmake): page_start is everything up to the opening
// of the element that holds the document, page_end the rest. Its security
// policy lets the page load nothing and run only its own inline script and
// style. The colours of the outcomes and of the table live in custom
// properties only, where the chart, the badges and the table all take them
// from.
#include "report_page.inc"

bool write_text(std::FILE *out, std::string_view text) {
    return text.empty() || std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

// The document inside a script element, with the characters that could end
// the element or open markup in it (</script>, <!--) written as JSON escapes,
// which JSON.parse turns back into the same text. Outside strings, valid
// JSON has none of them.
bool write_embedded_json(std::FILE *out, std::string_view json) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < json.size(); ++i) {
        std::string_view escape;
        switch (json[i]) {
        case '<': escape = "\\u003c"; break;
        case '>': escape = "\\u003e"; break;
        case '&': escape = "\\u0026"; break;
        default: continue;
        }
        if (!write_text(out, json.substr(start, i - start)) || !write_text(out, escape)) {
            return false;
        }
        start = i + 1;
    }
    return write_text(out, json.substr(start));
}

}  // namespace

bool write_html_page(std::FILE *out, std::string_view json) {
    bool written = write_text(out, page_start) && write_embedded_json(out, json) && write_text(out, page_end);
    return std::fflush(out) == 0 && written && !std::ferror(out);
}

}  // namespace murn::sweep
