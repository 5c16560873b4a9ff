// SPDX-License-Identifier: MIT
#include "progress.hpp"

#include <cstdio>
#include <unistd.h>

namespace murn::sweep {

// Reports on standard error how far the sweep has come: a line for each run when that is no
// terminal, else one bar redrawn in place, which end() closes with a newline.
Progress::Progress(std::size_t total, bool quiet)
    : total_(total), quiet_(quiet), terminal_(isatty(2) != 0), start_(std::chrono::steady_clock::now()) {}

void Progress::ran(const std::string &line) {
    ++done_;
    if (quiet_) {
        return;
    }
    if (!terminal_) {
        std::fprintf(stderr, "murn-sweep: run %zu/%zu: %s\n", done_, total_, line.c_str());
        return;
    }
    constexpr std::size_t width = 30;
    const std::size_t filled = total_ > 0 ? done_ * width / total_ : width;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // The increment above keeps the divisor at 1 or more. After 3 of 12 runs in 30 seconds, 30 / 3
    // * 9 gives 90, shown as 1:30.
    const auto left = static_cast<long>(elapsed / static_cast<double>(done_) * static_cast<double>(total_ - done_) + 0.5);
    std::fprintf(stderr, "\r[%s%s] %zu/%zu done, %zu left, about %ld:%02ld to go ",
                 std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(), done_, total_,
                 total_ - done_, left / 60, left % 60);
}

void Progress::end() {
    if (!quiet_ && terminal_ && done_ > 0) {
        std::fputc('\n', stderr);
    }
}

}  // namespace murn::sweep
