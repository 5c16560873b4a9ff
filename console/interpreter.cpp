// SPDX-License-Identifier: MIT
// The console's commands. Each command first checks everything the library's
// operations would silently ignore, so that a refused command can name its
// problem and leave every record as it was; only then does it call the
// library, which keeps the final word on the records.
#include "interpreter.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "blanks.hpp"
#include "builtins.hpp"
#include "console_log.hpp"
#include "control/action_search.hpp"
#include "control/addressing.hpp"
#include "errno_names.hpp"
#include "images.hpp"
#include "module_index.hpp"
#include "mtrack.h"
#include "murn.h"
#include "murn_ctl.h"
#include "option_values.hpp"
#include "platform/atomic_fields.hpp"
#include "platform/lock.hpp"
#include "registry/module_table.hpp"
#include "registry/record_walk.hpp"
#include "reply.hpp"
#include "scenario.hpp"
#include "session_claims.hpp"

namespace murn::ctl {

namespace {

// Commands run one at a time: a command's checks and its effect must not
// interleave with another command on the same records.
murn::Mutex command_mutex;

// Where a command comes from and whether it is only checked (a scenario's
// lines are checked, all of them, before any runs).
struct Context {
    SessionId session = 0;
    Effect effect = Effect::apply;
};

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

int run_modules(Words &words, Reply &reply, const Context &) noexcept {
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
    reply.append(text);
    std::free(text);
    return MURN_CTL_OK;
}

int run_handler(Words &words, Reply &reply, const Context &) noexcept {
    char name[module_name_size];
    if (const int status = module_argument(words, reply, "usage: handler M", name); status != MURN_CTL_OK) {
        return status;
    }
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

// The console's state of a module initialised through murn_ctl_module_init,
// or null after replying why there is none.
ModuleState *builtins_of(Reply &reply, const char *name) noexcept {
    ModuleState *state = module_state(name);
    if (state == nullptr) {
        reply.format("error: module %s was not initialised through murn_ctl_module_init: it has no built-in "
                     "triggers, actions or counters\n",
                     name);
    }
    return state;
}

// The options of enable besides repeat=, action= and data=, each with what
// it takes; `needs` is the built-in action it goes with, if it goes with one.
struct EnableOption {
    std::string_view key;
    const char *takes;
    bool (*parse)(std::string_view value, ArmingOptions &arming) noexcept;
    std::optional<Builtin> needs;
};

template <std::size_t i>
bool parse_arg(std::string_view value, ArmingOptions &arming) noexcept {
    arming.args[i] = address_value(value);
    return arming.args[i].has_value();
}

// A thread or process id: positive, as the kernel gives them.
bool parse_id(std::string_view value, std::optional<pid_t> &id) noexcept {
    const std::optional<std::uint64_t> n = decimal_value(value, INT32_MAX);
    if (n && *n > 0) {
        id = static_cast<pid_t>(*n);
    }
    return n && *n > 0;
}

// A count of milliseconds in 32 bits.
bool parse_ms(std::string_view value, std::uint32_t &ms) noexcept {
    const std::optional<std::uint64_t> n = decimal_value(value, UINT32_MAX);
    ms = static_cast<std::uint32_t>(n.value_or(0));
    return n.has_value();
}

// The largest errno value a system call returns.
constexpr std::uint64_t errno_max = 4095;

bool parse_errno(std::string_view value, ArmingOptions &arming) noexcept {
    std::optional<int> n = errno_named(value);
    if (!n && !value.empty() && value.front() != 'E') {
        const std::optional<std::uint64_t> number = decimal_value(value, errno_max);
        n = number && *number > 0 ? std::optional<int>(static_cast<int>(*number)) : std::nullopt;
    }
    arming.errno_value = n.value_or(0);
    return n.has_value();
}

const EnableOption enable_options[] = {
    {"skip=", "a whole number of 0 or more",
     [](std::string_view v, ArmingOptions &a) noexcept {
         const std::optional<std::uint64_t> n = decimal_value(v);
         a.skip = n.value_or(0);
         return n.has_value();
     },
     std::nullopt},
    {"every=", "a whole number of 1 or more",
     [](std::string_view v, ArmingOptions &a) noexcept {
         const std::optional<std::uint64_t> n = decimal_value(v);
         a.every = n.value_or(1);
         return n && *n >= 1;
     },
     std::nullopt},
    {"prob=", "a percentage above 0 and at most 100, with up to 4 decimals",
     [](std::string_view v, ArmingOptions &a) noexcept {
         const std::optional<std::uint32_t> p = percent_millionths(v);
         a.prob_millionths = p.value_or(prob_scale);
         return p.has_value();
     },
     std::nullopt},
    {"seed=", "an unsigned 64-bit number",
     [](std::string_view v, ArmingOptions &a) noexcept {
         a.seed = decimal_value(v);
         return a.seed.has_value();
     },
     std::nullopt},
    {"arg1=", "a number, decimal or 0x hex, that fits a uintptr_t", parse_arg<0>, std::nullopt},
    {"arg2=", "a number, decimal or 0x hex, that fits a uintptr_t", parse_arg<1>, std::nullopt},
    {"arg3=", "a number, decimal or 0x hex, that fits a uintptr_t", parse_arg<2>, std::nullopt},
    {"arg4=", "a number, decimal or 0x hex, that fits a uintptr_t", parse_arg<3>, std::nullopt},
    {"tid=", "a thread id of 1 or more",
     [](std::string_view v, ArmingOptions &a) noexcept { return parse_id(v, a.tid); }, std::nullopt},
    {"pid=", "a process id of 1 or more",
     [](std::string_view v, ArmingOptions &a) noexcept { return parse_id(v, a.pid); }, std::nullopt},
    {"errno=", "an E... name of <errno.h> or a number 1..4095", parse_errno, Builtin::errno_value},
    {"ms=", "milliseconds, 0..4294967295",
     [](std::string_view v, ArmingOptions &a) noexcept { return parse_ms(v, a.sleep_ms); }, Builtin::sleep},
    {"timeout=", "milliseconds, 0..4294967295",
     [](std::string_view v, ArmingOptions &a) noexcept {
         std::uint32_t ms = 0;
         const bool ok = parse_ms(v, ms);
         a.pause_timeout_ms = ms;
         return ok;
     },
     Builtin::pause},
};
constexpr std::size_t enable_option_count = sizeof enable_options / sizeof enable_options[0];

constexpr std::size_t option_index(std::string_view key) noexcept {
    for (std::size_t i = 0; i < enable_option_count; ++i) {
        if (enable_options[i].key == key) {
            return i;
        }
    }
    return enable_option_count;
}

struct EnableOptions {
    bool has_repeat = false;
    bool has_data = false;
    bool has_scope = false;
    bool session_scope = false;  // scope=session: disarmed when its connection closes
    std::int32_t repeat = 0;
    std::string_view action;  // the action= word, empty when not given
    std::string_view data;
    ArmingOptions arming;
    std::uint32_t given = 0;  // bit i: enable_options[i] was given
};

bool given(const EnableOptions &options, std::string_view key) noexcept {
    return (options.given >> option_index(key) & 1u) != 0;
}

constexpr const char *enable_usage = "usage: enable M ID [repeat=N] [action=A] [OPTION=VALUE...] [data=TEXT]";

int parse_table_option(Reply &reply, std::string_view word, EnableOptions &options) noexcept {
    for (std::size_t i = 0; i < enable_option_count; ++i) {
        const EnableOption &option = enable_options[i];
        if (!has_prefix(word, option.key)) {
            continue;
        }
        if ((options.given >> i & 1u) != 0) {
            reply.format("error: %.*s given twice\n", static_cast<int>(option.key.size()), option.key.data());
            return MURN_CTL_ERROR;
        }
        options.given |= 1u << i;
        const std::string_view value = word.substr(option.key.size());
        if (!option.parse(value, options.arming)) {
            reply.format("error: %.*s takes %s, not '", static_cast<int>(option.key.size()), option.key.data(),
                         option.takes);
            reply.quoted(value);
            reply.append("'\n");
            return MURN_CTL_ERROR;
        }
        return MURN_CTL_OK;
    }
    return fail_quoting(reply, "unknown option ", word,
                        " (enable takes repeat=, action=, scope=, skip=, every=, prob=, seed=, arg1= to arg4=, tid=, "
                        "pid=, errno=, ms=, timeout=, data=)");
}

int parse_scope(Reply &reply, std::string_view value, EnableOptions &options) noexcept {
    if (options.has_scope) {
        return fail(reply, "scope= given twice");
    }
    options.has_scope = true;
    options.session_scope = value == "session";
    if (!options.session_scope && value != "process") {
        return fail_quoting(reply, "scope= takes session or process, not ", value, "");
    }
    return MURN_CTL_OK;
}

int parse_enable_options(Words &words, Reply &reply, EnableOptions &options) noexcept {
    int status = MURN_CTL_OK;
    while (status == MURN_CTL_OK && !words.done()) {
        const std::string_view word = words.peek();
        if (has_prefix(word, "data=")) {
            options.has_data = true;
            options.data = words.take_rest().substr(5);
            break;
        }
        words.next();
        if (has_prefix(word, "repeat=")) {
            if (options.has_repeat) {
                return fail(reply, "repeat= given twice");
            }
            options.has_repeat = true;
            number_word(reply, word.substr(7), "repeat=", options.repeat, status);
        } else if (has_prefix(word, "action=")) {
            if (options.action.data() != nullptr) {
                return fail(reply, "action= given twice");
            }
            options.action = word.substr(7);
        } else if (has_prefix(word, "scope=")) {
            status = parse_scope(reply, word.substr(6), options);
        } else {
            status = parse_table_option(reply, word, options);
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

bool is_builtin_name(std::string_view name) noexcept {
    for (std::int32_t k = 0; k < builtin_count; ++k) {
        if (builtin_name(static_cast<Builtin>(k)) == name) {
            return true;
        }
    }
    return false;
}

// An action= word that gives an id rather than a name.
constexpr bool is_action_id(std::string_view word) noexcept {
    return !word.empty() && (word.front() == '-' || (word.front() >= '0' && word.front() <= '9'));
}

// A row of the table by its name: the first, as the table is searched by id.
std::optional<std::int32_t> row_named(const ModuleTable &table, std::string_view name) noexcept {
    for (std::int32_t i = 0; table.actions != nullptr && i < table.rows; ++i) {
        const fip_action_t &row = table.actions[i];
        if (std::string_view(row.name, strnlen(row.name, action_name_size)) == name) {
            return row.id;
        }
    }
    return std::nullopt;
}

// The action= word as an action id: a number is an id, any other word the
// name of a row (client rows first).
int action_of_word(Reply &reply, const Target &target, const ModuleState *state, std::string_view word,
                   std::int32_t &action) noexcept {
    if (is_action_id(word)) {
        int status = MURN_CTL_OK;
        number_word(reply, word, "action=", action, status);
        return status;
    }
    const std::optional<std::int32_t> id =
        state != nullptr ? action_by_name(*state, word) : row_named(target.table, word);
    if (id) {
        action = *id;
        return MURN_CTL_OK;
    }
    if (state == nullptr && is_builtin_name(word)) {
        return builtins_of(reply, target.name) != nullptr ? MURN_CTL_OK : MURN_CTL_ERROR;
    }
    reply.format("error: module %s has no action named '", target.name);
    reply.quoted(word);
    reply.append("'\n");
    return MURN_CTL_ERROR;
}

// The action the FIP is to be armed with: its fixed one, which a differing
// action= may not change, or the one given or kept, which must be in the
// module's table.
int choose_action(Reply &reply, const EnableRequest &request, const Target &target, const ModuleState *state,
                  std::int32_t &action) noexcept {
    const int id = static_cast<int>(request.id);
    const bool has_action = request.options.action.data() != nullptr;
    std::int32_t asked = 0;
    if (has_action) {
        if (const int status = action_of_word(reply, target, state, request.options.action, asked);
            status != MURN_CTL_OK) {
            return status;
        }
    }
    action = relaxed_load(target.fip->action_id);
    if (relaxed_load(target.fip->action_fixed) != 0) {
        if (has_action && asked != action) {
            reply.format("error: FIP %d of module %s has the fixed action %d\n", id, target.name,
                         static_cast<int>(action));
            return MURN_CTL_ERROR;
        }
        return MURN_CTL_OK;
    }
    if (has_action) {
        action = asked;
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

// Options of the built-ins need a module of the console's.
int check_builtins_available(Reply &reply, const EnableOptions &options, const Target &target,
                             const ModuleState *state) noexcept {
    if (state != nullptr || options.given == 0) {
        return MURN_CTL_OK;
    }
    return builtins_of(reply, target.name) != nullptr ? MURN_CTL_OK : MURN_CTL_ERROR;
}

int refuse_option_without_its_action(Reply &reply, const EnableOption &option) noexcept {
    const std::string_view name = builtin_name(*option.needs);
    reply.format("error: %.*s goes only with action=%.*s\n", static_cast<int>(option.key.size()), option.key.data(),
                 static_cast<int>(name.size()), name.data());
    return MURN_CTL_ERROR;
}

// Each action parameter goes with its action only; errno and sleep need theirs.
int check_action_options(Reply &reply, const EnableOptions &options, const ModuleState *state,
                         std::int32_t action) noexcept {
    const std::optional<Builtin> builtin = state != nullptr ? builtin_of(*state, action) : std::nullopt;
    for (std::size_t i = 0; i < enable_option_count; ++i) {
        const EnableOption &option = enable_options[i];
        if (option.needs && (options.given >> i & 1u) != 0 && builtin != option.needs) {
            return refuse_option_without_its_action(reply, option);
        }
    }
    if (builtin == Builtin::errno_value && !given(options, "errno=")) {
        return fail(reply, "action=errno needs errno=NAME or errno=N");
    }
    if (builtin == Builtin::sleep && !given(options, "ms=")) {
        return fail(reply, "action=sleep needs ms=N");
    }
    return MURN_CTL_OK;
}

// Before any module is known: an action parameter (errno=, ms=, timeout=)
// beside an action= name other than its action's is refused whatever the
// module holds, as that name is a client's row, another built-in or no
// action at all. An action id is left to the module.
int check_options_of_named_action(Reply &reply, const EnableOptions &options) noexcept {
    const std::string_view word = options.action;
    if (word.data() == nullptr || is_action_id(word)) {
        return MURN_CTL_OK;
    }
    for (std::size_t i = 0; i < enable_option_count; ++i) {
        const EnableOption &option = enable_options[i];
        if (option.needs && (options.given >> i & 1u) != 0 && builtin_name(*option.needs) != word) {
            return refuse_option_without_its_action(reply, option);
        }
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

// The built-in options of an arming as the reply and the log tell them, in
// the order an occasion meets them; empty for an arming without any.
struct OptionsText {
    char text[512];
    std::size_t length;

    void add(const char *format, ...) noexcept __attribute__((format(printf, 2, 3))) {
        std::va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(text + length, sizeof text - length, format, args);
        va_end(args);
        length += n > 0 ? static_cast<std::size_t>(n) : 0;
        length = length < sizeof text ? length : sizeof text - 1;
    }
};

void describe_action_options(OptionsText &out, const EnableOptions &options) noexcept {
    const ArmingOptions &a = options.arming;
    if (given(options, "errno=")) {
        const std::string_view name = errno_name(a.errno_value);
        if (name.empty()) {
            out.add(", errno %d", a.errno_value);
        } else {
            out.add(", errno %.*s", static_cast<int>(name.size()), name.data());
        }
    }
    if (given(options, "ms=")) {
        out.add(", sleep %u ms", static_cast<unsigned>(a.sleep_ms));
    }
    if (given(options, "timeout=")) {
        out.add(", pause at most %u ms", static_cast<unsigned>(*a.pause_timeout_ms));
    }
}

OptionsText describe_options(const EnableOptions &options, std::uint64_t seed) noexcept {
    OptionsText out{};
    const ArmingOptions &a = options.arming;
    describe_action_options(out, options);
    const std::size_t before = out.length;
    out.add(", triggers:");
    const std::size_t empty = out.length;
    for (int i = 0; i < 4; ++i) {
        if (a.args[i]) {
            out.add(" arg%d=0x%" PRIxPTR, i + 1, *a.args[i]);
        }
    }
    if (a.tid) {
        out.add(" tid=%d", static_cast<int>(*a.tid));
    }
    if (a.pid) {
        out.add(" pid=%d", static_cast<int>(*a.pid));
    }
    if (given(options, "skip=")) {
        out.add(" skip=%" PRIu64, a.skip);
    }
    if (given(options, "every=")) {
        out.add(" every=%" PRIu64, a.every);
    }
    if (given(options, "prob=")) {
        out.add(" prob=%s%% seed=%" PRIu64, percent_text(a.prob_millionths).text, seed);
    }
    if (out.length == empty) {
        out.length = before;
        out.text[before] = '\0';
    }
    return out;
}

void reply_armed(Reply &reply, const Target &target, const EnableRequest &request, const Arming &arming,
                 const OptionsText &options) noexcept {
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
    reply.append(std::string_view(options.text, options.length));
    reply.append(request.options.session_scope ? ", until this connection closes\n" : "\n");
}

// Parsed, found and checked: everything an enable may refuse for.
int check_enable_request(Words &words, Reply &reply, EnableRequest &request, Target &target, ModuleState *&state,
                         std::int32_t &action) noexcept {
    int status = parse_enable(words, reply, request);
    if (status == MURN_CTL_OK) {
        status = find_target(reply, request.module_word, request.id, target);
    }
    if (status == MURN_CTL_OK) {
        state = module_state(target.name);
        status = check_builtins_available(reply, request.options, target, state);
    }
    if (status == MURN_CTL_OK) {
        status = choose_action(reply, request, target, state, action);
    }
    if (status == MURN_CTL_OK) {
        status = check_action_options(reply, request.options, state, action);
    }
    return status;
}

// A FIP owned by a session needs a connection to end with.
int check_scope(Reply &reply, const EnableOptions &options, const Context &context) noexcept {
    if (options.session_scope && context.session == 0) {
        return fail(reply, "scope=session needs a connection of the control socket, which murn_ctl_exec has not");
    }
    return MURN_CTL_OK;
}

int run_enable(Words &words, Reply &reply, const Context &context) noexcept {
    EnableRequest request;
    Target target;
    ModuleState *state = nullptr;
    std::int32_t action = 0;
    int status = check_enable_request(words, reply, request, target, state, action);
    if (status == MURN_CTL_OK) {
        status = check_scope(reply, request.options, context);
    }
    if (status != MURN_CTL_OK || context.effect == Effect::check) {
        return status;
    }
    // Room for the whole reply and the session's claim before anything
    // changes: after the console's state of the FIP is prepared, nothing may
    // fail.
    if (!reply.reserve(2048) || (request.options.session_scope && !reserve_claim())) {
        return MURN_CTL_NO_MEMORY;
    }
    void *block = nullptr;
    status = copy_data(reply, request.options, block);
    if (status != MURN_CTL_OK) {
        return status;
    }
    const Arming arming = describe_arming(target, action);
    const std::uint64_t seed = state != nullptr ? prepare_arming(*fip_state(*state, request.id), request.options.arming) : 0;
    const OptionsText options = describe_options(request.options, seed);
    fip_enable(target.name, request.id, request.options.repeat, action, block);
    // Any other arming takes the FIP from the session that armed it before.
    const SessionId owner = request.options.session_scope ? context.session : 0;
    claim(*target.fip, target.name, request.id, owner);
    reply_armed(reply, target, request, arming, options);
    char scope[48] = "";
    if (owner != 0) {
        std::snprintf(scope, sizeof scope, ", for session %" PRIu64, owner);
    }
    log_event("armed %s FIP %d: action %d, repeat %d%s%s%s", target.name, static_cast<int>(request.id),
              static_cast<int>(action), static_cast<int>(request.options.repeat),
              request.options.has_data ? ", with data" : "", options.text, scope);
    return MURN_CTL_OK;
}

// The module and FIP id words of a command taking them first; `alone`: and
// nothing after them.
int fip_words(Words &words, Reply &reply, const char *usage, std::string_view &module_word, std::int32_t &id,
              bool alone = false) noexcept {
    module_word = words.next();
    const std::string_view id_word = words.next();
    if (module_word.empty() || id_word.empty() || (alone && !words.done())) {
        return fail(reply, usage);
    }
    int status = MURN_CTL_OK;
    number_word(reply, id_word, "the FIP id", id, status);
    return status;
}

// Disarms the FIP as the disable command does; no session owns it then.
void disarm(const Target &target, std::int32_t id) noexcept {
    fip_disable(target.name, id);
    if (ModuleState *state = module_state(target.name)) {
        after_disarm(*fip_state(*state, id));
    }
    claim(*target.fip, target.name, id, 0);
}

int run_disable(Words &words, Reply &reply, const Context &context) noexcept {
    std::string_view module_word;
    std::int32_t id = 0;
    int status = fip_words(words, reply, "usage: disable M ID", module_word, id, true);
    Target target;
    if (status == MURN_CTL_OK) {
        status = find_target(reply, module_word, id, target);
    }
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

// The console's states of a module, and of one of its FIPs, that a counter
// command names.
struct CounterTarget {
    char name[module_name_size];
    ModuleState *module = nullptr;
    FipState *fip = nullptr;
    std::int32_t id = 0;
};

int find_counters(Reply &reply, std::string_view module_word, CounterTarget &target) noexcept {
    if (module_named(module_word, target.name) == nullptr) {
        return unknown_module(reply, module_word);
    }
    target.module = builtins_of(reply, target.name);
    return target.module != nullptr ? MURN_CTL_OK : MURN_CTL_ERROR;
}

int find_counters(Reply &reply, std::string_view module_word, std::int32_t id, CounterTarget &target) noexcept {
    if (const int status = find_counters(reply, module_word, target); status != MURN_CTL_OK) {
        return status;
    }
    target.id = id;
    target.fip = fip_state(*target.module, id);
    if (target.fip == nullptr) {
        reply.format("error: FIP id %d out of range 1..%d of module %s\n", static_cast<int>(id),
                     static_cast<int>(target.module->fip_count), target.name);
        return MURN_CTL_ERROR;
    }
    return MURN_CTL_OK;
}

int run_wakeup(Words &words, Reply &reply, const Context &context) noexcept {
    std::string_view module_word;
    std::int32_t id = 0;
    int status = fip_words(words, reply, "usage: wakeup M ID", module_word, id, true);
    CounterTarget target;
    if (status == MURN_CTL_OK) {
        status = find_counters(reply, module_word, id, target);
    }
    if (status != MURN_CTL_OK || context.effect == Effect::check) {
        return status;
    }
    const unsigned released = wake(*target.fip);
    reply.format("released %u thread%s paused at %s FIP %d\n", released, released == 1 ? "" : "s", target.name,
                 static_cast<int>(id));
    log_event("woke %s FIP %d: %u released", target.name, static_cast<int>(id), released);
    return MURN_CTL_OK;
}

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
    for (std::int32_t id = 1; id <= target.module->fip_count; ++id) {
        const FipState &fip = *fip_state(*target.module, id);
        reply.format("FIP %d %s ", static_cast<int>(id), armed(fip) ? "armed" : "disarmed");
        append_counts(reply, counts(fip));
        reply.append("\n");
    }
    return MURN_CTL_OK;
}

constexpr const char *wait_usage = "usage: wait M ID [hits=N] [fired=N] [timeout=MS]";
constexpr std::uint32_t default_wait_ms = 10000;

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
        wait.timeout = std::chrono::milliseconds(ms);
        return MURN_CTL_OK;
    }
    return fail_quoting(reply, "unknown option ", word, " (wait takes hits=, fired=, timeout=)");
}

// Checks a wait and leaves it pending: execute() waits once the command
// lock is released.
int run_wait(Words &words, Reply &reply, PendingWait &wait) noexcept {
    std::string_view module_word;
    std::int32_t id = 0;
    int status = fip_words(words, reply, wait_usage, module_word, id);
    wait = PendingWait{};
    wait.timeout = std::chrono::milliseconds(default_wait_ms);
    bool counter_given = false, timeout_given = false;
    while (status == MURN_CTL_OK && !words.done()) {
        status = parse_wait_option(reply, words.next(), wait, counter_given, timeout_given);
    }
    CounterTarget target;
    if (status == MURN_CTL_OK) {
        status = find_counters(reply, module_word, id, target);
    }
    if (status == MURN_CTL_OK) {
        wait.fip = target.fip;
        std::memcpy(wait.name, target.name, sizeof wait.name);
    }
    return status;
}

// How often a wait looks whether its caller gave it up.
constexpr std::chrono::milliseconds cancel_check{100};

int wait_until_reached(const PendingWait &wait, Reply &reply, const std::atomic<bool> *cancel) noexcept {
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + wait.timeout;
    const char *const counter = wait.counter == Counter::hits ? "hits" : "fired";
    const int id = static_cast<int>(wait.fip->id);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
        const auto slice = cancel != nullptr ? std::min(left, cancel_check) : left;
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
            reply.append(")\n");
            return MURN_CTL_ERROR;
        }
    }
}

constexpr const char help_text[] =
    "commands:\n"
    "  modules                                        list the process's modules\n"
    "  show M                                         report of module M\n"
    "  enable M ID [repeat=N] [action=A] [OPTION...] [data=TEXT]\n"
    "                                                 arm FIP ID of module M\n"
    "  disable M ID                                   disarm FIP ID of module M\n"
    "  wakeup M ID                                    release the threads paused at FIP ID\n"
    "  stats M                                        each FIP's state and counters\n"
    "  wait M ID [hits=N] [fired=N] [timeout=MS]      until a counter of FIP ID reaches N\n"
    "  apply FILE                                     the enable, disable, wait and wakeup lines of\n"
    "                                                 FILE, all checked first, none if one is wrong\n"
    "  handler M                                      whether module M has a user-input handler\n"
    "  images                                         loaded objects with modules; which one is walked\n"
    "  help                                           this text\n"
    "repeat=0, the default, fires until disabled; action= is needed once for a FIP\n"
    "with a free action; data=TEXT comes last and takes the rest of the line.\n"
    "scope=session (control socket only): disarmed when the connection closes.\n"
    "For modules initialised through murn_ctl_module_init:\n"
    "  action=fail|errno|sleep|pause|abort|log, or a client action by id or name\n"
    "  filters  arg1=V .. arg4=V  tid=T  pid=P      only occasions that match\n"
    "  triggers skip=N  every=N  prob=P  seed=S     in this order, after the client's comparator\n"
    "  errno=NAME|N with action=errno, ms=N with action=sleep, timeout=MS with action=pause\n"
    "  wait counts from the FIP's last arming: fired=1 and timeout=10000 by default.\n";

int run_help(Words &words, Reply &reply, const Context &) noexcept {
    if (!words.done()) {
        return fail(reply, "usage: help");
    }
    reply.append(help_text);
    return MURN_CTL_OK;
}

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

// A line without its line break, checked for length and control bytes
// before any of its words is read.
int check_line_bytes(std::string_view line, Reply &reply) noexcept {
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
    return MURN_CTL_OK;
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

int finish_wait(const PendingWait &wait, Reply &reply, const std::atomic<bool> *cancel) noexcept {
    return wait_until_reached(wait, reply, cancel);
}

void end_session(SessionId session) noexcept {
    const LockGuard lock(command_mutex);
    while (const std::optional<Claim> held = take_claim(session)) {
        Target target;
        Reply ignored;
        // The module is looked up again: only a FIP still at its record goes.
        if (find_target(ignored, held->module, held->id, target) == MURN_CTL_OK && target.fip == held->fip) {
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

std::optional<std::size_t> incoming_scenario(std::string_view line) noexcept {
    Reply ignored;
    if (checked_line(line, ignored) != MURN_CTL_OK) {
        return std::nullopt;
    }
    Words words(line);
    return words.next() == "apply" ? scenario_line_count(words.take_rest()) : std::nullopt;
}

int check_enable(std::string_view line, std::string_view &module_word, char **reply) noexcept {
    Reply text;
    int status = check_line_bytes(line, text);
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
    if (status == MURN_CTL_OK) {
        status = check_options_of_named_action(text, request.options);
    }
    if (status == MURN_CTL_OK) {
        status = check_scope(text, request.options, Context{});  // start-up lines have no connection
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
