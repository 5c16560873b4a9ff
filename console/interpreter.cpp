// SPDX-License-Identifier: MIT
// The console's commands. Each command first checks everything the library's
// operations would silently ignore, so that a refused command can name its
// problem and leave every record as it was; only then does it call the
// library, which keeps the final word on the records.
#include "interpreter.hpp"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mtrack.h"
#include "murn.h"
#include "images.hpp"
#include "murn_ctl.h"
#include "platform/lock.hpp"
#include "registry/section_walk.hpp"
#include "reply.hpp"

namespace murn::ctl {

namespace {

// Commands run one at a time: a command's checks and its effect must not
// interleave with another command on the same records.
murn::Mutex command_mutex;

constexpr bool is_blank(char c) noexcept {
    return c == ' ' || c == '\t';
}

constexpr bool is_control(unsigned char c) noexcept {
    return (c < 0x20 && c != '\t') || c == 0x7f;
}

// The words of a command line, taken one at a time, so that data= can take
// the rest of the line as it stands.
class Words {
public:
    explicit Words(std::string_view line) noexcept : rest_(line) {}

    std::string_view next() noexcept {
        skip_blanks();
        std::size_t end = 0;
        while (end < rest_.size() && !is_blank(rest_[end])) {
            ++end;
        }
        const std::string_view word = rest_.substr(0, end);
        rest_.remove_prefix(end);
        return word;
    }

    std::string_view peek() noexcept {
        Words copy = *this;
        return copy.next();
    }

    // Everything after the blanks that follow the last word taken.
    std::string_view take_rest() noexcept {
        skip_blanks();
        const std::string_view rest = rest_;
        rest_ = {};
        return rest;
    }

    bool done() noexcept {
        skip_blanks();
        return rest_.empty();
    }

private:
    void skip_blanks() noexcept {
        while (!rest_.empty() && is_blank(rest_.front())) {
            rest_.remove_prefix(1);
        }
    }

    std::string_view rest_;
};

enum class Number { ok, malformed, out_of_range };

// Decimal with an optional '-', digits only, within the signed 32-bit range.
Number parse_int32(std::string_view text, std::int32_t &value) noexcept {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return Number::malformed;
    }
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
    std::int64_t magnitude = 0;
    bool too_big = false;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return Number::malformed;
        }
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) {
            too_big = true;
            magnitude = limit;  // keeps scanning for junk without overflowing
        }
    }
    if (too_big) {
        return Number::out_of_range;
    }
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return Number::ok;
}

int fail(Reply &reply, const char *message) noexcept {
    reply.format("error: %s\n", message);
    return MURN_CTL_ERROR;
}

int fail_quoting(Reply &reply, const char *before, std::string_view word, const char *after) noexcept {
    reply.format("error: %s'", before);
    reply.quoted(word);
    reply.format("'%s\n", after);
    return MURN_CTL_ERROR;
}

// A number word for `what`; false after replying with the error.
bool number_word(Reply &reply, std::string_view word, const char *what, std::int32_t &value, int &status) noexcept {
    switch (parse_int32(word, value)) {
    case Number::ok:
        return true;
    case Number::malformed:
        reply.append("error: malformed number '");
        reply.quoted(word);
        reply.format("' for %s\n", what);
        break;
    case Number::out_of_range:
        reply.append("error: number '");
        reply.quoted(word);
        reply.format("' for %s is outside the signed 32-bit range\n", what);
        break;
    }
    status = MURN_CTL_ERROR;
    return false;
}

// The module that a word names, through the same walk and lookup as the
// library's; the name is copied into `name` for the library's calls.
fip_root_t *find_module(std::string_view word, char (&name)[module_name_size]) noexcept {
    if (word.size() >= module_name_size) {
        return nullptr;  // names hold at most 63 characters
    }
    std::memcpy(name, word.data(), word.size());
    name[word.size()] = '\0';
    return find_module_in(root_records(), name);
}

int unknown_module(Reply &reply, std::string_view word) noexcept {
    return fail_quoting(reply, "unknown module ", word, "");
}

// Null when the module may be armed, else why not: what fip_module_init
// leaves behind (numbered records and an action table) is what evaluation
// needs before an armed FIP can ever fire. A missing comparator accepts
// every occasion, so it is no reason.
const char *not_initialised_because(fip_root_t &root) noexcept {
    const std::int32_t n = relaxed_load(root.num_fips);
    if (n < 1) {
        return "no FIP records counted";
    }
    for (std::int32_t i = 0; i < n; ++i) {
        if (relaxed_load(entry_at(root, i)->id) != i + 1) {
            return "its FIPs are not numbered";
        }
    }
    if (relaxed_load(root.actions) == nullptr || relaxed_load(root.num_actions) < 1) {
        return "no action table";
    }
    return nullptr;
}

// The first action row carrying id, as evaluation picks it; null for none.
const fip_action_t *find_action(fip_root_t &root, std::int32_t id) noexcept {
    fip_action_t *rows = relaxed_load(root.actions);
    const std::int32_t n = relaxed_load(root.num_actions);
    for (std::int32_t i = 0; rows != nullptr && i < n; ++i) {
        if (rows[i].id == id) {
            return &rows[i];
        }
    }
    return nullptr;
}

// Module and FIP of an enable or disable, checked in the order an operator
// fixes them: the name, the module's state, then the id.
fip_entry_t *addressed_fip(Reply &reply, std::string_view module_word, std::int32_t id,
                           char (&name)[module_name_size], fip_root_t *&root, int &status) noexcept {
    status = MURN_CTL_ERROR;
    root = find_module(module_word, name);
    if (root == nullptr) {
        unknown_module(reply, module_word);
        return nullptr;
    }
    if (const char *why = not_initialised_because(*root)) {
        reply.format("error: module %s is not initialised (%s)\n", name, why);
        return nullptr;
    }
    const std::int32_t n = relaxed_load(root->num_fips);
    if (id < 1 || id > n) {
        reply.format("error: FIP id %d out of range 1..%d of module %s\n", static_cast<int>(id),
                     static_cast<int>(n), name);
        return nullptr;
    }
    status = MURN_CTL_OK;
    return entry_at(*root, id - 1);
}

bool has_prefix(std::string_view word, std::string_view prefix) noexcept {
    return word.substr(0, prefix.size()) == prefix;
}

int run_modules(Words &words, Reply &reply) noexcept {
    if (!words.done()) {
        return fail(reply, "usage: modules");
    }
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

int run_show(Words &words, Reply &reply) noexcept {
    const std::string_view module_word = words.next();
    if (module_word.empty() || !words.done()) {
        return fail(reply, "usage: show M");
    }
    char name[module_name_size];
    if (find_module(module_word, name) == nullptr) {
        return unknown_module(reply, module_word);
    }
    char *text = nullptr;
    if (fip_show(name, &text) == 0 || text == nullptr) {
        std::free(text);
        return MURN_CTL_NO_MEMORY;
    }
    reply.append(text);
    std::free(text);
    return MURN_CTL_OK;
}

int run_handler(Words &words, Reply &reply) noexcept {
    const std::string_view module_word = words.next();
    if (module_word.empty() || !words.done()) {
        return fail(reply, "usage: handler M");
    }
    char name[module_name_size];
    if (find_module(module_word, name) == nullptr) {
        return unknown_module(reply, module_word);
    }
    const bool attached = fip_get_usr_input_handler(name) != nullptr;
    reply.format("module %s has %s user-input handler\n", name, attached ? "a" : "no");
    return MURN_CTL_OK;
}

int run_images(Words &words, Reply &reply) noexcept {
    if (!words.done()) {
        return fail(reply, "usage: images");
    }
    describe_images(reply);
    return MURN_CTL_OK;
}

struct EnableOptions {
    bool has_repeat = false;
    bool has_action = false;
    bool has_data = false;
    std::int32_t repeat = 0;
    std::int32_t action = 0;
    std::string_view data;
};

constexpr const char *enable_usage = "usage: enable M ID [repeat=N] [action=A] [data=TEXT]";

int parse_enable_options(Words &words, Reply &reply, EnableOptions &options) noexcept {
    int status = MURN_CTL_OK;
    while (!words.done()) {
        const std::string_view word = words.peek();
        if (has_prefix(word, "data=")) {
            options.has_data = true;
            options.data = words.take_rest().substr(5);
            break;
        }
        words.next();
        bool *seen = nullptr;
        std::int32_t *value = nullptr;
        const char *key = nullptr;
        if (has_prefix(word, "repeat=")) {
            seen = &options.has_repeat, value = &options.repeat, key = "repeat=";
        } else if (has_prefix(word, "action=")) {
            seen = &options.has_action, value = &options.action, key = "action=";
        } else {
            return fail_quoting(reply, "unknown option ", word, " (enable takes repeat=, action=, data=)");
        }
        if (*seen) {
            reply.format("error: %s given twice\n", key);
            return MURN_CTL_ERROR;
        }
        *seen = true;
        if (!number_word(reply, word.substr(std::strlen(key)), key, *value, status)) {
            return status;
        }
    }
    return status;
}

int run_enable(Words &words, Reply &reply) noexcept {
    const std::string_view module_word = words.next();
    const std::string_view id_word = words.next();
    if (module_word.empty() || id_word.empty() || has_prefix(id_word, "data=")) {
        return fail(reply, enable_usage);
    }
    int status = MURN_CTL_OK;
    std::int32_t id = 0;
    if (!number_word(reply, id_word, "the FIP id", id, status)) {
        return status;
    }
    EnableOptions options;
    status = parse_enable_options(words, reply, options);
    if (status != MURN_CTL_OK) {
        return status;
    }

    char name[module_name_size];
    fip_root_t *root = nullptr;
    fip_entry_t *fip = addressed_fip(reply, module_word, id, name, root, status);
    if (fip == nullptr) {
        return status;
    }

    const bool fixed = relaxed_load(fip->action_fixed) != 0;
    const std::int32_t current = relaxed_load(fip->action_id);
    std::int32_t action = current;
    if (fixed) {
        if (options.has_action && options.action != current) {
            reply.format("error: FIP %d of module %s has the fixed action %d\n", static_cast<int>(id), name,
                         static_cast<int>(current));
            return MURN_CTL_ERROR;
        }
    } else {
        if (options.has_action) {
            action = options.action;
        } else if (current == 0) {
            reply.format("error: FIP %d of module %s has a free action: give action=A\n", static_cast<int>(id),
                         name);
            return MURN_CTL_ERROR;
        }
        if (find_action(*root, action) == nullptr) {
            reply.format("error: module %s has no action %d\n", name, static_cast<int>(action));
            return MURN_CTL_ERROR;
        }
    }

    // Room for the whole reply before anything changes: after fip_enable,
    // nothing may fail.
    if (!reply.reserve(1024)) {
        return MURN_CTL_NO_MEMORY;
    }
    void *block = nullptr;
    if (options.has_data) {
        block = mtrack_alloc(options.data.size() + 1);
        if (block == nullptr) {
            reply.format("error: no tracked memory for %zu bytes of data\n", options.data.size() + 1);
            return MURN_CTL_ERROR;
        }
        std::memcpy(block, options.data.data(), options.data.size());
    }
    // The record is read before arming: once armed it may fire on another
    // thread at any moment.
    const std::string_view description(fip->description, strnlen(fip->description, description_size));
    const fip_action_t *row = find_action(*root, action);
    const std::string_view action_name =
        row != nullptr ? std::string_view(row->name, strnlen(row->name, action_name_size)) : "not in the table";

    fip_enable(name, id, options.repeat, action, block);

    reply.format("armed %s FIP %d (", name, static_cast<int>(id));
    reply.quoted(description, description_size);
    reply.format("): action %d \"", static_cast<int>(action));
    reply.quoted(action_name, action_name_size);
    reply.append(fixed ? "\" (fixed)" : "\"");
    if (options.repeat == 0) {
        reply.append(", no repeat limit");
    } else {
        reply.format(", repeat %d", static_cast<int>(options.repeat));
    }
    if (options.has_data) {
        const std::size_t size = options.data.size() + 1;
        reply.format(", data %zu byte%s", size, size == 1 ? "" : "s");
    }
    reply.append("\n");
    log_event("armed %s FIP %d: action %d, repeat %d%s", name, static_cast<int>(id), static_cast<int>(action),
              static_cast<int>(options.repeat), options.has_data ? ", with data" : "");
    return MURN_CTL_OK;
}

int run_disable(Words &words, Reply &reply) noexcept {
    const std::string_view module_word = words.next();
    const std::string_view id_word = words.next();
    if (module_word.empty() || id_word.empty() || !words.done()) {
        return fail(reply, "usage: disable M ID");
    }
    int status = MURN_CTL_OK;
    std::int32_t id = 0;
    if (!number_word(reply, id_word, "the FIP id", id, status)) {
        return status;
    }
    char name[module_name_size];
    fip_root_t *root = nullptr;
    fip_entry_t *fip = addressed_fip(reply, module_word, id, name, root, status);
    if (fip == nullptr) {
        return status;
    }
    if (!reply.reserve(1024)) {
        return MURN_CTL_NO_MEMORY;
    }
    const bool was_armed = relaxed_load(fip->enabled) != 0;
    const std::string_view description(fip->description, strnlen(fip->description, description_size));

    fip_disable(name, id);

    reply.format("disarmed %s FIP %d (", name, static_cast<int>(id));
    reply.quoted(description, description_size);
    reply.append(was_armed ? ")\n" : "), which was not armed\n");
    log_event("disarmed %s FIP %d", name, static_cast<int>(id));
    return MURN_CTL_OK;
}

constexpr const char help_text[] =
    "commands:\n"
    "  modules                                        list the process's modules\n"
    "  show M                                         report of module M\n"
    "  enable M ID [repeat=N] [action=A] [data=TEXT]  arm FIP ID of module M\n"
    "  disable M ID                                   disarm FIP ID of module M\n"
    "  handler M                                      whether module M has a user-input handler\n"
    "  images                                         loaded objects with modules; which one is walked\n"
    "  help                                           this text\n"
    "repeat=0, the default, fires until disabled; action= is needed once for a FIP\n"
    "with a free action; data=TEXT comes last and takes the rest of the line.\n";

int run_help(Words &words, Reply &reply) noexcept {
    if (!words.done()) {
        return fail(reply, "usage: help");
    }
    reply.append(help_text);
    return MURN_CTL_OK;
}

int run(std::string_view line, Reply &reply) noexcept {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
    }
    if (line.size() > MURN_CTL_MAX_LINE) {
        reply.format("error: line longer than %d bytes\n", MURN_CTL_MAX_LINE);
        return MURN_CTL_ERROR;
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (is_control(byte)) {
            reply.format("error: control byte \\x%02x at column %zu\n", byte, i + 1);
            return MURN_CTL_ERROR;
        }
    }
    Words words(line);
    const std::string_view command = words.next();
    if (command.empty()) {
        return MURN_CTL_OK;
    }
    struct Command {
        std::string_view name;
        int (*run)(Words &, Reply &) noexcept;
    };
    static constexpr Command commands[] = {
        {"modules", run_modules}, {"show", run_show},       {"enable", run_enable},
        {"disable", run_disable}, {"handler", run_handler}, {"images", run_images},
        {"help", run_help},
    };
    for (const Command &c : commands) {
        if (c.name == command) {
            return c.run(words, reply);
        }
    }
    return fail_quoting(reply, "unknown command ", command, " (try help)");
}

}  // namespace

void lock_commands() noexcept {
    command_mutex.lock();
}

void unlock_commands() noexcept {
    command_mutex.unlock();
}

void log_event(const char *format, ...) noexcept {
    char line[512];
    const int prefix = std::snprintf(line, sizeof line, "<murn_ctl> ");
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(line + prefix, sizeof line - static_cast<std::size_t>(prefix), format, args);
    va_end(args);
    murn_util_log_debug(line);
}

int execute(std::string_view line, char **reply) noexcept {
    if (reply == nullptr) {
        return MURN_CTL_ERROR;
    }
    *reply = nullptr;
    Reply text;
    int status;
    {
        const LockGuard lock(command_mutex);
        status = run(line, text);
    }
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
