// SPDX-License-Identifier: MIT
// Benchmark cases compiled apart from the rest: the compile-out switch holds
// for a whole translation unit.
#pragma once

#include <benchmark/benchmark.h>

void inline_check_compiled_out(benchmark::State &state);
