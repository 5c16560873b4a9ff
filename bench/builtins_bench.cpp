// SPDX-License-Identifier: MIT
// The console's built-in triggers on an armed FIP that they let nothing
// through, beside libfiu's fiu_enable_random point with probability 0, in one
// run with the debug log closed. The image links the console's engine
// objects, as libmurn_ctl.so holds them.
#include <benchmark/benchmark.h>
#include <fiu-control.h>
#include <fiu.h>

#include <cstdio>
#include <cstdint>

#include "console/builtins/builtins.hpp"
#include "murn.h"
#include "murn_ctl.h"
#include "own_log.hpp"

// The header's macros are C: their casts are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

FIP_MODULE(trig);
FIP_DECLARE(trig, filtered, "armed; its arg1 filter never matches");
FIP_DECLARE(trig, skipped, "armed; it skips every occasion it meets");
FIP_DECLARE(trig, both, "armed; filtered out, and skipping the rest");
FIP_MODULE(plain);
FIP_DECLARE(plain, rejects, "armed; the client's comparator rejects it");

namespace {

// Returning 1 rejects the occasion, so the action armed on the plain module does not run.
int32_t rejects(int32_t, const char *, uintptr_t, uintptr_t, uintptr_t, uintptr_t, void *) {
    return 1;
}

int32_t fires(int32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, void *) {
    return 1;
}

// The row shares its name with a built-in action, but arming here goes by the id 1, not by name.
fip_action_t actions[] = {{1, "fail", fires}};

void arm(const fip_entry_t &fip, const murn::ctl::ArmingOptions &options) {
    murn::ctl::FipState *state = murn::ctl::fip_state("trig", fip.id);
    murn::ctl::prepare_arming(*state, options);
    fip_enable("trig", fip.id, 0, 1, nullptr);
    murn::ctl::finish_arming(*state);
}

void set_up() {
    murn_ctl_module_init("trig", 1, nullptr, nullptr, actions);
    // Initialised without the console, so a check here meets the client's comparator alone, with
    // no filters or triggers.
    fip_module_init("plain", 1, nullptr, rejects, actions);
    libmurn_terminate();  // the log closed: no line is composed
    murn::ctl::ArmingOptions filtered;
    // args[0] filters arg1. The benchmarks pass 1 there, so the filter turns away every one of
    // their occasions.
    filtered.args[0] = 0xdead;
    arm(fip_entry_trig_filtered, filtered);
    murn::ctl::ArmingOptions skipped;
    // The largest count there is: no run gets through that many occasions, so the action is not
    // reached.
    skipped.skip = UINT64_MAX;
    arm(fip_entry_trig_skipped, skipped);
    murn::ctl::ArmingOptions both = filtered;
    // Filters come before triggers, so with arg1 = 1 the occasion is rejected before the skip
    // count is consulted.
    both.skip = UINT64_MAX;
    arm(fip_entry_trig_both, both);
    fip_enable("plain", fip_entry_plain_rejects.id, 0, 1, nullptr);
    fiu_init(0);
    fiu_enable_random("bench/random", 1, nullptr, 0, 0.0f);
}

void filtered_out(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(FIP_CHECK(trig, filtered, 1, 2, 3, 4));
    }
}

// No filter is set on this point, so each iteration goes on to the triggers and uses up one of the
// skipped occasions.
void skipped(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(FIP_CHECK(trig, skipped, 1, 2, 3, 4));
    }
}

void filtered_and_skipping(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(FIP_CHECK(trig, both, 1, 2, 3, 4));
    }
}

void client_comparator_rejects(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(FIP_CHECK(plain, rejects, 1, 2, 3, 4));
    }
}

void fiu_random_p0(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(fiu_fail("bench/random"));
    }
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    set_up();
    benchmark::RegisterBenchmark("builtins/filtered_out", filtered_out);
    benchmark::RegisterBenchmark("builtins/skipped", skipped);
    benchmark::RegisterBenchmark("builtins/filtered_and_skipping", filtered_and_skipping);
    benchmark::RegisterBenchmark("plain/client_comparator_rejects", client_comparator_rejects);
    benchmark::RegisterBenchmark("libfiu/enable_random_p0", fiu_random_p0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_own_log();
    return 0;
}
