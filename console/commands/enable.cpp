// SPDX-License-Identifier: MIT
// The enable command: its words and options read (the table of the options
// of the built-ins), the module, FIP and action they name checked, the FIP
// armed with its data and the console's state of it prepared, and the reply
// and log line that tell the arming; and check_enable, which checks a
// start-up line's enable as far as it can without a module.
#include "commands.hpp"

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "console/console_log.hpp"
#include "console/builtins/caller_filter.hpp"
#include "console/builtins/site_filter.hpp"
#include "console/builtins/site_filter.hpp"
#include "console/errno_names.hpp"
#include "console/option_values.hpp"
#include "control/action_search.hpp"
#include "mtrack.h"
#include "murn.h"
#include "murn_ctl.h"
#include "platform/atomic_fields.hpp"

namespace murn::ctl {

namespace {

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
    {"caller=", "a loaded object's file name, path or soname",
     [](std::string_view v, ArmingOptions &a) noexcept {
         a.caller = v.empty() ? nullptr : interned_object_name(v);
         return a.caller != nullptr;
     },
     std::nullopt},
    {"site=", "a function's symbol name of 1 to 255 bytes, without spaces",
     [](std::string_view v, ArmingOptions &a) noexcept {
         a.site = site_name_valid(v) ? site_function(v) : nullptr;
         return a.site != nullptr;
     },
     std::nullopt},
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
    {"bytes=", "a number of bytes, 1..4294967295",
     [](std::string_view v, ArmingOptions &a) noexcept {
         const std::optional<std::uint64_t> n = decimal_value(v, UINT32_MAX);
         a.short_bytes = static_cast<std::uint32_t>(n.value_or(0));
         return n && *n >= 1;
     },
     Builtin::short_transfer},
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
                        "pid=, caller=, site=, errno=, ms=, timeout=, bytes=, data=)");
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
    FipWord fip;  // its id once find_target has resolved a name
    EnableOptions options;
};

int parse_enable(Words &words, Reply &reply, EnableRequest &request) noexcept {
    request.module_word = words.next();
    const std::string_view id_word = words.next();
    if (request.module_word.empty() || id_word.empty() || has_prefix(id_word, "data=")) {
        return fail(reply, enable_usage);
    }
    int status = MURN_CTL_OK;
    if (!fip_word(reply, id_word, request.fip, status)) {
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
    const int id = static_cast<int>(request.fip.id);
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
    if (given(options, "bytes=")) {
        out.add(", short to %u bytes", static_cast<unsigned>(a.short_bytes));
    }
}

// `site_found`: whether a loaded object has site='s function;
// `caller_found`: whether an object of caller='s name is loaded.
OptionsText describe_options(const EnableOptions &options, std::uint64_t seed, bool site_found,
                             bool caller_found) noexcept {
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
    if (a.caller != nullptr) {
        out.add(" caller=%s%s", a.caller, caller_found ? "" : " (no loaded object of that name yet)");
    }
    if (a.site != nullptr) {
        out.add(" site=%s%s", a.site->name, site_found ? "" : " (no loaded object has that function yet)");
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
    reply.format("armed %s FIP %d (", target.name, static_cast<int>(request.fip.id));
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
        status = find_target(reply, request.module_word, request.fip, target);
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

}  // namespace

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
    const bool site_found = request.options.arming.site == nullptr || resolve_site(*request.options.arming.site);
    FipState *const fip = state != nullptr ? fip_state(*state, request.fip.id) : nullptr;
    const std::uint64_t seed = fip != nullptr ? prepare_arming(*fip, request.options.arming) : 0;
    const bool caller_found = request.options.arming.caller == nullptr || object_loaded(request.options.arming.caller);
    const OptionsText options = describe_options(request.options, seed, site_found, caller_found);
    fip_enable(target.name, request.fip.id, request.options.repeat, action, block);
    if (fip != nullptr) {
        finish_arming(*fip);
    }
    // Any other arming takes the FIP from the session that armed it before.
    const SessionId owner = request.options.session_scope ? context.session : 0;
    claim(*target.fip, target.name, request.fip.id, owner);
    reply_armed(reply, target, request, arming, options);
    char scope[48] = "";
    if (owner != 0) {
        std::snprintf(scope, sizeof scope, ", for session %" PRIu64, owner);
    }
    log_event("armed %s FIP %d: action %d, repeat %d%s%s%s", target.name, static_cast<int>(request.fip.id),
              static_cast<int>(action), static_cast<int>(request.options.repeat),
              request.options.has_data ? ", with data" : "", options.text, scope);
    return MURN_CTL_OK;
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
