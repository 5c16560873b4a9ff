// SPDX-License-Identifier: MIT
// The wait command, in its two halves: checked under the command lock and
// left pending (run_wait), then waited for with no lock held (finish_wait),
// in slices short enough to notice a caller that gave it up.
#include "commands.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <optional>

#include "console/option_values.hpp"
#include "murn_ctl.h"

namespace murn::ctl {

namespace {

// Turns the words of a wait into a PendingWait, then blocks on it. run_wait reads the options
// before it looks up the module and FIP, so a malformed option is refused ahead of an unknown
// module, and it fills in the FIP pointer and name only once everything has passed. finish_wait
// follows that pointer, so it may come only after a run_wait that returned MURN_CTL_OK. Both
// halves answer through the Reply.
constexpr const char *wait_usage = "usage: wait M ID [hits=N] [fired=N] [timeout=MS]";
constexpr std::uint32_t default_wait_ms = 10000;

// The two flags belong to run_wait and outlive the single word, which is how repeats are caught.
// hits= and fired= share one flag, so "hits=3 fired=2" is refused at its second word.
int parse_wait_option(Reply &reply, std::string_view word, PendingWait &wait, bool &counter_given,
                      bool &timeout_given) noexcept {
    const bool is_hits = has_prefix(word, "hits=");
    if (is_hits || has_prefix(word, "fired=")) {
        if (counter_given) {
            return fail(reply, "wait takes one of hits= and fired=, once");
        }
        counter_given = true;
        wait.counter = is_hits ? Counter::hits : Counter::fired;
        const std::string_view value = word.substr(is_hits ? 5 : 6);
        const std::optional<std::uint64_t> n = decimal_value(value);
        // An unreadable value leaves 0 here, but the refusal below ends run_wait's loop, so that 0
        // is not waited for.
        wait.n = n.value_or(0);
        if (!n || *n == 0) {
            return fail_quoting(reply, is_hits ? "hits= takes a whole number of 1 or more, not "
                                               : "fired= takes a whole number of 1 or more, not ",
                                value, "");
        }
        return MURN_CTL_OK;
    }
    if (has_prefix(word, "timeout=")) {
        if (timeout_given) {
            return fail(reply, "timeout= given twice");
        }
        timeout_given = true;
        std::uint32_t ms = 0;
        if (!parse_ms(word.substr(8), ms)) {
            return fail_quoting(reply, "timeout= takes milliseconds, 0..4294967295, not ", word.substr(8), "");
        }
        // timeout=0 is accepted: wait_until_reached then asks once with a slice of 0 and answers
        // at once.
        wait.timeout = std::chrono::milliseconds(ms);
        return MURN_CTL_OK;
    }
    return fail_quoting(reply, "unknown option ", word, " (wait takes hits=, fired=, timeout=)");
}

// How often a wait looks whether its caller gave it up.
constexpr std::chrono::milliseconds cancel_check{100};

// Repeats wait_for in slices until the count is reached, the caller gives up or the deadline
// passes. A null `cancel` means nobody can give up, so one slice covers all the time left.
// Reaching the count is tested first and wins over a cancel or timeout that falls in the same
// slice.
int wait_until_reached(const PendingWait &wait, Reply &reply, const std::atomic<bool> *cancel) noexcept {
    using clock = std::chrono::steady_clock;
    // Fixed once, so the slices share one time limit instead of each starting a new one.
    const clock::time_point deadline = clock::now() + wait.timeout;
    const char *const counter = wait.counter == Counter::hits ? "hits" : "fired";
    const int id = static_cast<int>(wait.fip->id);
    for (;;) {
        // Rounded up: 0.4 ms left becomes a 1 ms wait, where rounding down would give 0 and spin
        // until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
        // With `cancel` given and 250 ms left, the slices are at most 100, 100 and 50 ms.
        const auto slice = cancel != nullptr ? std::min(left, cancel_check) : left;
        // The deadline can pass between the test at the loop's end and this point, which makes the
        // slice negative; it is raised to 0.
        const WaitResult result = wait_for(*wait.fip, wait.counter, wait.n, std::max(slice, decltype(slice){0}));
        if (result.reached) {
            reply.format("reached %s FIP %d %s=%" PRIu64 ": ", wait.name, id, counter, wait.n);
            append_counts(reply, result.counts);
            reply.append("\n");
            return MURN_CTL_OK;
        }
        const bool cancelled = cancel != nullptr && cancel->load(std::memory_order_acquire);
        if (cancelled || clock::now() >= deadline) {
            if (cancelled) {
                reply.format("error: the wait for %s FIP %d %s=%" PRIu64 " ended with the console's serving (", wait.name,
                             id, counter, wait.n);
            } else {
                reply.format("error: %s FIP %d did not reach %s=%" PRIu64 " within %lld ms (", wait.name, id, counter,
                             wait.n, static_cast<long long>(wait.timeout.count()));
            }
            append_counts(reply, result.counts);
            // A FIP that is not armed counts nothing: waiting longer would not help.
            reply.append(!cancelled && !armed(*wait.fip) ? "); it is disarmed: nothing counts until it is armed\n"
                                                         : ")\n");
            return MURN_CTL_ERROR;
        }
    }
}

}  // namespace

int run_wait(Words &words, Reply &reply, PendingWait &wait) noexcept {
    std::string_view module_word;
    FipWord fip_word;
    int status = fip_words(words, reply, wait_usage, module_word, fip_word);
    wait = PendingWait{};
    wait.timeout = std::chrono::milliseconds(default_wait_ms);
    bool counter_given = false, timeout_given = false;
    // Stops at the first bad word, so the reply holds one error only.
    while (status == MURN_CTL_OK && !words.done()) {
        status = parse_wait_option(reply, words.next(), wait, counter_given, timeout_given);
    }
    CounterTarget target;
    if (status == MURN_CTL_OK) {
        status = find_counters(reply, module_word, fip_word, target);
    }
    if (status == MURN_CTL_OK) {
        wait.fip = target.fip;
        // `target` ends with this call, so the name is copied out of it; the FIP's state is only
        // pointed to.
        std::memcpy(wait.name, target.name, sizeof wait.name);
    }
    return status;
}

int finish_wait(const PendingWait &wait, Reply &reply, const std::atomic<bool> *cancel) noexcept {
    return wait_until_reached(wait, reply, cancel);
}

}  // namespace murn::ctl
