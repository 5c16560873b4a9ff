// SPDX-License-Identifier: MIT
// The disarmed direct call and arm + disarm at a root section of
// MURN_SCALE_MODULES modules of two FIPs each, followed by the target modules
// t4, t64 and t1024 (4, 64 and 1024 FIPs), last in the section; beside
// libfiu's fiu_fail on a disabled point and its enable + disable, in the same
// run. The reports at that scale: the module list, and fip_show of the
// modules r10000 and r100000 (10,000 and 100,000 FIPs), first in the
// section. One image per M (bench/CMakeLists.txt): the root section is fixed
// at link time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fiu-control.h>
#include <fiu.h>

#include "murn.h"
#include "own_log.hpp"

#ifndef MURN_SCALE_MODULES
#error "MURN_SCALE_MODULES: the number of modules ahead of the targets"
#endif

namespace {

constexpr int fillers = MURN_SCALE_MODULES;
constexpr int filler_fips = 2;

fip_entry_t filler_records[fillers][filler_fips];
fip_entry_t t4_records[4];
fip_entry_t t64_records[64];
fip_entry_t t1024_records[1024];
fip_entry_t r10000_records[10000];
fip_entry_t r100000_records[100000];

}  // namespace

MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t report_roots[2] = {
    {"r10000", 0, 0, nullptr, nullptr, nullptr, r10000_records, r10000_records + 10000, 0},
    {"r100000", 0, 0, nullptr, nullptr, nullptr, r100000_records, r100000_records + 100000, 0},
};
// Filled by set_up_roots, before the library's first lookup.
MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t filler_roots[fillers];
MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t target_roots[3] = {
    {"t4", 0, 0, nullptr, nullptr, nullptr, t4_records, t4_records + 4, 0},
    {"t64", 0, 0, nullptr, nullptr, nullptr, t64_records, t64_records + 64, 0},
    {"t1024", 0, 0, nullptr, nullptr, nullptr, t1024_records, t1024_records + 1024, 0},
};

namespace {

__attribute__((constructor)) void set_up_roots() {
    for (int i = 0; i < fillers; ++i) {
        std::snprintf(filler_roots[i].name, sizeof filler_roots[i].name, "m%06d", i);
        filler_roots[i].fip_start = filler_records[i];
        filler_roots[i].fip_end = filler_records[i] + filler_fips;
    }
}

int32_t fires(int32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, void *) {
    return 1;
}
fip_action_t actions[] = {{1, "fires", fires}};

void initialise() {
    static bool done = false;
    if (!done) {
        for (const char *m : {"t4", "t64", "t1024", "r10000", "r100000"}) {
            fip_module_init(m, 1, nullptr, nullptr, actions);
        }
        libmurn_terminate();
        fiu_init(0);
        done = true;
    }
}

void direct_disarmed(benchmark::State &state, const char *module) {
    initialise();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fip_check_and_process_impl(module, 2, 0, 0, 0, 0));
    }
}

void arm_disarm(benchmark::State &state) {
    initialise();
    for (auto _ : state) {
        fip_enable("t4", 2, 0, 1, nullptr);
        fip_disable("t4", 2);
    }
}

void fiu_fail_disabled(benchmark::State &state) {
    initialise();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fiu_fail("bench/disabled"));
    }
}

void fiu_enable_disable(benchmark::State &state) {
    initialise();
    for (auto _ : state) {
        fiu_enable("bench/toggle", 1, nullptr, 0);
        fiu_disable("bench/toggle");
    }
}

void show_module(benchmark::State &state, const char *module) {
    initialise();
    for (auto _ : state) {
        char *report = nullptr;
        benchmark::DoNotOptimize(fip_show(module, &report));
        std::free(report);
    }
}

void show_modules(benchmark::State &state) {
    initialise();
    for (auto _ : state) {
        char *list = nullptr;
        fip_show_modules(&list);
        benchmark::DoNotOptimize(list);
        std::free(list);
    }
}

BENCHMARK_CAPTURE(direct_disarmed, F4, "t4");
BENCHMARK_CAPTURE(direct_disarmed, F64, "t64");
BENCHMARK_CAPTURE(direct_disarmed, F1024, "t1024");
BENCHMARK(fiu_fail_disabled);
BENCHMARK(arm_disarm);
BENCHMARK(fiu_enable_disable);
BENCHMARK_CAPTURE(show_module, F10000, "r10000")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(show_module, F100000, "r100000")->Unit(benchmark::kMillisecond);
BENCHMARK(show_modules)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_own_log();
    return 0;
}
