// SPDX-License-Identifier: MIT
// A plain page around the JSON document, built only while the real page's
// source is absent from the tree.
#include <cstdio>
#include <string>

#include "html_page.hpp"

namespace murn::sweep {

bool write_html_page(std::FILE *out, std::string_view json) {
    std::string text;
    for (const char c : json) {
        text += c == '<' ? "&lt;" : c == '&' ? "&amp;" : std::string(1, c);
    }
    return std::fprintf(out, "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>murn-sweep</title></head>\n"
                             "<body><pre>%s</pre></body></html>\n",
                        text.c_str()) > 0;
}

}  // namespace murn::sweep
