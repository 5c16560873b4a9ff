// SPDX-License-Identifier: MIT
// The console's built-ins beside libfiu, in one run with the debug log
// closed: the comparator's own cost (a client comparator's rejection through
// it and without it), a firing through the built-in action fail beside
// libfiu's fiu_enable_random point with probability 1, triggers that let
// nothing through beside that point with probability 0, and murn_ctl_exec's
// enable and disable beside libfiu's fiu_rc_string. The image links
// libmurn_ctl.so as a client does, and arms through murn_ctl_exec.
#include <benchmark/benchmark.h>
#include <fiu-control.h>
#include <fiu.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "murn.h"
#include "murn_ctl.h"
#include "own_log.hpp"

// The header's macros are C: their casts are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

FIP_MODULE(trig);
FIP_DECLARE(trig, filtered, "armed; its arg1 filter never matches");
FIP_DECLARE(trig, skipped, "armed; it skips every occasion it meets");
FIP_DECLARE(trig, both, "armed; filtered out, and skipping the rest");
FIP_DECLARE(trig, fails, "armed with the built-in fail, every occasion");
FIP_DECLARE(trig, toggle, "armed and disarmed in turn by murn_ctl_exec");
FIP_MODULE(cmp);
FIP_DECLARE(cmp, rejects, "armed; the client's comparator rejects it, through the console's");
FIP_MODULE(plain);
FIP_DECLARE(plain, rejects, "armed; the client's comparator rejects it");
FIP_DECLARE(plain, toggle, "armed and disarmed in turn by murn_ctl_exec");

namespace {

int32_t rejects(int32_t, const char *, uintptr_t, uintptr_t, uintptr_t, uintptr_t, void *) {
    return 1;
}

int32_t fires(int32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, void *) {
    return 1;
}

fip_action_t actions[] = {{1, "client", fires}};

void run(const char *line) {
    char *reply = nullptr;
    if (murn_ctl_exec(line, &reply) != MURN_CTL_OK) {
        std::fprintf(stderr, "%s: %s", line, reply != nullptr ? reply : "no reply\n");
        std::exit(1);
    }
    std::free(reply);
}

void set_up() {
    murn_ctl_module_init("trig", 1, nullptr, nullptr, actions);
    murn_ctl_module_init("cmp", 1, nullptr, rejects, actions);
    fip_module_init("plain", 1, nullptr, rejects, actions);
    libmurn_terminate();  // the log closed: no line is composed
    run("enable trig filtered action=fail arg1=0xdead");
    run("enable trig skipped action=fail skip=18446744073709551615");
    run("enable trig both action=fail arg1=0xdead skip=18446744073709551615");
    run("enable trig fails action=fail prob=100 every=1");
    run("enable cmp rejects action=client");
    run("enable plain rejects action=client");
    fiu_init(0);
    fiu_enable_random("bench/random/p0", 1, nullptr, 0, 0.0f);
    fiu_enable_random("bench/random/p1", 1, nullptr, 0, 1.0f);
}

template <fip_entry_t &fip>
void check(benchmark::State &state, const char *module) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(__atomic_load_n(&fip.enabled, __ATOMIC_RELAXED) != 0
                                     ? fip_check_and_process_impl(module, fip.id, 1, 2, 3, 4)
                                     : 0);
    }
}

void fiu_point(benchmark::State &state, const char *name) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(fiu_fail(name));
    }
}

// The FIP by its id, as an operator's script names it.
void exec_enable_disable(benchmark::State &state, const char *module, const fip_entry_t &fip, const char *action) {
    char enable[128];
    char disable[128];
    std::snprintf(enable, sizeof enable, "enable %s %d action=%s", module, static_cast<int>(fip.id), action);
    std::snprintf(disable, sizeof disable, "disable %s %d", module, static_cast<int>(fip.id));
    for (auto _ : state) {
        char *reply = nullptr;
        benchmark::DoNotOptimize(murn_ctl_exec(enable, &reply));
        std::free(reply);
        benchmark::DoNotOptimize(murn_ctl_exec(disable, &reply));
        std::free(reply);
    }
}

void fiu_rc_enable_disable(benchmark::State &state) {
    for (auto _ : state) {
        char *error = nullptr;
        benchmark::DoNotOptimize(fiu_rc_string("enable name=bench/toggle", &error));
        benchmark::DoNotOptimize(fiu_rc_string("disable name=bench/toggle", &error));
    }
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    set_up();
    benchmark::RegisterBenchmark("builtins/filtered_out", check<fip_entry_trig_filtered>, "trig");
    benchmark::RegisterBenchmark("builtins/skipped", check<fip_entry_trig_skipped>, "trig");
    benchmark::RegisterBenchmark("builtins/filtered_and_skipping", check<fip_entry_trig_both>, "trig");
    benchmark::RegisterBenchmark("builtins/fails", check<fip_entry_trig_fails>, "trig");
    benchmark::RegisterBenchmark("builtins/client_comparator_rejects", check<fip_entry_cmp_rejects>, "cmp");
    benchmark::RegisterBenchmark("plain/client_comparator_rejects", check<fip_entry_plain_rejects>, "plain");
    benchmark::RegisterBenchmark("libfiu/enable_random_p0", fiu_point, "bench/random/p0");
    benchmark::RegisterBenchmark("libfiu/enable_random_p1", fiu_point, "bench/random/p1");
    benchmark::RegisterBenchmark("console/exec_enable_disable/console_module", exec_enable_disable, "trig",
                                 fip_entry_trig_toggle, "fail");
    benchmark::RegisterBenchmark("console/exec_enable_disable/plain_module", exec_enable_disable, "plain",
                                 fip_entry_plain_toggle, "client");
    benchmark::RegisterBenchmark("libfiu/rc_string_enable_disable", fiu_rc_enable_disable);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_own_log();
    return 0;
}
