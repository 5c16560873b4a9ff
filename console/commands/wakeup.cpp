// SPDX-License-Identifier: MIT
// The wakeup command: the threads that action=pause holds at a FIP released.
#include "commands.hpp"

#include "console/console_log.hpp"
#include "murn_ctl.h"

namespace murn::ctl {

// Takes exactly a module and a FIP word, finds the console's state of that FIP and wakes the
// threads paused there. A check run goes through the same parsing and lookup, so it reports their
// errors, but returns before wake is called.
int run_wakeup(Words &words, Reply &reply, const Context &context) noexcept {
    std::string_view module_word;
    FipWord fip_word;
    int status = fip_words(words, reply, "usage: wakeup M ID", module_word, fip_word, true);
    CounterTarget target;
    if (status == MURN_CTL_OK) {
        status = find_counters(reply, module_word, fip_word, target);
    }
    // Read after the lookup: a FIP given by name still has id 0 when fip_words returns.
    const std::int32_t id = fip_word.id;
    if (status != MURN_CTL_OK || context.effect == Effect::check) {
        return status;
    }
    const unsigned released = wake(*target.fip);
    reply.format("released %u thread%s paused at %s FIP %d\n", released, released == 1 ? "" : "s", target.name,
                 static_cast<int>(id));
    log_event("woke %s FIP %d: %u released", target.name, static_cast<int>(id), released);
    return MURN_CTL_OK;
}

}  // namespace murn::ctl
