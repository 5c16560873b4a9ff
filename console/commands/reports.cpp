// SPDX-License-Identifier: MIT
// The commands that report and change nothing: modules, show, stats, handler
// and images.
#include "commands.hpp"

#include <cinttypes>
#include <cstdlib>

#include "console/fip_names.hpp"
#include "console/images.hpp"
#include "murn.h"
#include "console/module_index.hpp"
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

// The library's module report with a "\t\tName: F" line after the "\tFIP
// ID:" line of each named FIP; the report lists the records in section
// order, so the k-th such line is the record at index k.
void append_with_names(Reply &reply, const fip_root_t &root, std::string_view report) noexcept {
    constexpr std::string_view fip_line = "\tFIP ID: ";
    constexpr std::string_view name_line = "\t\tName: ";
    const FipNames names(root);
    // Two passes: the room for the whole text is taken at once.
    std::size_t size = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && !reply.reserve(size)) {
            return;
        }
        std::int32_t index = 0;
        for (std::string_view rest = report; !rest.empty();) {
            const std::size_t end = rest.find('\n');
            const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
            rest.remove_prefix(line.size());
            const std::string_view name =
                line.starts_with(fip_line) && line.ends_with("\n") ? names.at(index++) : std::string_view();
            size += line.size() + (name.empty() ? 0 : name_line.size() + name.size() + 1);
            if (pass == 1) {
                reply.append(line);
                if (!name.empty()) {
                    reply.append(name_line);
                    reply.append(name);
                    reply.append("\n");
                }
            }
        }
    }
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
    if (fip_show(name, &text) == 0 || text == nullptr) {
        std::free(text);
        return MURN_CTL_NO_MEMORY;
    }
    append_with_names(reply, *find_module(name), text);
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

int run_stats(Words &words, Reply &reply, const Context &) noexcept {
    const std::string_view module_word = words.next();
    if (module_word.empty() || !words.done()) {
        return fail(reply, "usage: stats M");
    }
    CounterTarget target;
    if (const int status = find_counters(reply, module_word, target); status != MURN_CTL_OK) {
        return status;
    }
    const FipNames names(*target.root);
    for (std::int32_t id = 1; id <= target.module->fip_count; ++id) {
        if (is_dummy_record(*target.root, id - 1)) {
            continue;  // no injection point names it
        }
        const FipState &fip = *fip_state(*target.module, id);
        reply.format("FIP %d ", static_cast<int>(id));
        if (const std::string_view name = names.at(id - 1); !name.empty()) {
            reply.append(name);
            reply.append(" ");
        }
        reply.append(armed(fip) ? "armed " : "disarmed ");
        append_counts(reply, counts(fip));
        reply.append("\n");
    }
    return MURN_CTL_OK;
}

}  // namespace murn::ctl
