// SPDX-License-Identifier: MIT
// The console's commands. Each command first checks everything the library's
// operations would silently ignore, so that a refused command can name its
// problem and leave every record as it was; only then does it call the
// library, which keeps the final word on the records.
#include "interpreter.hpp"

#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "control/action_search.hpp"
#include "control/addressing.hpp"
#include "images.hpp"
#include "log/log_line.hpp"
#include "module_index.hpp"
#include "mtrack.h"
#include "murn.h"
#include "murn_ctl.h"
#include "platform/atomic_fields.hpp"
#include "platform/lock.hpp"
#include "registry/module_table.hpp"
#include "registry/record_walk.hpp"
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
// from_chars takes no '+', blank or base prefix; a word with junk after its
// digits is malformed whatever their value.
Number parse_int32(std::string_view text, std::int32_t &value) noexcept {
    const char *const end = text.data() + text.size();
    std::int32_t parsed = 0;
    const auto [stop, error] = std::from_chars(text.data(), end, parsed);
    if (error == std::errc::invalid_argument || stop != end) {
        return Number::malformed;
    }
    if (error == std::errc::result_out_of_range) {
        return Number::out_of_range;
    }
    value = parsed;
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

// The module that a word names; the name is copied into `name` for the
// library's calls.
fip_root_t *module_named(std::string_view word, char (&name)[module_name_size]) noexcept {
    if (word.size() >= module_name_size) {
        return nullptr;  // names hold at most 63 characters
    }
    std::memcpy(name, word.data(), word.size());
    name[word.size()] = '\0';
    return find_module(name);
}

int unknown_module(Reply &reply, std::string_view word) noexcept {
    return fail_quoting(reply, "unknown module ", word, "");
}

// The module's table and row count, read once for all of a command's checks
// and its reply. Not the library's snapshot (module_table): the generation
// that pairs them there is libmurn.so's own and not exported, so a
// fip_module_init of the module running meanwhile can leave this pair mixed.
ModuleTable table_of(fip_root_t &root) noexcept {
    return {acquire_load(root.actions), acquire_load(root.num_actions), acquire_load(root.comparator)};
}

// Null when the module may be armed, else why not: what fip_module_init
// leaves behind (numbered records and an action table) is what evaluation
// needs before an armed FIP can ever fire. A missing comparator accepts
// every occasion, so it is no reason.
const char *not_initialised_because(fip_root_t &root, const ModuleTable &table) noexcept {
    const std::int32_t n = relaxed_load(root.num_fips);
    if (n < 1) {
        return "no FIP records counted";
    }
    for (std::int32_t i = 0; i < n; ++i) {
        if (relaxed_load(entry_at(root, i)->id) != i + 1) {
            return "its FIPs are not numbered";
        }
    }
    if (table.actions == nullptr || table.rows < 1) {
        return "no action table";
    }
    return nullptr;
}

// The record an enable or disable works on, and what its checks read.
struct Target {
    char name[module_name_size];
    fip_root_t *root;
    fip_entry_t *fip;
    ModuleTable table;
};

// Module and FIP of an enable or disable, checked in the order an operator
// fixes them: the name, the module's state, then the id.
int find_target(Reply &reply, std::string_view module_word, std::int32_t id, Target &target) noexcept {
    target.root = module_named(module_word, target.name);
    if (target.root == nullptr) {
        return unknown_module(reply, module_word);
    }
    target.table = table_of(*target.root);
    if (const char *why = not_initialised_because(*target.root, target.table)) {
        reply.format("error: module %s is not initialised (%s)\n", target.name, why);
        return MURN_CTL_ERROR;
    }
    target.fip = fip_by_id(*target.root, id);
    if (target.fip == nullptr) {
        reply.format("error: FIP id %d out of range 1..%d of module %s\n", static_cast<int>(id),
                     static_cast<int>(relaxed_load(target.root->num_fips)), target.name);
        return MURN_CTL_ERROR;
    }
    return MURN_CTL_OK;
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

// The one module word of a command taking nothing else, as the name of a
// known module; otherwise the usage or the unknown name is replied.
int module_argument(Words &words, Reply &reply, const char *usage, char (&name)[module_name_size]) noexcept {
    const std::string_view module_word = words.next();
    if (module_word.empty() || !words.done()) {
        return fail(reply, usage);
    }
    if (module_named(module_word, name) == nullptr) {
        return unknown_module(reply, module_word);
    }
    return MURN_CTL_OK;
}

int run_show(Words &words, Reply &reply) noexcept {
    char name[module_name_size];
    if (const int status = module_argument(words, reply, "usage: show M", name); status != MURN_CTL_OK) {
        return status;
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
    char name[module_name_size];
    if (const int status = module_argument(words, reply, "usage: handler M", name); status != MURN_CTL_OK) {
        return status;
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

// What an enable asks for, as its words give it.
struct EnableRequest {
    std::string_view module_word;
    std::int32_t id = 0;
    EnableOptions options;
};

int parse_enable(Words &words, Reply &reply, EnableRequest &request) noexcept {
    request.module_word = words.next();
    const std::string_view id_word = words.next();
    if (request.module_word.empty() || id_word.empty() || has_prefix(id_word, "data=")) {
        return fail(reply, enable_usage);
    }
    int status = MURN_CTL_OK;
    if (!number_word(reply, id_word, "the FIP id", request.id, status)) {
        return status;
    }
    return parse_enable_options(words, reply, request.options);
}

// The action the FIP is to be armed with: its fixed one, which a differing
// action= may not change, or the one given or kept, which must be in the
// module's table.
int choose_action(Reply &reply, const EnableRequest &request, const Target &target, std::int32_t &action) noexcept {
    const int id = static_cast<int>(request.id);
    action = relaxed_load(target.fip->action_id);
    if (relaxed_load(target.fip->action_fixed) != 0) {
        if (request.options.has_action && request.options.action != action) {
            reply.format("error: FIP %d of module %s has the fixed action %d\n", id, target.name,
                         static_cast<int>(action));
            return MURN_CTL_ERROR;
        }
        return MURN_CTL_OK;
    }
    if (request.options.has_action) {
        action = request.options.action;
    } else if (action == 0) {
        reply.format("error: FIP %d of module %s has a free action: give action=A\n", id, target.name);
        return MURN_CTL_ERROR;
    }
    if (find_action(target.table, action) == nullptr) {
        reply.format("error: module %s has no action %d\n", target.name, static_cast<int>(action));
        return MURN_CTL_ERROR;
    }
    return MURN_CTL_OK;
}

// The data= text as a tracked block with its NUL, or null without data=.
int copy_data(Reply &reply, const EnableOptions &options, void *&block) noexcept {
    block = nullptr;
    if (!options.has_data) {
        return MURN_CTL_OK;
    }
    block = mtrack_alloc(options.data.size() + 1);
    if (block == nullptr) {
        reply.format("error: no tracked memory for %zu bytes of data\n", options.data.size() + 1);
        return MURN_CTL_ERROR;
    }
    std::memcpy(block, options.data.data(), options.data.size());
    return MURN_CTL_OK;
}

// What the reply tells of an arming, read before it: once armed, the record
// may fire on another thread at any moment.
struct Arming {
    std::int32_t action;
    bool fixed;
    std::string_view description;
    std::string_view action_name;
};

Arming describe_arming(const Target &target, std::int32_t action) noexcept {
    const fip_action_t *row = find_action(target.table, action);
    return {action, relaxed_load(target.fip->action_fixed) != 0,
            std::string_view(target.fip->description, strnlen(target.fip->description, description_size)),
            row != nullptr ? std::string_view(row->name, strnlen(row->name, action_name_size)) : "not in the table"};
}

void reply_armed(Reply &reply, const Target &target, const EnableRequest &request, const Arming &arming) noexcept {
    reply.format("armed %s FIP %d (", target.name, static_cast<int>(request.id));
    reply.quoted(arming.description, description_size);
    reply.format("): action %d \"", static_cast<int>(arming.action));
    reply.quoted(arming.action_name, action_name_size);
    reply.append(arming.fixed ? "\" (fixed)" : "\"");
    if (request.options.repeat == 0) {
        reply.append(", no repeat limit");
    } else {
        reply.format(", repeat %d", static_cast<int>(request.options.repeat));
    }
    if (request.options.has_data) {
        const std::size_t size = request.options.data.size() + 1;
        reply.format(", data %zu byte%s", size, size == 1 ? "" : "s");
    }
    reply.append("\n");
}

int run_enable(Words &words, Reply &reply) noexcept {
    EnableRequest request;
    Target target;
    std::int32_t action = 0;
    int status = parse_enable(words, reply, request);
    if (status == MURN_CTL_OK) {
        status = find_target(reply, request.module_word, request.id, target);
    }
    if (status == MURN_CTL_OK) {
        status = choose_action(reply, request, target, action);
    }
    if (status != MURN_CTL_OK) {
        return status;
    }
    // Room for the whole reply before anything changes: after fip_enable,
    // nothing may fail.
    if (!reply.reserve(1024)) {
        return MURN_CTL_NO_MEMORY;
    }
    void *block = nullptr;
    status = copy_data(reply, request.options, block);
    if (status != MURN_CTL_OK) {
        return status;
    }
    const Arming arming = describe_arming(target, action);
    fip_enable(target.name, request.id, request.options.repeat, action, block);
    reply_armed(reply, target, request, arming);
    log_event("armed %s FIP %d: action %d, repeat %d%s", target.name, static_cast<int>(request.id),
              static_cast<int>(action), static_cast<int>(request.options.repeat),
              request.options.has_data ? ", with data" : "");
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
    Target target;
    status = find_target(reply, module_word, id, target);
    if (status != MURN_CTL_OK) {
        return status;
    }
    if (!reply.reserve(1024)) {
        return MURN_CTL_NO_MEMORY;
    }
    fip_entry_t &fip = *target.fip;
    const bool was_armed = relaxed_load(fip.enabled) != 0;
    const std::string_view description(fip.description, strnlen(fip.description, description_size));

    fip_disable(target.name, id);

    reply.format("disarmed %s FIP %d (", target.name, static_cast<int>(id));
    reply.quoted(description, description_size);
    reply.append(was_armed ? ")\n" : "), which was not armed\n");
    log_event("disarmed %s FIP %d", target.name, static_cast<int>(id));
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
    char line[diagnostic_size];
    std::va_list args;
    va_start(args, format);
    compose_log_line(line, "murn_ctl", nullptr, format, args);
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

int check_enable(std::string_view line, std::string_view &module_word, char **reply) noexcept {
    Reply text;
    int status = MURN_CTL_OK;
    if (line.size() > MURN_CTL_MAX_LINE) {
        text.format("error: line longer than %d bytes\n", MURN_CTL_MAX_LINE);
        status = MURN_CTL_ERROR;
    }
    for (std::size_t i = 0; status == MURN_CTL_OK && i < line.size(); ++i) {
        if (const auto byte = static_cast<unsigned char>(line[i]); is_control(byte)) {
            text.format("error: control byte \\x%02x at column %zu\n", byte, i + 1);
            status = MURN_CTL_ERROR;
        }
    }
    Words words(line);
    if (status == MURN_CTL_OK) {
        if (const std::string_view command = words.next(); command != "enable") {
            status = fail_quoting(text, "", command, " is not an enable command");
        }
    }
    EnableRequest request;
    if (status == MURN_CTL_OK) {
        status = parse_enable(words, text, request);
        module_word = request.module_word;
    }
    *reply = text.release();
    return *reply != nullptr ? status : MURN_CTL_NO_MEMORY;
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
