// SPDX-License-Identifier: MIT
// The call sites of a FIP's occasions (murn-run --site-depth N, with
// --counts): each occasion's chain of the N innermost frames outside
// murn's own objects (console/murn_frames.hpp), the distinct chains
// numbered from 0 in the order they first came, and the site of every
// occasion in order, kept as runs of one site. Unwinding costs an occasion
// a bounded walk: murn's few frames and N more.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/count_lines.hpp"

namespace murn::run {

class CallSites {
public:
    // The site of the calling thread's occasion, numbered; in the caller
    // of the FIP's comparator, under the caller's lock for this FIP.
    void record(const std::uintptr_t *frames, std::size_t count);
    // An occasion whose site was not taken (a signal handler's evaluation
    // inside another's recording): the sites no longer match the occasions.
    void lose() { lost_ = true; }

    // "# site M\tID\tS\tADDR..." per site, "# occasions M\tID\tS*N..." once;
    // nothing when an occasion was lost or none came.
    void write(std::FILE *out, const std::string &module, std::int32_t id) const;

private:
    std::size_t depth_ = 0;
    std::vector<std::uintptr_t> frames_;  // site s at [s * depth_, (s + 1) * depth_), zeros after its end
    std::vector<std::uint32_t> table_;    // open addressing: site + 1, 0 for none
    std::vector<std::pair<std::uint32_t, std::uint64_t>> runs_;  // (site, occasions in a row)
    bool lost_ = false;

    std::uint32_t site_of(const std::uintptr_t *frames, std::size_t count);
    void grow();
};

}  // namespace murn::run
