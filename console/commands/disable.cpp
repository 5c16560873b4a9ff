// SPDX-License-Identifier: MIT
// The disable command, and the disarming it shares with the end of a
// control-socket session.
#include "commands.hpp"

#include <cstring>

#include "console/console_log.hpp"
#include "murn.h"
#include "murn_ctl.h"
#include "platform/atomic_fields.hpp"

namespace murn::ctl {

void disarm(const Target &target, std::int32_t id) noexcept {
    ModuleState *const state = module_state(target.name);
    FipState *const fip = state != nullptr ? fip_state(*state, id) : nullptr;
    if (fip != nullptr) {
        prepare_disarm(*fip);
    }
    fip_disable(target.name, id);
    if (fip != nullptr) {
        after_disarm(*fip);
    }
    claim(*target.fip, target.name, id, 0);
}

int run_disable(Words &words, Reply &reply, const Context &context) noexcept {
    std::string_view module_word;
    FipWord fip_word;
    int status = fip_words(words, reply, "usage: disable M ID", module_word, fip_word, true);
    Target target;
    if (status == MURN_CTL_OK) {
        status = find_target(reply, module_word, fip_word, target);
    }
    const std::int32_t id = fip_word.id;
    if (status != MURN_CTL_OK || context.effect == Effect::check) {
        return status;
    }
    if (!reply.reserve(1024)) {
        return MURN_CTL_NO_MEMORY;
    }
    fip_entry_t &fip = *target.fip;
    const bool was_armed = relaxed_load(fip.enabled) != 0;
    const std::string_view description(fip.description, strnlen(fip.description, description_size));

    disarm(target, id);

    reply.format("disarmed %s FIP %d (", target.name, static_cast<int>(id));
    reply.quoted(description, description_size);
    reply.append(was_armed ? ")\n" : "), which was not armed\n");
    log_event("disarmed %s FIP %d", target.name, static_cast<int>(id));
    return MURN_CTL_OK;
}

}  // namespace murn::ctl
