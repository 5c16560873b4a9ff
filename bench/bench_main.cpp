// SPDX-License-Identifier: MIT
// The cost of an injection point and of the reports, side by side with
// libfiu, in one run: every case is registered here and the ratios that
// matter are printed from the same run's results.
#include <benchmark/benchmark.h>
#include <fiu-control.h>
#include <fiu.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "cases.hpp"
#include "counting_alloc.h"
#include "own_log.hpp"

// The header's macros are C: their casts are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace {

// The physical limit of a disarmed check: one relaxed load of an int.
int bare_flag;

// Read by evaluation_allocations when it runs; take_own_flags may replace it first, and keeps it
// at 1 or more.
std::int64_t evaluations = 1000000;

// The loop every case runs in; the barrier keeps the compiler from removing it.
void empty_loop(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::ClobberMemory();
    }
}

// DoNotOptimize forces the loaded value to be kept, so the load cannot be dropped as unused. The
// inline check's time is divided by this one in print_ratios.
void bare_relaxed_load(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(__atomic_load_n(&bare_flag, __ATOMIC_RELAXED));
    }
}

void inline_check_disarmed(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(FIP_CHECK(hot, disarmed, 1, 2, 3, 4));
    }
}

// Calls the implementation directly, without the armed flag's test in front, so that the lookup by
// name and the scan for the id are timed even for a disarmed point. The C string is taken once,
// before the timed loop, and stays valid because module outlives it.
void direct_call(benchmark::State &state, const std::string &module, std::int32_t fip_id) {
    const char *name = module.c_str();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fip_check_and_process_impl(name, fip_id, 1, 2, 3, 4));
    }
}

// Takes the same module and id as direct_call, so the two cases of one M and F differ only in how
// the record is found. The walk evaluates nothing, so it fits disarmed points only.
void plain_walk(benchmark::State &state, const std::string &module, std::int32_t fip_id) {
    const char *name = module.c_str();
    for (auto _ : state) {
        benchmark::DoNotOptimize(plain_walk_check(name, fip_id));
    }
}

// The debug log open (each evaluation writes and flushes its lines) or
// closed (the lines are composed and dropped). The log is emptied after every
// case; the library never reopens it by itself.
void set_log(bool open) {
    if (open) {
        fip_open_debug_log_file();
    } else {
        libmurn_terminate();
    }
}

// The counter has to be read before the log is reopened: it tells in which state the case really
// ran, and after the reopening it would describe the new stream instead. Since the reopening also
// follows a case that ran with the log closed, a closed state does not leak into the next case.
void note_log(benchmark::State &state) {
    state.counters["log_open"] = lib_log_fp != nullptr ? 1 : 0;
    fip_open_debug_log_file();
}

void armed_fires(benchmark::State &state, bool log_open) {
    // The log is switched before the range-for starts, which is where the library starts the
    // clock, so opening or closing it is not part of the measured time.
    set_log(log_open);
    for (auto _ : state) {
        benchmark::DoNotOptimize(FIP_CHECK(hot, fires, 1, 2, 3, 4));
    }
    note_log(state);
}

// Same shape as armed_fires, but the point's comparator turns the evaluation down, so the two
// cases separate the cost of firing from the cost of deciding not to.
void armed_rejected(benchmark::State &state, bool log_open) {
    set_log(log_open);
    for (auto _ : state) {
        benchmark::DoNotOptimize(FIP_CHECK(hot, rejects, 1, 2, 3, 4));
    }
    note_log(state);
}

// The threaded cases: each thread asks an armed point as FIP_CHECK asks it
// (the armed flag, then the call), either the one point of thr_00 that every
// thread shares or the point of its own module.
enum class Spread { one_fip, distinct_fips };

// A flag of 0 gives 0 without any call. Otherwise the id is read from the record on each
// evaluation and passed on with the module's name, so module must be the one that owns fip.
std::int32_t check_point(const char *module, const fip_entry_t &fip) {
    return __atomic_load_n(&fip.enabled, __ATOMIC_RELAXED) != 0
               ? fip_check_and_process_impl(module, __atomic_load_n(&fip.id, __ATOMIC_RELAXED), 1, 2, 3, 4)
               : 0;
}

// With distinct_fips, thread 3 gets module 3 and thread 15 module 15; from thread 16 on the modulo
// starts again at 0, which keeps the index in range for bench_thread_module but makes threads
// share points.
int module_of_thread(const benchmark::State &state, Spread spread) {
    return spread == Spread::one_fip ? 0 : state.thread_index() % BENCH_THREAD_MODULES;
}

// Runs once in each thread of the case. Only thread 0 touches the log, as it is shared by all of
// them. This relies on the benchmark library's barriers: no thread enters the timed loop before
// all have reached it, and none goes on past its end before all have finished. So set_log is done
// before the first evaluation and note_log comes after the last one.
void threaded_armed(benchmark::State &state, bool rejects, Spread spread, bool log_open) {
    const int t = module_of_thread(state, spread);
    const char *module = bench_thread_module(t);
    const fip_entry_t &fip = *bench_thread_point(t, rejects ? 1 : 0);
    if (state.thread_index() == 0) {
        set_log(log_open);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(check_point(module, fip));
    }
    // Each thread reports its own iterations; the library adds them up and divides by the elapsed
    // time, giving the items_per_second counter that RatioReporter collects. Without this call the
    // throughput table and the scaling ratios would have nothing to show for the case.
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        note_log(state);
    }
}

// The pair is timed as one step, so each iteration starts from and returns to the disarmed state.
// fiu_enable_disable is built the same way, which makes the two times comparable.
void arm_and_disarm(benchmark::State &state) {
    const std::int32_t id = fip_entry_hot_toggle.id;
    for (auto _ : state) {
        fip_enable("hot", id, 0, 1, nullptr);
        fip_disable("hot", id);
    }
}

// The caller owns the report that fip_show hands back, so it is freed inside the loop; the time
// therefore includes the release, and memory does not grow with the iteration count. The value
// returned by the last call becomes the bytes counter.
void show_module(benchmark::State &state, const std::string &module) {
    std::int32_t capacity = 0;
    for (auto _ : state) {
        char *report = nullptr;
        capacity = fip_show(module.c_str(), &report);
        benchmark::DoNotOptimize(report);
        std::free(report);
    }
    state.counters["bytes"] = capacity;
}

void show_modules(benchmark::State &state) {
    for (auto _ : state) {
        char *list = nullptr;
        fip_show_modules(&list);
        benchmark::DoNotOptimize(list);
        std::free(list);
    }
    // The two symbols bound the section of root records, so their difference is the number of
    // records in the image. It shows how many modules the list was really made from, whatever the
    // case's name says.
    state.counters["roots"] = static_cast<double>(__stop_dalk_fip_root - __start_dalk_fip_root);
}

// Gives distinct names, for example bench/other/0000 to bench/other/0999 for a count of 1000, and
// an empty vector for 0. None of them equals a point that the cases ask about.
std::vector<std::string> fiu_others(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "bench/other/%04d", i);
        names.emplace_back(name);
    }
    return names;
}

// The point asked about is not enabled here; what varies is the number of other enabled points
// libfiu has to look through. They are enabled before the timed loop and disabled after it,
// because libfiu's set of points is shared by the whole process and leftovers would change the
// later cases.
void fiu_fail_disabled(benchmark::State &state, int enabled_others) {
    const std::vector<std::string> others = fiu_others(enabled_others);
    for (const std::string &name : others) {
        fiu_enable(name.c_str(), 1, nullptr, 0);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(fiu_fail("bench/disabled"));
    }
    for (const std::string &name : others) {
        fiu_disable(name.c_str());
    }
}

void fiu_fail_enabled(benchmark::State &state) {
    fiu_enable("bench/enabled", 1, nullptr, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(fiu_fail("bench/enabled"));
    }
    fiu_disable("bench/enabled");
}

// libfiu's points decided by a callback (fiu_enable_external): the nearest
// thing it has to a comparator, the closest peer of an armed FIP.
int fiu_callback_fires(const char *, int *, void **, unsigned int *) {
    return 1;
}

// The point stays enabled, but the 0 makes fiu_fail report no failure: the counterpart of a
// comparator that rejects.
int fiu_callback_rejects(const char *, int *, void **, unsigned int *) {
    return 0;
}

// For example, "callback" with rejects set gives bench/callback/rejects. Enabling, asking and
// disabling all build the name here, so they agree on it.
std::string fiu_point(const char *kind, bool rejects) {
    return std::string("bench/") + kind + (rejects ? "/rejects" : "/fires");
}

void fiu_enable_callback(const std::string &name, bool rejects) {
    fiu_enable_external(name.c_str(), 1, nullptr, 0, rejects ? fiu_callback_rejects : fiu_callback_fires);
}

void fiu_callback(benchmark::State &state, bool rejects) {
    const std::string name = fiu_point("callback", rejects);
    fiu_enable_callback(name, rejects);
    for (auto _ : state) {
        benchmark::DoNotOptimize(fiu_fail(name.c_str()));
    }
    fiu_disable(name.c_str());
}

// Thread point 3 with rejects set becomes bench/thread/03/rejects. The 16 bytes hold "thread/" and
// the two digits with room to spare for the indexes below BENCH_THREAD_MODULES.
std::string fiu_thread_point(int t, bool rejects) {
    char kind[16];
    std::snprintf(kind, sizeof kind, "thread/%02d", t);
    return fiu_point(kind, rejects);
}

void fiu_threaded_callback(benchmark::State &state, bool rejects, Spread spread) {
    const std::string name = fiu_thread_point(module_of_thread(state, spread), rejects);
    // The number of distinct points the threads will ask about: 1 when they share, else one per
    // thread, so 8 threads use points 00 to 07. The cap matches the modulo in module_of_thread, so
    // no point is enabled twice when there are more threads than modules.
    const int points = spread == Spread::one_fip ? 1 : std::min(state.threads(), BENCH_THREAD_MODULES);
    // Thread 0 enables the points of all threads, not just its own. The barrier at the start of
    // the timed loop makes the others wait until this is done.
    if (state.thread_index() == 0) {
        for (int t = 0; t < points; ++t) {
            fiu_enable_callback(fiu_thread_point(t, rejects), rejects);
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(fiu_fail(name.c_str()));
    }
    state.SetItemsProcessed(state.iterations());
    // Reached after the barrier at the loop's end, so no thread is still asking about a point when
    // it is disabled.
    if (state.thread_index() == 0) {
        for (int t = 0; t < points; ++t) {
            fiu_disable(fiu_thread_point(t, rejects).c_str());
        }
    }
}

void fiu_enable_disable(benchmark::State &state) {
    for (auto _ : state) {
        fiu_enable("bench/toggle", 1, nullptr, 0);
        fiu_disable("bench/toggle");
    }
}

// Allocator calls (and blocks freed) made while `body` runs `count` times.
struct Counted {
    std::uint64_t allocations;
    std::uint64_t releases;
};

// The counters are running totals, so the difference between their values before and after the
// loop is what was counted meanwhile. Anything that must not be counted has to happen outside this
// call.
template <typename Body>
Counted count_calls(std::int64_t count, Body body) {
    const std::uint64_t a = counted_allocations();
    const std::uint64_t r = counted_releases();
    for (std::int64_t i = 0; i < count; ++i) {
        body();
    }
    return {counted_allocations() - a, counted_releases() - r};
}

// Evaluations with the log open write a line or two each: they run in
// batches, and the log is emptied between batches, outside the counting. The
// first line written to a freshly opened stream makes the C library allocate
// the stream's buffer, once per stream: that line is written before counting.
template <typename Body>
Counted count_calls_log_open(std::int64_t count, Body body) {
    constexpr std::int64_t batch = 100000;
    Counted total{0, 0};
    // For 250000 evaluations the batches are 100000, 100000 and 50000. The log is reopened before
    // each, which bounds its size, and the extra body() that fills the stream's buffer is run
    // before count_calls takes its first reading, so the counted evaluations still add up to
    // count.
    for (std::int64_t done = 0; done < count; done += batch) {
        fip_open_debug_log_file();
        body();
        const Counted c = count_calls(std::min(batch, count - done), body);
        total.allocations += c.allocations;
        total.releases += c.releases;
    }
    // Drops the last batch's lines as well and leaves the log open for whatever runs next.
    fip_open_debug_log_file();
    return total;
}

// Registered with one iteration and one repetition, so the loop body runs once: its own loops
// already do the repeating, and the counters are plain assignments that a second pass would
// overwrite. The time of the case is of no interest, and RatioReporter leaves it out.
void evaluation_allocations(benchmark::State &state) {
    const char *hot = "hot";
    const std::int32_t disarmed_id = fip_entry_hot_disarmed.id;
    for (auto _ : state) {
        const Counted disarmed = count_calls(evaluations, [&] {
            benchmark::DoNotOptimize(fip_check_and_process_impl(hot, disarmed_id, 1, 2, 3, 4));
        });
        const Counted inline_disarmed =
            count_calls(evaluations, [] { benchmark::DoNotOptimize(FIP_CHECK(hot, disarmed, 1, 2, 3, 4)); });
        const Counted rejected_open = count_calls_log_open(
            evaluations, [] { benchmark::DoNotOptimize(FIP_CHECK(hot, rejects, 1, 2, 3, 4)); });
        const Counted fires_open =
            count_calls_log_open(evaluations, [] { benchmark::DoNotOptimize(FIP_CHECK(hot, fires, 1, 2, 3, 4)); });
        // The count with the log closed comes after those with it open, and the log is opened
        // again right after it, so neither the report below nor a later case runs with it closed
        // by accident.
        set_log(false);
        const Counted rejected_closed =
            count_calls(evaluations, [] { benchmark::DoNotOptimize(FIP_CHECK(hot, rejects, 1, 2, 3, 4)); });
        fip_open_debug_log_file();
        // The counter sees the library's allocations: a report's buffer and its release.
        const Counted report = count_calls(1, [] {
            char *text = nullptr;
            fip_show("hot", &text);
            std::free(text);
        });
        // Each of the counts below is allocations plus releases, so a block that is allocated and
        // freed again during the counting adds 2. RatioReporter prints these counters by name
        // after the run.
        state.counters["evaluations"] = static_cast<double>(evaluations);
        state.counters["allocs_one_fip_show"] = static_cast<double>(report.allocations + report.releases);
        state.counters["allocs_disarmed_direct"] = static_cast<double>(disarmed.allocations + disarmed.releases);
        state.counters["allocs_disarmed_inline"] =
            static_cast<double>(inline_disarmed.allocations + inline_disarmed.releases);
        state.counters["allocs_rejected_log_open"] =
            static_cast<double>(rejected_open.allocations + rejected_open.releases);
        state.counters["allocs_fires_log_open"] = static_cast<double>(fires_open.allocations + fires_open.releases);
        state.counters["allocs_rejected_log_closed"] =
            static_cast<double>(rejected_closed.allocations + rejected_closed.releases);
    }
}

// Used both to register the threaded cases and to lay out the throughput table. The scaling ratios
// look up the runs with 1 and 15 threads, so both values must stay here. All are below
// BENCH_THREAD_MODULES, which gives each thread a module of its own in the distinct cases.
constexpr int thread_counts[] = {1, 2, 4, 8, 15};

const char *outcome_name(bool rejects) {
    return rejects ? "rejected" : "fires";
}

const char *spread_name(Spread spread) {
    return spread == Spread::one_fip ? "one_fip" : "distinct_fips";
}

const char *log_name(bool log_open) {
    return log_open ? "log_open" : "log_closed";
}

// For example threads/armed/rejected/one_fip/log_closed. The same function names the case at
// registration and finds its results afterwards, so a change here keeps both sides in step.
std::string threaded_case(bool rejects, Spread spread, bool log_open) {
    return std::string("threads/armed/") + outcome_name(rejects) + "/" + spread_name(spread) + "/" + log_name(log_open);
}

std::string fiu_threaded_case(bool rejects, Spread spread) {
    return std::string("threads/libfiu/callback_") + (rejects ? "rejects" : "fires") + "/" +
           (spread == Spread::one_fip ? "one_point" : "distinct_points");
}

// The run name Google Benchmark gives a threaded case's run with n threads.
std::string with_threads(const std::string &family, int n) {
    // With n = 8 this appends /real_time/threads:8. The first part is there only because
    // threaded() asks for real time; if that call were removed, the lookups by this name would
    // find nothing and the table would show dashes.
    return family + "/real_time/threads:" + std::to_string(n);
}

// Adds one run per thread count to the family. Real time is the basis of the rate because the work
// of all threads happens within the same wall-clock interval, so the rate is the throughput of all
// of them together.
void threaded(benchmark::internal::Benchmark *b) {
    for (const int n : thread_counts) {
        b->Threads(n);
    }
    b->UseRealTime();
}

// For kind "direct_call", M 8 and F 64 this gives direct_call/disarmed/M8xF64, a spelling that
// print_ratios repeats as a literal.
std::string target_case(const char *kind, int m, int f) {
    return std::string(kind) + "/disarmed/M" + std::to_string(m) + "xF" + std::to_string(f);
}

// The names are keys: print_ratios finds the results by the same strings, and a ratio whose name
// matches no run is left out without a message. A renamed case therefore has to be renamed there
// too.
void register_cases() {
    benchmark::RegisterBenchmark("baseline/empty_loop", empty_loop);
    benchmark::RegisterBenchmark("baseline/bare_relaxed_load", bare_relaxed_load);
    benchmark::RegisterBenchmark("inline_check/disarmed", inline_check_disarmed);
    benchmark::RegisterBenchmark("inline_check/compiled_out", inline_check_compiled_out);
    for (int m : bench_m_values) {
        for (int f : bench_f_values) {
            // the last FIP of the module: its id is its count
            benchmark::RegisterBenchmark(target_case("direct_call", m, f).c_str(), direct_call,
                                         std::string(bench_target_name(m, f)), f);
        }
    }
    for (int m : bench_m_values) {
        // The same grid as above, so that each direct call has a plain walk to be divided by.
        for (int f : bench_f_values) {
            benchmark::RegisterBenchmark(target_case("plain_walk", m, f).c_str(), plain_walk,
                                         std::string(bench_target_name(m, f)), f);
        }
    }
    benchmark::RegisterBenchmark("armed/fires/log_open", armed_fires, true);
    benchmark::RegisterBenchmark("armed/fires/log_closed", armed_fires, false);
    benchmark::RegisterBenchmark("armed/rejected/log_open", armed_rejected, true);
    benchmark::RegisterBenchmark("armed/rejected/log_closed", armed_rejected, false);
    for (const bool rejects : {false, true}) {
        for (const Spread spread : {Spread::one_fip, Spread::distinct_fips}) {
            for (const bool log_open : {false, true}) {
                threaded(benchmark::RegisterBenchmark(threaded_case(rejects, spread, log_open).c_str(), threaded_armed,
                                                      rejects, spread, log_open));
            }
        }
    }
    benchmark::RegisterBenchmark("arming/enable_disable", arm_and_disarm);
    benchmark::RegisterBenchmark("report/fip_show/100_fips", show_module, std::string("report_f100"));
    benchmark::RegisterBenchmark("report/fip_show/1000_fips", show_module, std::string("report_f1000"));
    benchmark::RegisterBenchmark("report/fip_show/10000_fips", show_module, std::string("report_f10000"));
    benchmark::RegisterBenchmark("report/fip_show_modules/1000_modules", show_modules);
    benchmark::RegisterBenchmark("libfiu/fiu_fail/disabled_0_enabled", fiu_fail_disabled, 0);
    benchmark::RegisterBenchmark("libfiu/fiu_fail/disabled_1000_enabled", fiu_fail_disabled, 1000);
    benchmark::RegisterBenchmark("libfiu/fiu_fail/enabled", fiu_fail_enabled);
    benchmark::RegisterBenchmark("libfiu/callback/fires", fiu_callback, false);
    benchmark::RegisterBenchmark("libfiu/callback/rejects", fiu_callback, true);
    for (const bool rejects : {false, true}) {
        for (const Spread spread : {Spread::one_fip, Spread::distinct_fips}) {
            threaded(benchmark::RegisterBenchmark(fiu_threaded_case(rejects, spread).c_str(), fiu_threaded_callback,
                                                  rejects, spread));
        }
    }
    benchmark::RegisterBenchmark("libfiu/enable_disable", fiu_enable_disable);
    benchmark::RegisterBenchmark("allocations/evaluations", evaluation_allocations)->Iterations(1)->Repetitions(1);
}

// A target a ratio is held against; none for a ratio that is only shown.
struct Target {
    enum Kind { none, at_least, below, at_most } kind = none;
    double limit = 0;

    // Not meaningful for kind none, which falls through to the last branch here and in holds();
    // print_ratio tests for none before it uses either.
    const char *symbol() const { return kind == at_least ? ">=" : kind == below ? "<" : "<="; }
    bool holds(double r) const { return kind == at_least ? r >= limit : kind == below ? r < limit : r <= limit; }
};

// The console table, and the run's real time per iteration of every case,
// from which the ratios are taken after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal: the table is also kept in a file.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}


    // Called by the library during the run with the results that are ready. It stores what the
    // summary and ratios need, then passes the same runs to the base class, which prints the usual
    // table. Runs that ended in an error are not stored, so a failed case is missing from the
    // ratios instead of distorting them.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred) {
                continue;
            }
            // The adjusted time is per iteration but in the unit of the run, so it is brought to
            // nanoseconds before runs with different units can be compared.
            const double ns = run.GetAdjustedRealTime() * nanoseconds_per(run.time_unit);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. Such runs carry counters instead of a useful time, hence the continue before
            // the time is stored.
            if (run.run_name.str().rfind("allocations/", 0) == 0) {
                for (const auto &[name, counter] : run.counters) {
                    allocation_counts_[name] = counter.value;
                }
                continue;
            }
            // The key sorts by family, then by instance within the family, such as a thread count.
            // emplace keeps the first entry, so repetitions and aggregates of the same run do not
            // add lines.
            order_.emplace(std::make_pair(run.family_index, run.per_family_instance_index), run.run_name.str());
            const auto rate = run.counters.find("items_per_second");
            // With repetitions, a case yields iteration runs and then aggregates under the same
            // run name. Of the aggregates only the median is kept; mean and deviation would
            // otherwise be mistaken for further samples.
            if (run.run_type == Run::RT_Iteration) {
                times_[run.run_name.str()].push_back(ns);
                if (rate != run.counters.end()) {
                    rates_[run.run_name.str()].push_back(rate->second.value);
                }
            } else if (run.aggregate_name == "median") {
                medians_[run.run_name.str()] = ns;
                if (rate != run.counters.end()) {
                    median_rates_[run.run_name.str()] = rate->second.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Every case in registration order, whatever order the runs came in.
    void print_summary(std::FILE *out) const {
        std::fprintf(out, "\nSummary (real time per iteration, medians of this run):\n");
        for (const auto &[position, name] : order_) {
            // A case without any stored time is skipped instead of being shown as zero.
            if (const std::optional<double> t = median(name)) {
                std::fprintf(out, "  %-52s %14.2f ns\n", name.c_str(), *t);
            }
        }
        std::fprintf(out, "\nThroughput of the threaded cases (million evaluations per second, all threads, medians):\n");
        std::fprintf(out, "  %-52s", "case \\ threads");
        for (const int n : thread_counts) {
            std::fprintf(out, " %8d", n);
        }
        std::fprintf(out, "\n");
        for (const std::string &family : threaded_families()) {
            std::fprintf(out, "  %-52s", family.c_str());
            for (const int n : thread_counts) {
                const std::optional<double> r = throughput(with_threads(family, n));
                if (r) {
                    std::fprintf(out, " %8.2f", *r / 1e6);
                } else {
                    // The dash holds the column for a thread count that was not run, for instance
                    // because a filter left it out.
                    std::fprintf(out, " %8s", "-");
                }
            }
            std::fprintf(out, "\n");
        }
        if (!allocation_counts_.empty()) {
            std::fprintf(out, "\nAllocator calls (allocations and frees) counted over the evaluations:\n");
            for (const auto &[name, value] : allocation_counts_) {
                std::fprintf(out, "  %-52s %14.0f\n", name.c_str(), value);
            }
        }
    }

    // Each line divides the first named case by the second, so for times a value below 1 means
    // that the first is faster. The optional target is what the value is compared with.
    void print_ratios(std::FILE *out) const {
        std::fprintf(out, "\nRatios (real time per iteration, medians of this run):\n");
        ratio(out, "inline check / bare relaxed load", "inline_check/disarmed", "baseline/bare_relaxed_load");
        ratio(out, "fiu_fail disabled / inline check", "libfiu/fiu_fail/disabled_0_enabled", "inline_check/disarmed",
              {Target::at_least, 50});
        ratio(out, "fiu_fail disabled (1000 on) / inline check", "libfiu/fiu_fail/disabled_1000_enabled",
              "inline_check/disarmed");
        ratio(out, "direct call M8xF64 / fiu_fail disabled", "direct_call/disarmed/M8xF64",
              "libfiu/fiu_fail/disabled_0_enabled", {Target::below, 1});
        ratio(out, "direct call M8xF64 / fiu_fail disabled (1000 on)", "direct_call/disarmed/M8xF64",
              "libfiu/fiu_fail/disabled_1000_enabled");
        ratio(out, "plain walk M8xF64 / direct call M8xF64", "plain_walk/disarmed/M8xF64",
              "direct_call/disarmed/M8xF64");
        ratio(out, "plain walk M512xF4 / direct call M512xF4", "plain_walk/disarmed/M512xF4",
              "direct_call/disarmed/M512xF4");
        ratio(out, "fip_show 10000 / fip_show 1000", "report/fip_show/10000_fips", "report/fip_show/1000_fips",
              {Target::at_most, 12});
        ratio(out, "fip_show 1000 / fip_show 100", "report/fip_show/1000_fips", "report/fip_show/100_fips");
        ratio(out, "arm+disarm / fiu_enable+fiu_disable", "arming/enable_disable", "libfiu/enable_disable");
        ratio(out, "armed fires, log closed / fiu callback fires", "armed/fires/log_closed", "libfiu/callback/fires",
              {Target::at_most, 2});
        ratio(out, "armed rejected, log closed / fiu callback rejects", "armed/rejected/log_closed",
              "libfiu/callback/rejects", {Target::at_most, 2});
        ratio(out, "armed fires, log open / fiu callback fires", "armed/fires/log_open", "libfiu/callback/fires");
        ratio(out, "armed rejected, log open / fiu callback rejects", "armed/rejected/log_open",
              "libfiu/callback/rejects");
        std::fprintf(out, "\nScaling (throughput with 15 threads / with 1 thread, medians of this run):\n");
        for (const bool rejects : {false, true}) {
            for (const Spread spread : {Spread::one_fip, Spread::distinct_fips}) {
                for (const bool log_open : {false, true}) {
                    // With the log open the ratio is only shown. With distinct points 15 threads
                    // are to reach at least 8 times the throughput of one; with a shared point
                    // they must at least not fall below one thread.
                    const Target target = log_open                         ? Target{}
                                          : spread == Spread::distinct_fips ? Target{Target::at_least, 8}
                                                                            : Target{Target::at_least, 1};
                    scaling(out, threaded_case(rejects, spread, log_open), target);
                }
            }
        }
        for (const bool rejects : {false, true}) {
            for (const Spread spread : {Spread::one_fip, Spread::distinct_fips}) {
                scaling(out, fiu_threaded_case(rejects, spread), {});
            }
        }
        std::fprintf(out, "\nmurn / libfiu throughput (log closed, medians of this run):\n");
        for (const bool rejects : {false, true}) {
            for (const Spread spread : {Spread::one_fip, Spread::distinct_fips}) {
                for (const int n : {1, 15}) {
                    const std::string label = std::string(outcome_name(rejects)) + ", " + spread_name(spread) + ", " +
                                              std::to_string(n) + (n == 1 ? " thread" : " threads");
                    // These are rates, not times: a value above 1 here means that murn makes more
                    // evaluations per second than libfiu, the opposite reading to the ratios of
                    // time above.
                    throughput_ratio(out, label, with_threads(threaded_case(rejects, spread, false), n),
                                     with_threads(fiu_threaded_case(rejects, spread), n));
                }
            }
        }
    }

private:
    // Nanoseconds leave the switch and take the final return, which also covers a value outside
    // the listed units.
    static double nanoseconds_per(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kSecond:
            return 1e9;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        case benchmark::kNanosecond:
            break;
        }
        return 1.0;
    }

    // The run's own median when it made repetitions, else the median of the
    // iteration runs the reporter saw.
    static std::optional<double> median_of(const std::map<std::string, double> &medians,
                                           const std::map<std::string, std::vector<double>> &samples,
                                           const std::string &name) {
        // The median computed by the library wins over the collected samples; they are the
        // fallback when no repetitions, and so no aggregates, were made. A name found in neither
        // map gives nullopt, which the callers treat as not run.
        if (const auto m = medians.find(name); m != medians.end()) {
            return m->second;
        }
        const auto it = samples.find(name);
        if (it == samples.end() || it->second.empty()) {
            return std::nullopt;
        }
        // Sorted in a copy, as the stored samples are const here. Samples 4, 1, 3, 2 become 1, 2,
        // 3, 4 and give (2 + 3) / 2 = 2.5; with three samples the middle one, index 1, is
        // returned. The empty case has been ruled out above, so the indexes are valid.
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
    }

    // Real time per iteration.
    std::optional<double> median(const std::string &name) const { return median_of(medians_, times_, name); }

    // Evaluations per second, all threads.
    std::optional<double> throughput(const std::string &name) const {
        return median_of(median_rates_, rates_, name);
    }

    // The rows of the throughput table: for each outcome and spread the log-closed and log-open
    // cases, followed by their libfiu peer, so that what is to be compared stands together.
    static std::vector<std::string> threaded_families() {
        std::vector<std::string> families;
        for (const bool rejects : {false, true}) {
            for (const Spread spread : {Spread::one_fip, Spread::distinct_fips}) {
                for (const bool log_open : {false, true}) {
                    families.push_back(threaded_case(rejects, spread, log_open));
                }
                families.push_back(fiu_threaded_case(rejects, spread));
            }
        }
        return families;
    }

    // With a target of at least 8 and a ratio of 9.5 the line ends in "target >= 8: holds". A
    // missed target changes only this text; main's exit status does not depend on it.
    static void print_ratio(std::FILE *out, const std::string &label, double r, const Target &target) {
        std::fprintf(out, "  %-52s %10.2f", label.c_str(), r);
        if (target.kind != Target::none) {
            std::fprintf(out, "   target %s %g: %s", target.symbol(), target.limit,
                         target.holds(r) ? "holds" : "DOES NOT HOLD");
        }
        std::fprintf(out, "\n");
    }

    // If one thread makes 20 million evaluations per second and 15 threads make 180 million, the
    // ratio is 9.00. Nothing is printed unless both runs exist and the divisor is above zero.
    void scaling(std::FILE *out, const std::string &family, const Target &target) const {
        const std::optional<double> many = throughput(with_threads(family, 15));
        const std::optional<double> one = throughput(with_threads(family, 1));
        if (many && one && *one > 0) {
            print_ratio(out, family, *many / *one, target);
        }
    }

    void throughput_ratio(std::FILE *out, const std::string &label, const std::string &a,
                          const std::string &b) const {
        const std::optional<double> x = throughput(a);
        const std::optional<double> y = throughput(b);
        if (x && y && *y > 0) {
            print_ratio(out, label, *x / *y, {});
        }
    }

    // Works on times, where throughput_ratio works on rates. A filtered run that lacks one of the
    // two cases simply loses the line.
    void ratio(std::FILE *out, const char *label, const std::string &a, const std::string &b,
               const Target &target = {}) const {
        const std::optional<double> x = median(a);
        const std::optional<double> y = median(b);
        if (!x || !y || *y <= 0) {
            return;
        }
        print_ratio(out, label, *x / *y, target);
    }

    // Nanoseconds per iteration, one entry per iteration run, by run name; rates_ below holds the
    // items_per_second values in the same way.
    std::map<std::string, std::vector<double>> times_;
    // Filled only by median aggregates, so it stays empty in a run without repetitions; the same
    // goes for median_rates_.
    std::map<std::string, double> medians_;
    std::map<std::string, std::vector<double>> rates_;
    std::map<std::string, double> median_rates_;
    // Family index and instance index to run name. The map's own ordering restores the order of
    // registration even when the runs were interleaved.
    std::map<std::pair<std::int64_t, std::int64_t>, std::string> order_;
    std::map<std::string, double> allocation_counts_;
};

// --evaluations=N: evaluations per allocation count (default one million).
void take_own_flags(int *argc, char **argv) {
    // Starts at 1 because argv[0], the program's name, is kept as it is.
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const char *prefix = "--evaluations=";
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) {
            // atoll returns 0 for text that is not a number, and the lower bound turns that, a
            // zero or a negative value into 1, so the counting loops run at least once.
            evaluations = std::max<std::int64_t>(1, std::atoll(argv[i] + std::strlen(prefix)));
            continue;
        }
        // Compacts the array in place. kept is at most i, so no argument is overwritten before it
        // has been read: "prog --evaluations=5 --x" becomes "prog --x" with a count of 2.
        argv[kept++] = argv[i];
    }
    *argc = kept;
    // Restores the null entry that ends argv. The index is at most the original count, where the
    // null entry already stood, so it stays within the array.
    argv[kept] = nullptr;
}

}  // namespace

int main(int argc, char **argv) {
    // Has to come before the benchmark library parses the line: an --evaluations flag still
    // present would be reported as unrecognized and end the program with status 1.
    take_own_flags(&argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // libfiu has to be initialised before the cases call it, and the modules before the lookup
    // below; bench_init_modules also arms the points that the armed cases evaluate and opens the
    // debug log.
    fiu_init(0);
    bench_init_modules();
    // The name index is built by the first lookup, before any case runs.
    benchmark::DoNotOptimize(fip_check_and_process_impl("hot", fip_entry_hot_disarmed.id, 0, 0, 0, 0));
    register_cases();

    RatioReporter reporter;
    // Fills the reporter through ReportRuns; the summary and the ratios read what it stored and so
    // can only be printed afterwards.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_summary(stdout);
    reporter.print_ratios(stdout);
    benchmark::Shutdown();
    remove_own_log();
    return 0;
}
