// SPDX-License-Identifier: MIT
#include "report_output.hpp"

#include <cerrno>
#include <cstring>

#include "json_report.hpp"
#include "outcome.hpp"
#include "page/html_page.hpp"
#include "text_report.hpp"
#include "tools/common/output_file.hpp"

namespace murn::sweep {

bool write_output(const std::string &path, const std::function<bool(std::FILE *)> &write) {
    OutputFile file(path);
    if (!file.open()) {
        std::fprintf(stderr, "murn-sweep: %s\n", file.error().c_str());
        return false;
    }
    if (!write(file.stream())) {
        std::fprintf(stderr, "murn-sweep: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    if (!file.commit()) {
        std::fprintf(stderr, "murn-sweep: %s\n", file.error().c_str());
        return false;
    }
    return true;
}

bool write_reports(const Sweep &sweep) {
    const Options &options = sweep.options;
    write_text_report(stdout, sweep);
    std::fflush(stdout);
    bool written = true;
    if (!options.json_file.empty() || !options.html_file.empty()) {
        const std::string json = json_document(sweep);
        if (!options.json_file.empty()) {
            written = write_output(options.json_file, [&](std::FILE *out) {
                return std::fwrite(json.data(), 1, json.size(), out) == json.size();
            }) && written;
        }
        if (!options.html_file.empty()) {
            written = write_output(options.html_file, [&](std::FILE *out) { return write_html_page(out, json); }) &&
                      written;
        }
    }
    return written;
}

int sweep_status(const Sweep &sweep) {
    const std::array<std::size_t, outcome_count> totals = outcome_totals(sweep);
    return totals[static_cast<int>(Outcome::crashed)] + totals[static_cast<int>(Outcome::hung)] > 0 ? 1 : 0;
}

}  // namespace murn::sweep
