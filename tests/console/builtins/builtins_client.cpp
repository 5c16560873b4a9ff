// SPDX-License-Identifier: MIT
// A client whose modules are initialised through murn_ctl_module_init, armed
// through the console's built-in engine as the console's commands arm them:
// prepare_arming, fip_enable, finish_arming. Each scenario prints what it
// saw.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include "console/builtins/builtins.hpp"
#include "mtrack.h"
#include "murn.h"
#include "murn_ctl.h"

// Runs one named scenario against module bt and prints results, counters and timings. Scenarios
// initialise the modules first, fill an ArmingOptions, arm a point through arm or a variant of it,
// and then pass occasions through FIP_CHECK, on the main thread or on workers. The comparator and
// handlers share two globals, reject_every and chatty, which a scenario sets before its first
// occasion. Module bare has no comparator and serves only the comparison in parity. Status 0 means
// the scenario ran to its end, 2 a bad command line, and 3 a failed CHECK.
FIP_MODULE(bt);
FIP_DECLARE(bt, point, "a free point");
FIP_DECLARE_ACTION(bt, fixed, 2, "a point bound to action 2");
FIP_MODULE(bare);
FIP_DECLARE(bare, point, "a point of a module without a comparator");

namespace {

using murn::ctl::ArmingOptions;
using Clock = std::chrono::steady_clock;

#define CHECK(cond)                                                               \
    do {                                                                          \
        if (!(cond)) {                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::exit(3);                                                         \
        }                                                                         \
    } while (0)

// What the client's own comparator rejects: every occasion whose first
// argument is a multiple of reject_every (0: none).
std::atomic<std::uintptr_t> reject_every{0};
// A plain bool is enough: parity alone sets it and starts no threads, while the worker threads of
// other scenarios only read it.
bool chatty = false;  // print every call of the client's comparator and handlers

const char *data_text(void *data) {
    return data != nullptr ? static_cast<const char *>(data) : "(none)";
}

// The test on a2 comes first, so an occasion with a2 equal to 7 gets 5 whatever reject_every
// holds. With reject_every at 4, first arguments 0, 4 and 8 get 1 and the rest get 0; argument 0
// is a multiple of every k.
int32_t client_comparator(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                          void *data) {
    if (chatty) {
        std::printf("  comparator: %s FIP %d args %" PRIuPTR " %" PRIuPTR " %" PRIuPTR " %" PRIuPTR " data=%s\n",
                    module, static_cast<int>(id), a1, a2, a3, a4, data_text(data));
    }
    // Loaded once, so the value tested for zero below is the same one used as the divisor.
    const std::uintptr_t k = reject_every.load();
    if (a2 == 7) {
        return 5;  // a rejection that is neither 0 nor 1
    }
    return k != 0 && a1 % k == 0 ? 1 : 0;
}

int32_t returns_one(int32_t id, uintptr_t a1, uintptr_t, uintptr_t, uintptr_t, void *data) {
    if (chatty) {
        std::printf("  handler one: FIP %d arg1 %" PRIuPTR " data=%s\n", static_cast<int>(id), a1, data_text(data));
    }
    return 1;
}

int32_t returns_two(int32_t id, uintptr_t a1, uintptr_t, uintptr_t, uintptr_t, void *data) {
    if (chatty) {
        std::printf("  handler two: FIP %d arg1 %" PRIuPTR " data=%s\n", static_cast<int>(id), a1, data_text(data));
    }
    return 2;
}

int32_t returns_zero(int32_t id, uintptr_t a1, uintptr_t, uintptr_t, uintptr_t, void *data) {
    if (chatty) {
        std::printf("  handler zero: FIP %d arg1 %" PRIuPTR " data=%s\n", static_cast<int>(id), a1, data_text(data));
    }
    return 0;
}

// Row 9 is named like a built-in: lookups by name find it first.
fip_action_t client_actions[] = {
    {1, "one", returns_one},
    {2, "two", returns_two},
    {3, "zero", returns_zero},
    {4, "no handler", nullptr},
    {9, "log", returns_one},
};
// Must equal the number of rows in client_actions: init passes it as the table's length, and
// table() sizes its copy by it.
constexpr int32_t client_rows = 5;

// Gives both modules the same rows through either entry point, so that parity can compare the two.
// Helpers that ask for the console's state of bt need the console form, init(true).
void init(bool console) {
    if (console) {
        CHECK(murn_ctl_module_init("bt", client_rows, nullptr, client_comparator, client_actions) == 0);
        CHECK(murn_ctl_module_init("bare", client_rows, nullptr, nullptr, client_actions) == 0);
    } else {
        CHECK(fip_module_init("bt", client_rows, nullptr, client_comparator, client_actions) == 0);
        CHECK(fip_module_init("bare", client_rows, nullptr, nullptr, client_actions) == 0);
    }
}

// These follow the order of the declarations at the top: a FIP declared ahead of point in bt would
// shift both numbers.
const int32_t point = 2;  // FIP ids: the dummy record is 1
const int32_t fixed = 3;

// Looks only in bt, and ends the program if the console keeps no state for the id, so callers can
// use the reference unchecked. Call it after bt was initialised through the console.
murn::ctl::FipState &state_of(int32_t id) {
    murn::ctl::FipState *fip = murn::ctl::fip_state("bt", id);
    CHECK(fip != nullptr);
    return *fip;
}

using murn::ctl::Builtin;

// Looks the id up at each call, because a built-in's id depends on the client table in force:
// table() initialises bt again with fewer rows and asks anew.
int32_t builtin_id(Builtin action) {
    murn::ctl::ModuleState *module = murn::ctl::module_state("bt");
    CHECK(module != nullptr);
    const std::optional<int32_t> id = murn::ctl::builtin_id(*module, action);
    CHECK(id.has_value());
    return *id;
}

// Arms FIP `id` of bt as the console does.
std::uint64_t arm(int32_t id, const ArmingOptions &options, Builtin action, int32_t repeat = 0,
                  const char *data = nullptr) {
    // The options go in before fip_enable, so that they are in place when the point becomes armed;
    // finish_arming follows once it is.
    const std::uint64_t seed = murn::ctl::prepare_arming(state_of(id), options);
    void *blob = nullptr;
    if (data != nullptr) {
        // The data is a tracked copy, terminator included because data_text prints it as a C
        // string. Nothing in this client frees it after it is handed to fip_enable.
        blob = mtrack_alloc(std::strlen(data) + 1);
        CHECK(blob != nullptr);
        std::memcpy(blob, data, std::strlen(data) + 1);
    }
    fip_enable("bt", id, repeat, builtin_id(action), blob);
    murn::ctl::finish_arming(state_of(id));
    return seed;
}

// The console's way to disarm: fip_disable framed by the two calls on the console's own state. The
// "disable" case of pause() leaves both out on purpose, to show what fip_disable does alone.
void disarm(int32_t id) {
    murn::ctl::prepare_disarm(state_of(id));
    fip_disable("bt", id);
    murn::ctl::after_disarm(state_of(id));
}

void print_counts(int32_t id) {
    const murn::ctl::Counts c = murn::ctl::counts(state_of(id));
    std::printf("hits=%" PRIu64 " fired=%" PRIu64 " paused=%u\n", c.hits, c.fired, static_cast<unsigned>(c.paused));
}

// Base 0 accepts prefixes: "0x10" is 16 and "010" is 8, and text without a leading number gives 0.
// The copy into a string supplies the terminator that strtoull needs and a string_view does not
// promise.
std::uint64_t number(std::string_view text) {
    return std::strtoull(std::string(text).c_str(), nullptr, 0);
}

// occasions N [skip=N] [every=N] [prob=MILLIONTHS] [seed=S] [argK=V] [tid=self|other] [pid=self|other]
//           [reject=K] [repeat=N] [list=N]
// Arms bt's point with the built-in fail and runs N occasions, occasion i
// with the arguments (i, i % 3, 0, 0); prints the occasions that fired (the
// first `list` of them, all by default), their number and the counters.
int occasions(const std::vector<std::string_view> &args) {
    init(true);
    const std::uint64_t n = number(args.at(0));
    ArmingOptions options;
    int32_t repeat = 0;
    std::uint64_t list = UINT64_MAX;
    bool other_thread = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view word = args[i];
        // A word without "=" gives npos, so key is the whole word, and npos + 1 wraps to 0, making
        // value the whole word too. This is how the bare word tid_of_worker is recognised.
        const std::size_t eq = word.find('=');
        const std::string_view key = word.substr(0, eq);
        const std::string_view value = word.substr(eq + 1);
        if (key == "skip") {
            options.skip = number(value);
        } else if (key == "every") {
            options.every = number(value);
        } else if (key == "prob") {
            options.prob_millionths = static_cast<std::uint32_t>(number(value));
        } else if (key == "seed") {
            options.seed = number(value);
        } else if (key.size() == 4 && key.substr(0, 3) == "arg") {
            // The digit is one-based: arg2=7 has key[3] equal to '2', so it sets args[1] to 7.
            options.args[key[3] - '1'] = static_cast<std::uintptr_t>(number(value));
        } else if (key == "tid") {
            // The offset gives an id that differs from the calling thread's, so the filter should
            // turn its occasions away.
            options.tid = value == "self" ? gettid() : gettid() + 1000000;
        } else if (key == "tid_of_worker") {
            other_thread = true;
            options.tid = gettid();  // the main thread's: the worker never matches
        } else if (key == "pid") {
            options.pid = value == "self" ? getpid() : getpid() + 1000000;
        } else if (key == "reject") {
            reject_every = static_cast<std::uintptr_t>(number(value));
        } else if (key == "repeat") {
            repeat = static_cast<int32_t>(number(value));
        } else if (key == "list") {
            list = number(value);
        } else {
            std::fprintf(stderr, "unknown option %.*s\n", static_cast<int>(word.size()), word.data());
            return 2;
        }
    }
    // Armed only after all words are parsed, so an unknown option returns 2 without leaving
    // anything armed.
    arm(point, options, Builtin::fail, repeat);
    std::vector<std::uint64_t> fired;
    const auto run = [&] {
        for (std::uint64_t i = 0; i < n; ++i) {
            // The built-in fail is recognised by its result of 1; other results are not listed.
            // Occasion 5 passes (5, 2, 0, 0). The second argument stays below 3, so the
            // comparator's special case for 7 is not reached here.
            if (FIP_CHECK(bt, point, i, i % 3, 0, 0) == 1) {
                fired.push_back(i);
            }
        }
    };
    // The occasions run on one thread, either the worker or this one, and the join comes before
    // fired is read, so the vector needs no lock.
    if (other_thread) {
        std::thread worker(run);
        worker.join();
    } else {
        run();
    }
    std::printf("fired:");
    // The list option shortens only this printout; the count below still covers every fired
    // occasion.
    for (std::size_t i = 0; i < fired.size() && i < list; ++i) {
        std::printf(" %" PRIu64, fired[i]);
    }
    std::printf("\ncount=%zu\n", fired.size());
    print_counts(point);
    return 0;
}

// threads T N [every=N] prob seed: T threads run N occasions each at once.
int threads(const std::vector<std::string_view> &args) {
    init(true);
    // The five arguments are positional plain numbers and all are required, since at() throws for
    // a missing one. For example "8 1000 2 500000 1" runs 8 threads of 1000 occasions, 8000 in
    // total, with every 2, probability 500000 millionths and seed 1.
    const unsigned t = static_cast<unsigned>(number(args.at(0)));
    const std::uint64_t n = number(args.at(1));
    ArmingOptions options;
    options.every = number(args.at(2));
    options.prob_millionths = static_cast<std::uint32_t>(number(args.at(3)));
    options.seed = number(args.at(4));
    arm(point, options, Builtin::fail);
    std::atomic<unsigned long> fired{0};  // 64-bit atomics are not lock-free on every target
    std::vector<std::thread> workers;
    for (unsigned k = 0; k < t; ++k) {
        workers.emplace_back([&] {
            for (std::uint64_t i = 0; i < n; ++i) {
                // Adds the result itself, which counts firings as long as fail yields 1. Each
                // thread counts i from 0, so the same first arguments recur across threads.
                fired += static_cast<unsigned long>(FIP_CHECK(bt, point, i, 0, 0, 0));
            }
        });
    }
    for (std::thread &w : workers) {
        w.join();
    }
    std::printf("count=%lu\n", fired.load());
    print_counts(point);
    return 0;
}

// Each built-in action's effect.
int actions(const std::vector<std::string_view> &args) {
    init(true);
    const std::string_view which = args.at(0);
    ArmingOptions options;
    if (which == "errno") {
        options.errno_value = ENOSPC;
        arm(point, options, Builtin::errno_value);
        // Cleared after arming, so a value left by the setup can't pass for the one the action
        // sets.
        errno = 0;
        const int32_t result = FIP_CHECK(bt, point, 0, 0, 0, 0);
        // Saved at once, because printf and other library calls may change errno.
        const int seen = errno;
        std::printf("result=%d errno=%s\n", static_cast<int>(result), seen == ENOSPC ? "ENOSPC" : std::strerror(seen));
    } else if (which == "sleep") {
        options.sleep_ms = 150;
        arm(point, options, Builtin::sleep);
        // The clock starts after arming, so the measured time covers only the check.
        const Clock::time_point start = Clock::now();
        const int32_t result = FIP_CHECK(bt, point, 0, 0, 0, 0);
        const auto slept = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        std::printf("result=%d slept at least 150 ms: %s\n", static_cast<int>(result), slept >= 150 ? "yes" : "no");
    } else if (which == "log") {
        arm(point, options, Builtin::log);
        const int32_t first = FIP_CHECK(bt, point, 1, 2, 3, 0xff);
        std::printf("result=%d\n", static_cast<int>(first));
    } else if (which == "abort") {
        arm(point, options, Builtin::abort);
        // abort does not flush stdio, so output still in the buffer would be lost. The line after
        // the check appears only if the check returned.
        std::fflush(stdout);
        FIP_CHECK(bt, point, 1, 0, 0, 0);
        std::printf("still running\n");
    } else if (which == "fail") {
        // A repeat of 2 against three checks: the last one shows the result once the repeats are
        // used up, and armed shows whether the point then counts as disarmed.
        arm(point, options, Builtin::fail, 2);
        const int32_t a = FIP_CHECK(bt, point, 0, 0, 0, 0);
        const int32_t b = FIP_CHECK(bt, point, 0, 0, 0, 0);
        const int32_t c = FIP_CHECK(bt, point, 0, 0, 0, 0);
        std::printf("results %d %d %d armed=%d\n", static_cast<int>(a), static_cast<int>(b), static_cast<int>(c),
                    murn::ctl::armed(state_of(point)) ? 1 : 0);
    } else {
        return 2;
    }
    print_counts(point);
    return 0;
}

// Polls each millisecond until at least n threads are paused. The 20 s limit turns a thread that
// never pauses into a failed CHECK with status 3, where the test would otherwise hang.
void wait_until_paused(unsigned n) {
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(20);
    while (murn::ctl::counts(state_of(point)).paused < n) {
        CHECK(Clock::now() < give_up);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// pause T HOW: T threads pause at bt's point and are released by HOW:
// wakeup, disarm (the console's), disable (fip_disable alone), rearm, or
// timeout (each pause ends by itself after 300 ms).
int pause(const std::vector<std::string_view> &args) {
    init(true);
    const unsigned t = static_cast<unsigned>(number(args.at(0)));
    const std::string_view how = args.at(1);
    ArmingOptions options;
    if (how == "timeout") {
        options.pause_timeout_ms = 300;
    }
    arm(point, options, Builtin::pause);
    std::atomic<unsigned> returned_zero{0};
    std::vector<std::thread> workers;
    const Clock::time_point start = Clock::now();
    for (unsigned k = 0; k < t; ++k) {
        // k is captured by value because the loop changes it while the threads start;
        // returned_zero is shared, and the joins below keep it alive long enough.
        workers.emplace_back([&returned_zero, k] { returned_zero += FIP_CHECK(bt, point, k, 0, 0, 0) == 0 ? 1 : 0; });
    }
    // All t threads must be paused before the release. A thread that reached the point after a
    // wakeup could pause with nobody left to wake it, and the join would then wait on it; one
    // arriving after a disarm would not have paused at all.
    wait_until_paused(t);
    std::printf("paused=%u\n", static_cast<unsigned>(murn::ctl::counts(state_of(point)).paused));
    if (how == "wakeup") {
        std::printf("woken=%u\n", murn::ctl::wake(state_of(point)));
    } else if (how == "disarm") {
        disarm(point);
    } else if (how == "disable") {
        fip_disable("bt", point);
    } else if (how == "rearm") {
        // Arms the point with another action while threads are still paused under the old arming;
        // the joins show that they were let go, and returned_zero what they got.
        arm(point, ArmingOptions{}, Builtin::fail);
    }
    for (std::thread &w : workers) {
        w.join();
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::printf("returned 0: %u of %u\n", returned_zero.load(), t);
    if (how == "timeout") {
        std::printf("paused at least 300 ms: %s\n", took >= 300 ? "yes" : "no");
    }
    // All workers are joined by now, so this wake finds no thread of the scenario paused and shows
    // what a late wakeup reports.
    std::printf("woken after: %u\n", murn::ctl::wake(state_of(point)));
    print_counts(point);
    return 0;
}

// wait_for reached (by occasions on another thread) and timed out.
int wait(const std::vector<std::string_view> &) {
    init(true);
    arm(point, ArmingOptions{}, Builtin::fail);
    // Three occasions 30 ms apart, so the third comes at least 90 ms after the start and the wait
    // below usually begins before its target of 3 is met.
    std::thread worker([] {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            FIP_CHECK(bt, point, 0, 0, 0, 0);
        }
    });
    const murn::ctl::WaitResult reached =
        murn::ctl::wait_for(state_of(point), murn::ctl::Counter::fired, 3, std::chrono::seconds(20));
    // Joined before the second wait, so no further occasion can raise hits towards 4 and that wait
    // has to end by its 100 ms timeout.
    worker.join();
    std::printf("fired>=3: reached=%d fired=%" PRIu64 "\n", reached.reached ? 1 : 0, reached.counts.fired);
    const Clock::time_point start = Clock::now();
    const murn::ctl::WaitResult missed =
        murn::ctl::wait_for(state_of(point), murn::ctl::Counter::hits, 4, std::chrono::milliseconds(100));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::printf("hits>=4: reached=%d hits=%" PRIu64 " waited at least 100 ms: %s\n", missed.reached ? 1 : 0,
                missed.counts.hits, took >= 100 ? "yes" : "no");
    // A zero timeout on a target the three earlier occasions should have met: the counter must be
    // tested before the time limit.
    const murn::ctl::WaitResult at_once =
        murn::ctl::wait_for(state_of(point), murn::ctl::Counter::hits, 3, std::chrono::milliseconds(0));
    std::printf("hits>=3 without waiting: reached=%d\n", at_once.reached ? 1 : 0);
    return 0;
}

// The table and its names: the client's table is not written, the built-in
// rows follow it with the ids after the largest, a client row named like a
// built-in is found by that name, and a module initialised again with
// fip_module_init is the console's no more.
int table(const std::vector<std::string_view> &) {
    // A byte copy, padding included, so the memcmp after init notices a write to any part of the
    // client's table.
    fip_action_t copy[client_rows];
    std::memcpy(copy, client_actions, sizeof copy);
    init(true);
    CHECK(std::memcmp(copy, client_actions, sizeof copy) == 0);
    std::printf("rows=%d\n", static_cast<int>(fip_root_bt.num_actions));
    // Walks the table the root points to after init, not client_actions, so it sees the built-in
    // rows as well. A lookup by name can give another row's id: the built-in named log prints 9,
    // the client's row of that name.
    for (int32_t i = 0; i < fip_root_bt.num_actions; ++i) {
        const fip_action_t &row = fip_root_bt.actions[i];
        murn::ctl::ModuleState &module = *murn::ctl::module_state("bt");
        const std::optional<murn::ctl::Builtin> builtin = murn::ctl::builtin_of(module, row.id);
        const std::optional<int32_t> by_name = murn::ctl::action_by_name(module, row.name);
        std::printf("%d %s: %s, by name %d\n", static_cast<int>(row.id), row.name,
                    builtin ? std::string(murn::ctl::builtin_name(*builtin)).c_str() : "client",
                    by_name ? static_cast<int>(*by_name) : -1);
    }
    std::printf("unknown module: %d\n", static_cast<int>(murn_ctl_module_init("nosuch", 0, nullptr, nullptr, nullptr)));
    // The ids of bt run from 1 to 3, the dummy record included, so 0 and 4 are the first values
    // outside on either side.
    std::printf("state of FIP 0: %s, of FIP 4: %s\n", murn::ctl::fip_state("bt", 0) ? "yes" : "no",
                murn::ctl::fip_state("bt", 4) ? "yes" : "no");
    // Two rows bring the largest client id down from 9 to 2, so the built-in ids move and are
    // looked up again for the line below.
    CHECK(murn_ctl_module_init("bt", 2, nullptr, client_comparator, client_actions) == 0);
    std::printf("again with 2 rows: rows=%d fail=%d\n", static_cast<int>(fip_root_bt.num_actions),
                static_cast<int>(builtin_id(Builtin::fail)));
    CHECK(fip_module_init("bt", client_rows, nullptr, client_comparator, client_actions) == 0);
    std::printf("after fip_module_init: %s\n", murn::ctl::module_state("bt") ? "console's" : "not the console's");
    return 0;
}

// The same arming and occasions through fip_module_init ("plain") or
// murn_ctl_module_init ("console"): the client's comparator and handlers,
// their data, the results and the log must not tell them apart.
int parity(const std::vector<std::string_view> &args) {
    // Anything other than "console" selects the plain form.
    const bool console = args.at(0) == "console";
    init(console);
    chatty = true;
    reject_every = 4;
    // Takes the console's extra steps only for bt, because state_of knows no other module; bare is
    // armed by fip_enable alone in both forms. The action argument is a row id of the client's
    // table, not a built-in.
    const auto enable = [console](const char *module, int32_t id, int32_t repeat, int32_t action, const char *data) {
        if (console && std::strcmp(module, "bt") == 0) {
            murn::ctl::prepare_arming(state_of(id), ArmingOptions{});
        }
        void *blob = nullptr;
        if (data != nullptr) {
            blob = mtrack_alloc(std::strlen(data) + 1);
            std::memcpy(blob, data, std::strlen(data) + 1);
        }
        fip_enable(module, id, repeat, action, blob);
        if (console && std::strcmp(module, "bt") == 0) {
            murn::ctl::finish_arming(state_of(id));
        }
    };
    // The check is an argument, so it is evaluated before fire prints: the lines of the comparator
    // and handlers come out ahead of the "->" line they belong to.
    const auto fire = [](const char *what, int32_t result) { std::printf("%s -> %d\n", what, static_cast<int>(result)); };
    enable("bt", point, 3, 1, "first data");
    // Five occasions against a repeat of 3, so the loop runs past the repeats. Of the arguments 1
    // to 5, only 4 is a multiple of reject_every.
    for (uintptr_t i = 1; i <= 5; ++i) {
        fire("bt point", FIP_CHECK(bt, point, i, 0, 0, 0));
    }
    // Arms the point again without disarming it first, with new data, so the block count at the
    // end also covers data that was replaced.
    enable("bt", point, 0, 2, "second data");
    fire("bt point", FIP_CHECK(bt, point, 1, 0, 0, 0));
    fire("bt point, comparator says 5", FIP_CHECK(bt, point, 1, 7, 0, 0));
    enable("bt", point, 0, 3, nullptr);
    fire("bt point", FIP_CHECK(bt, point, 1, 0, 0, 0));
    enable("bt", point, 0, 4, nullptr);
    fire("bt point, no handler", FIP_CHECK(bt, point, 1, 0, 0, 0));
    enable("bt", point, 0, 9, nullptr);
    fire("bt point, row 9", FIP_CHECK(bt, point, 1, 0, 0, 0));
    fire("bt point by id", FIP_CHECK_ID(bt, point, 1, 0, 0, 0));
    // Asks for action 1 at a point declared with action 2, so the handler line shows which of the
    // two ran. The repeat of 1 leaves the second check below with none.
    enable("bt", fixed, 1, 1, "fixed data");
    fire("bt fixed", FIP_CHECK(bt, fixed, 1, 0, 0, 0));
    fire("bt fixed", FIP_CHECK(bt, fixed, 1, 0, 0, 0));
    fip_disable("bt", point);
    // Calls fip_action directly on the disarmed record, without FIP_CHECK in front; the next line
    // makes the ordinary check for comparison.
    fire("bt point, disarmed, through fip_action", fip_action("bt", &fip_entry_bt_point, 3, 0, 0, 0));
    fire("bt point, disarmed", FIP_CHECK(bt, point, 1, 0, 0, 0));
    enable("bare", 2, 0, 1, nullptr);
    // The first argument is 4, which bt's comparator would reject; bare has no comparator, so the
    // rule does not apply.
    fire("bare point", FIP_CHECK(bare, point, 4, 0, 0, 0));
    // The remaining points are disarmed before counting, so data still held for an armed point
    // does not blur the number of live blocks.
    fip_disable("bt", fixed);
    fip_disable("bare", 2);
    std::printf("tracked blocks: %zu live\n", mtrack_live_blocks());
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        return 2;
    }
    const std::string_view scenario = argv[1];
    // The views point into argv, which lasts as long as the program, so scenarios and their
    // threads may keep them.
    const std::vector<std::string_view> args(argv + 2, argv + argc);
    struct Scenario {
        std::string_view name;
        int (*run)(const std::vector<std::string_view> &);
    };
    static constexpr Scenario scenarios[] = {
        {"occasions", occasions}, {"threads", threads}, {"actions", actions}, {"pause", pause},
        {"wait", wait},           {"table", table},     {"parity", parity},
    };
    for (const Scenario &s : scenarios) {
        if (s.name == scenario) {
            const int status = s.run(args);
            std::fflush(stdout);
            return status;
        }
    }
    return 2;
}
