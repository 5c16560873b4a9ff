// SPDX-License-Identifier: MIT
// The injection point with MURN_DISABLE_FIPS: the constant 0, nothing read.
#include "cases.hpp"

#include "bench_support.h"

// The header's macros are C: their casts are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

void inline_check_compiled_out(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(FIP_CHECK(hot, disarmed, 1, 2, 3, 4));
    }
}
