// SPDX-License-Identifier: MIT
// The commands that report and change nothing: modules, show, stats, handler
// and images.
#include "commands.hpp"

#include <cinttypes>
#include <cstdlib>

#include "console/images.hpp"
#include "murn.h"
#include "murn_ctl.h"
#include "registry/record_walk.hpp"

namespace murn::ctl {

namespace {

// The one module word of a command taking nothing else, as the name of a
// known module; otherwise the usage or the unknown name is replied.
int module_argument(Words &words, Reply &reply, const char *usage, char (&name)[module_name_size]) noexcept {
    // An empty word means the line held nothing after the command, and done() catches a second
    // word, so both "show" and "show a b" get the usage reply.
    const std::string_view module_word = words.next();
    if (module_word.empty() || !words.done()) {
        return fail(reply, usage);
    }
    // A word too long for `name` gives null here as well and leaves the array unwritten, so
    // callers may use `name` only after MURN_CTL_OK.
    if (module_named(module_word, name) == nullptr) {
        return unknown_module(reply, module_word);
    }
    return MURN_CTL_OK;
}

}  // namespace

int run_modules(Words &words, Reply &reply, const Context &) noexcept {
    if (!words.done()) {
        return fail(reply, "usage: modules");
    }
    // Asked before the library call, so that having no records gets a message of its own and a
    // null text further down can be answered as a lack of memory.
    if (root_records().empty()) {
        return fail(reply, "no module records in this process");
    }
    char *text = nullptr;
    fip_show_modules(&text);
    if (text == nullptr) {
        return MURN_CTL_NO_MEMORY;
    }
    reply.append(text);
    std::free(text);
    return MURN_CTL_OK;
}

int run_show(Words &words, Reply &reply, const Context &) noexcept {
    char name[module_name_size];
    if (const int status = module_argument(words, reply, "usage: show M", name); status != MURN_CTL_OK) {
        return status;
    }
    char *text = nullptr;
    // Both signs of failure share one path: free() does nothing on null, and a text left behind by
    // a failed call is still released.
    if (fip_show(name, &text) == 0 || text == nullptr) {
        std::free(text);
        return MURN_CTL_NO_MEMORY;
    }
    reply.append(text);
    std::free(text);
    return MURN_CTL_OK;
}

int run_handler(Words &words, Reply &reply, const Context &) noexcept {
    char name[module_name_size];
    if (const int status = module_argument(words, reply, "usage: handler M", name); status != MURN_CTL_OK) {
        return status;
    }
    // The handler is only compared with null, never called.
    const bool attached = fip_get_usr_input_handler(name) != nullptr;
    reply.format("module %s has %s user-input handler\n", name, attached ? "a" : "no");
    return MURN_CTL_OK;
}

int run_images(Words &words, Reply &reply, const Context &) noexcept {
    if (!words.done()) {
        return fail(reply, "usage: images");
    }
    describe_images(reply);
    return MURN_CTL_OK;
}

// Ends without a line break because the callers finish the line differently: stats adds a bare
// break, a wait that ended in an error adds a closing bracket first.
void append_counts(Reply &reply, const Counts &c) noexcept {
    reply.format("hits=%" PRIu64 " fired=%" PRIu64 " paused=%u", c.hits, c.fired, static_cast<unsigned>(c.paused));
}

// Does not go through module_argument, because it needs the console's state and not just a known
// name. A module that the library knows but that was not initialised through murn_ctl_module_init
// is refused here by find_counters, while show has no such check.
int run_stats(Words &words, Reply &reply, const Context &) noexcept {
    const std::string_view module_word = words.next();
    if (module_word.empty() || !words.done()) {
        return fail(reply, "usage: stats M");
    }
    CounterTarget target;
    if (const int status = find_counters(reply, module_word, target); status != MURN_CTL_OK) {
        return status;
    }
    // Ids start at 1 and include fip_count, so a count of 3 gives the lines FIP 1, FIP 2 and FIP
    // 3. Staying within that range is what allows the result of fip_state to be dereferenced
    // without a null check.
    for (std::int32_t id = 1; id <= target.module->fip_count; ++id) {
        const FipState &fip = *fip_state(*target.module, id);
        reply.format("FIP %d %s ", static_cast<int>(id), armed(fip) ? "armed" : "disarmed");
        // Each FIP's counters are read as its line is written, while evaluation may go on
        // counting, so the lines together are no snapshot of one moment.
        append_counts(reply, counts(fip));
        reply.append("\n");
    }
    return MURN_CTL_OK;
}

}  // namespace murn::ctl
