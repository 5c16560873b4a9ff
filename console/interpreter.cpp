// SPDX-License-Identifier: MIT
// The command interpreter's entry points: a line checked, its command found
// in the command table and run under the command lock (a wait finishes
// outside it, an apply goes to the scenario's own locking), and the reply
// handed to the caller; the end of a control-socket session; murn_ctl_exec.
// The commands themselves live in commands/.
#include "interpreter.hpp"

#include <atomic>
#include <cinttypes>
#include <cstdlib>
#include <optional>

#include "commands/commands.hpp"
#include "console_log.hpp"
#include "murn_ctl.h"
#include "platform/lock.hpp"
#include "reply.hpp"
#include "console/server/scenario.hpp"
#include "console/server/session_claims.hpp"

namespace murn::ctl {

namespace {

// Commands run one at a time: a command's checks and its effect must not
// interleave with another command on the same records.
murn::Mutex command_mutex;

struct Command {
    std::string_view name;
    int (*run)(Words &, Reply &, const Context &) noexcept;
    bool in_scenario;  // a scenario's line may be this command
};

constexpr Command commands[] = {
    {"modules", run_modules, false}, {"show", run_show, false},   {"enable", run_enable, true},
    {"disable", run_disable, true},  {"wakeup", run_wakeup, true}, {"stats", run_stats, false},
    {"handler", run_handler, false}, {"images", run_images, false}, {"help", run_help, false},
};

std::string_view without_line_break(std::string_view line) noexcept {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
    }
    return line;
}

// The line without its line break, checked for length and control bytes.
int checked_line(std::string_view &line, Reply &reply) noexcept {
    line = without_line_break(line);
    return check_line_bytes(line, reply);
}

// Runs the line under the command lock; a wait is left pending. In a
// scenario only its commands are taken.
int run(std::string_view line, Reply &reply, PendingWait &wait, const Context &context,
        bool in_scenario = false) noexcept {
    if (const int status = checked_line(line, reply); status != MURN_CTL_OK) {
        return status;
    }
    Words words(line);
    const std::string_view command = words.next();
    if (command.empty()) {
        return MURN_CTL_OK;
    }
    // The one command that finishes outside the lock.
    if (command == "wait") {
        return run_wait(words, reply, wait);
    }
    for (const Command &c : commands) {
        if (c.name == command && (c.in_scenario || !in_scenario)) {
            return c.run(words, reply, context);
        }
    }
    if (in_scenario) {
        return fail_quoting(reply, "", command, " cannot be a line of a scenario (enable, disable, wait, wakeup)");
    }
    return fail_quoting(reply, "unknown command ", command, " (try help)");
}

// The reply text to the caller, with the status that goes with it.
int hand_over(Reply &text, int status, char **reply) noexcept {
    char *released = text.release();
    if (released == nullptr) {
        return MURN_CTL_NO_MEMORY;
    }
    if (status == MURN_CTL_NO_MEMORY) {
        std::free(released);
        return status;
    }
    *reply = released;
    return status;
}

}  // namespace

int scenario_line(std::string_view line, Effect effect, SessionId session, Reply &reply,
                  PendingWait &wait) noexcept {
    return run(line, reply, wait, Context{session, effect}, true);
}

void end_session(SessionId session) noexcept {
    const LockGuard lock(command_mutex);
    while (const std::optional<Claim> held = take_claim(session)) {
        Target target;
        Reply ignored;
        FipWord fip{{}, held->id, false};
        // The module is looked up again: only a FIP still at its record goes.
        if (find_target(ignored, held->module, fip, target) == MURN_CTL_OK && target.fip == held->fip) {
            disarm(target, held->id);
            log_event("disarmed %s FIP %d: session %" PRIu64 " ended", target.name, static_cast<int>(held->id),
                      session);
        }
    }
}

void lock_commands() noexcept {
    command_mutex.lock();
}

void unlock_commands() noexcept {
    command_mutex.unlock();
}

bool may_block(std::string_view line) noexcept {
    const std::string_view command = Words(line).next();
    return command == "wait" || command == "apply";
}

int execute(std::string_view line, char **reply, const std::atomic<bool> *cancel, SessionId session) noexcept {
    if (reply == nullptr) {
        return MURN_CTL_ERROR;
    }
    *reply = nullptr;
    Reply text;
    PendingWait wait;
    int status = checked_line(line, text);
    if (status == MURN_CTL_OK) {
        // A scenario takes the lock for its lines itself, and not across
        // its waits.
        Words words(line);
        if (words.next() == "apply") {
            status = apply_command(words.take_rest(), text, cancel, session);
        } else {
            const LockGuard lock(command_mutex);
            status = run(line, text, wait, Context{session, Effect::apply});
        }
    }
    if (status == MURN_CTL_OK && wait.fip != nullptr) {
        status = finish_wait(wait, text, cancel);
    }
    return hand_over(text, status, reply);
}

int execute_scenario(std::string_view text, char **reply, const std::atomic<bool> *cancel,
                     SessionId session) noexcept {
    if (reply == nullptr) {
        return MURN_CTL_ERROR;
    }
    *reply = nullptr;
    Reply out;
    const int status = apply_scenario(text, out, cancel, session);
    return hand_over(out, status, reply);
}

bool starts_with_command(std::string_view line) noexcept {
    const std::string_view word = Words(line).next();
    if (word == "wait" || word == "apply") {
        return true;
    }
    for (const Command &c : commands) {
        if (c.name == word) {
            return true;
        }
    }
    return false;
}

std::optional<std::size_t> incoming_scenario(std::string_view line) noexcept {
    Reply ignored;
    if (checked_line(line, ignored) != MURN_CTL_OK) {
        return std::nullopt;
    }
    Words words(line);
    return words.next() == "apply" ? scenario_line_count(words.take_rest()) : std::nullopt;
}

}  // namespace murn::ctl

extern "C" MURN_CTL_API int murn_ctl_exec(const char *line, char **reply) {
    if (line == nullptr) {
        if (reply == nullptr) {
            return MURN_CTL_ERROR;
        }
        *reply = nullptr;
        murn::ctl::Reply text;
        text.append("error: no command line\n");
        *reply = text.release();
        return *reply != nullptr ? MURN_CTL_ERROR : MURN_CTL_NO_MEMORY;
    }
    return murn::ctl::execute(line, reply);
}
