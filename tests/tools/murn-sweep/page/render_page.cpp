// SPDX-License-Identifier: MIT
// sweep_page_render JSON_FILE OUT_HTML: the sweep's HTML page for a JSON
// document on file, as murn-sweep --html writes it. Exit status 1 when the
// page could not be written.
#include <cstdio>
#include <string>

#include "tools/murn-sweep/page/html_page.hpp"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s JSON_FILE OUT_HTML\n", argv[0]);
        return 2;
    }
    std::FILE *in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 2;
    }
    std::string json;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        json.append(buffer, got);
    }
    bool read_failed = std::ferror(in) != 0;
    std::fclose(in);
    if (read_failed) {
        std::fprintf(stderr, "%s: read failed\n", argv[1]);
        return 2;
    }
    std::FILE *out = std::fopen(argv[2], "w");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    bool written = murn::sweep::write_html_page(out, json);
    bool closed = std::fclose(out) == 0;
    if (!written) {
        std::fprintf(stderr, "%s: the page could not be written\n", argv[2]);
        return 1;
    }
    if (!closed) {
        std::fprintf(stderr, "%s: closing the page failed\n", argv[2]);
        return 1;
    }
    return 0;
}
