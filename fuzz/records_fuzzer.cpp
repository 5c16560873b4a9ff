// SPDX-License-Identifier: MIT
// Reports, queries, arming and evaluation over records that the fuzzer fills:
// descriptions and action names without a NUL, negative and huge counts,
// null action tables with positive counts, duplicate and out-of-order ids,
// odd armed flags and repeat counts, and module names of any length and
// content. Module names are fixed before the first lookup, as a declaration
// fixes them (the lookup indexes them once): one fills its field with no NUL,
// one repeats an earlier module's name, one holds printf conversions, one
// is named as the library's built-in module, which the module list leaves out.
//
// Counts stay within what the records really hold wherever the library must
// trust them (a record count above the section's records, or an action count
// above the table's rows, is a client's broken image, not hostile input); a
// count whose report capacity leaves the 32-bit range is always allowed.
//
// After every operation: a handed-over buffer has the capacity the counts
// give, holds the text that a model of the report renders from the records,
// cut to fit, and is zero after it; a refused call leaves the caller's
// variable alone. After every input: each blob the
// records hold is live, and once the harness releases them no tracked block
// is left and none was released twice.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "mtrack.h"
#include "murn.h"

extern "C" {
FIP_MODULE(fz_alpha);
FIP_DECLARE(fz_alpha, first, "a point with a free action");
FIP_DECLARE_ACTION(fz_alpha, fixed, 2, "a point bound to action 2");
FIP_DECLARE(fz_alpha, third, "third point");
FIP_DECLARE(fz_alpha, fourth, "fourth point");
FIP_MODULE(fz_beta);
FIP_DECLARE(fz_beta, only, "beta's point");
FIP_MODULE(fz_gamma);
FIP_MODULE(fz_delta);
FIP_DECLARE(fz_delta, shadowed, "a point of a module whose name another module has first");
FIP_MODULE(fz_epsilon);
FIP_DECLARE(fz_epsilon, percent, "a point of a module whose name holds conversions");
FIP_MODULE(fz_zeta);
FIP_DECLARE(fz_zeta, listed_never, "a point of a module named as the built-in one");
}

namespace {

constexpr std::size_t table_rows = 8;
// An action count that would need more rows than a null table stands for.
constexpr std::int32_t null_table_rows = 4096;
char *const sentinel = reinterpret_cast<char *>(static_cast<std::uintptr_t>(0x5a5a5a5au));

fip_action_t actions[table_rows];
std::int32_t comparator_result = 0;
std::int32_t handler_result = 1;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "records fuzzer: %s\n", what);
    std::abort();
}

// A blob handed to a callback is the record's own, hence still live.
void check_blob(const void *user_data) {
    if (user_data != nullptr && mtrack_is_live(user_data) == 0) {
        fail("a callback received a released blob");
    }
}

std::int32_t comparator(std::int32_t, const char *, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                        void *user_data) {
    check_blob(user_data);
    return comparator_result;
}

std::int32_t handler(std::int32_t, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t, void *user_data) {
    check_blob(user_data);
    return handler_result;
}

void input_handler() {}

struct Module {
    fip_root_t *root;
    std::int32_t records;  // between its section bounds
    std::vector<fip_entry_t> pristine;
};

std::vector<Module> modules;
std::vector<fip_root_t> pristine_roots;
fip_action_t pristine_actions[table_rows];

std::span<fip_root_t> roots() {
    return {__start_dalk_fip_root, static_cast<std::size_t>(__stop_dalk_fip_root - __start_dalk_fip_root)};
}

void name_modules() {
    std::memset(fip_root_fz_gamma.name, 'g', sizeof fip_root_fz_gamma.name);
    std::snprintf(fip_root_fz_delta.name, sizeof fip_root_fz_delta.name, "%s", fip_root_fz_alpha.name);
    std::snprintf(fip_root_fz_epsilon.name, sizeof fip_root_fz_epsilon.name, "%s", "%n%s%d%x%p %%");
    std::snprintf(fip_root_fz_zeta.name, sizeof fip_root_fz_zeta.name, "%s", "fip_master");
}

// The name by which a module is found: its field, and more for a field
// without a NUL.
std::string name_of(const fip_root_t &root) {
    std::string name(root.name, strnlen(root.name, sizeof root.name));
    if (name.size() == sizeof root.name) {
        name += " and more";
    }
    return name;
}

void set_up() {
    name_modules();
    for (std::size_t i = 0; i < table_rows; ++i) {
        actions[i].id = static_cast<std::int32_t>(i + 1);
        std::snprintf(actions[i].name, sizeof actions[i].name, "action %zu", i + 1);
        actions[i].handler = handler;
    }
    for (fip_root_t &root : roots()) {
        const std::string name = name_of(root);
        const std::int32_t result =
            fip_module_init(name.c_str(), static_cast<std::int32_t>(table_rows), input_handler, comparator, actions);
        if (result != 0) {
            fail("a declared module is not recognised");
        }
    }
    // The log would only grow: lines are composed all the same. The file
    // the first initialisation opened is not left behind.
    libmurn_terminate();
    char log_file[80];
    std::snprintf(log_file, sizeof log_file, "/log/libmurn.%d", static_cast<int>(getpid()));
    unlink(log_file);
    for (fip_root_t &root : roots()) {
        Module m{&root, static_cast<std::int32_t>(root.fip_end - root.fip_start), {}};
        m.pristine.assign(root.fip_start, root.fip_end);
        modules.push_back(std::move(m));
    }
    pristine_roots.assign(roots().begin(), roots().end());
    std::memcpy(pristine_actions, actions, sizeof actions);
}

std::string field(FuzzedDataProvider &in, std::size_t size) {
    std::string bytes = in.ConsumeBytesAsString(size);
    bytes.resize(size, '\0');
    return bytes;
}

std::int32_t hostile_int(FuzzedDataProvider &in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return in.ConsumeIntegralInRange<std::int32_t>(-2, 8);  // duplicates and neighbours
    case 1:
        return in.PickValueInArray<std::int32_t>({0, -1, 1, INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 1});
    default:
        return in.ConsumeIntegral<std::int32_t>();
    }
}

std::int64_t capacity_of(std::int32_t num_actions, std::int32_t num_fips) {
    return std::int64_t{num_actions} * 93 + std::int64_t{num_fips} * 240 + 326;
}

bool capacity_in_range(std::int64_t capacity) {
    return capacity >= 1 && capacity <= INT32_MAX;
}

// Keeps the counts within the memory behind them (see the top of the file).
void bound_counts(Module &m) {
    fip_root_t &r = *m.root;
    if (r.num_fips > m.records) {
        r.num_fips %= m.records + 1;
    }
    if (r.actions != nullptr) {
        const auto rows = static_cast<std::int32_t>(actions + table_rows - r.actions);
        if (r.num_actions > rows) {
            r.num_actions %= rows + 1;
        }
    } else if (r.num_actions > null_table_rows && capacity_in_range(capacity_of(r.num_actions, r.num_fips))) {
        r.num_actions %= null_table_rows + 1;
    }
}

fip_action_t *some_table(FuzzedDataProvider &in) {
    const auto offset = in.ConsumeIntegralInRange<std::size_t>(0, table_rows);
    return offset == table_rows ? nullptr : actions + offset;
}

void fill_records(FuzzedDataProvider &in) {
    for (Module &m : modules) {
        fip_root_t &r = *m.root;
        const auto what = in.ConsumeIntegral<std::uint8_t>();
        if (what & 2) {
            r.num_actions = hostile_int(in);
        }
        if (what & 4) {
            r.actions = some_table(in);
        }
        if (what & 8) {
            r.comparator = in.ConsumeBool() ? comparator : nullptr;
        }
        if (what & 16) {
            r.num_fips = hostile_int(in);
        }
        if (what & 32) {
            r.usr_input_handler = in.ConsumeBool() ? input_handler : nullptr;
        }
        bound_counts(m);
        for (fip_entry_t *e = r.fip_start; e < r.fip_end; ++e) {
            const auto fields = in.ConsumeIntegral<std::uint8_t>();
            if (fields & 1) {
                e->enabled = hostile_int(in);
            }
            if (fields & 2) {
                e->id = hostile_int(in);
            }
            if (fields & 4) {
                e->action_id = hostile_int(in);
            }
            if (fields & 8) {
                e->repeat_count = hostile_int(in);
            }
            if (fields & 16) {
                const std::string text = field(in, sizeof e->description);
                std::memcpy(e->description, text.data(), sizeof e->description);
            }
            if (fields & 32) {
                e->action_fixed = hostile_int(in);
            }
        }
    }
    for (fip_action_t &row : actions) {
        const auto fields = in.ConsumeIntegral<std::uint8_t>();
        if (fields & 1) {
            row.id = hostile_int(in);
        }
        if (fields & 2) {
            const std::string name = field(in, sizeof row.name);
            std::memcpy(row.name, name.data(), sizeof row.name);
        }
        if (fields & 4) {
            row.handler = in.ConsumeBool() ? handler : nullptr;
        }
    }
}

// The module name an operation is given, kept alive in `storage`.
const char *pick_name(FuzzedDataProvider &in, std::string &storage) {
    const Module &m = modules[in.ConsumeIntegralInRange<std::size_t>(0, modules.size() - 1)];
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
        storage = name_of(*m.root);
        return storage.c_str();
    case 1:
        return nullptr;
    case 2:
        storage.clear();
        return storage.c_str();
    case 3:  // the whole name field and more, for a field without a NUL
        storage.assign(m.root->name, sizeof m.root->name);
        storage += in.ConsumeRandomLengthString(8);
        return storage.c_str();
    default:
        storage = in.ConsumeRandomLengthString(700);
        return storage.c_str();
    }
}

fip_root_t *lookup(const char *name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (fip_root_t &r : roots()) {
        if (std::strncmp(r.name, name, sizeof r.name) == 0) {
            return &r;
        }
    }
    return nullptr;
}

bool held(const void *blob) {
    for (const Module &m : modules) {
        for (const fip_entry_t *e = m.root->fip_start; e < m.root->fip_end; ++e) {
            if (e->user_data == blob) {
                return true;
            }
        }
    }
    return false;
}

std::string text_of(const char *field, std::size_t size) {
    return {field, strnlen(field, size)};
}

// The module report as the records give it, before it is cut to fit.
std::string model_report(const char *name, const fip_root_t &r) {
    std::string t = "Total number of Actions for " + std::string(name) + ": " + std::to_string(r.num_actions) + "\n";
    for (std::int32_t i = 0; r.actions != nullptr && i < r.num_actions; ++i) {
        const fip_action_t &row = r.actions[i];
        t += "\tAction ID: " + std::to_string(row.id) + " -> " + text_of(row.name, sizeof row.name) + "\n";
    }
    t += "Total number of Fault injection points for " + std::string(name) + ": " + std::to_string(r.num_fips) +
         "\n";
    for (std::int32_t i = 0; i < r.num_fips; ++i) {
        const fip_entry_t &e = r.fip_start[i];
        t += "\tFIP ID: " + std::to_string(e.id) + "\n";
        t += "\t\tDescription: " + text_of(e.description, sizeof e.description) + "\n";
        t += std::string("\t\tEnabled: ") + (e.enabled != 0 ? "yes" : "no") + "\n";
        t += "\t\tAction ID: " + std::to_string(e.action_id) + "\n";
        t += "\t\tRepeat Count: " + std::to_string(e.repeat_count) + "\n";
    }
    return t;
}

std::string model_list() {
    std::string t;
    int listed = 0;
    for (const fip_root_t &r : roots()) {
        if (std::strncmp(r.name, "fip_master", sizeof "fip_master") != 0) {
            t += "\tModule name: " + text_of(r.name, sizeof r.name) + "\n";
            ++listed;
        }
    }
    return t + "Total number of modules containing FIP: " + std::to_string(listed) + "\n";
}

// A handed-over buffer: the expected capacity, the model's text cut to fit
// (an empty text for the XML entry) and zeros after it.
void check_buffer(std::int32_t result, char *buffer, std::int64_t expected, std::string model) {
    if (!capacity_in_range(expected)) {
        if (result != 0 || buffer != sentinel) {
            fail("a capacity out of range still handed a buffer over");
        }
        return;
    }
    if (result != expected || buffer == sentinel || buffer == nullptr) {
        fail("the capacity differs from the counts' formula");
    }
    const auto *nul = static_cast<const char *>(std::memchr(buffer, '\0', static_cast<std::size_t>(result)));
    if (nul == nullptr) {
        fail("the buffer holds no NUL-terminated text");
    }
    if (model.size() > static_cast<std::size_t>(result) - 1) {
        model.resize(static_cast<std::size_t>(result) - 1);
    }
    if (std::string_view(buffer, static_cast<std::size_t>(nul - buffer)) != model) {
        fail("the text differs from the model's");
    }
    for (const char *p = nul; p < buffer + result; ++p) {
        if (*p != '\0') {
            fail("a byte after the text is not zero");
        }
    }
    std::free(buffer);
}

void show(FuzzedDataProvider &in, bool xml) {
    std::string storage;
    const char *name = pick_name(in, storage);
    fip_root_t *root = lookup(name);
    char *buffer = sentinel;
    const std::int32_t result = xml ? fip_show_xml(in.ConsumeIntegral<std::uintptr_t>(), name, &buffer)
                                    : fip_show(name, &buffer);
    if (root == nullptr) {
        if (result != 0 || buffer != sentinel) {
            fail("an unknown module got a report");
        }
        return;
    }
    check_buffer(result, buffer, capacity_of(root->num_actions, root->num_fips),
                 xml ? std::string() : model_report(name, *root));
}

void list() {
    char *buffer = sentinel;
    fip_show_modules(&buffer);
    const auto capacity = static_cast<std::int32_t>(roots().size() * 164 + 108);
    check_buffer(capacity, buffer, capacity, model_list());
}

void handler_query(FuzzedDataProvider &in) {
    std::string storage;
    const char *name = pick_name(in, storage);
    const fip_root_t *root = lookup(name);
    if (fip_get_usr_input_handler(name) != (root != nullptr ? root->usr_input_handler : nullptr)) {
        fail("the handler query returned another handler");
    }
}

std::int32_t some_id(FuzzedDataProvider &in) {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int32_t>(0, 6) : hostile_int(in);
}

void enable(FuzzedDataProvider &in) {
    std::string storage;
    const char *name = pick_name(in, storage);
    const std::int32_t id = some_id(in);
    const std::int32_t repeat = hostile_int(in);
    const std::int32_t action = hostile_int(in);
    void *blob = in.ConsumeBool() ? mtrack_alloc(in.ConsumeIntegralInRange<std::size_t>(1, 32)) : nullptr;
    fip_enable(name, id, repeat, action, blob);
    if (blob != nullptr && !held(blob)) {
        // Not taken: still the caller's, so the library must not have freed it.
        if (mtrack_is_live(blob) == 0) {
            fail("fip_enable released a blob it did not take");
        }
        mtrack_free(blob);
    }
}

// Re-arming a FIP with the blob it holds: the record keeps it.
void enable_with_held_blob(FuzzedDataProvider &in) {
    std::string storage;
    const char *name = pick_name(in, storage);
    const std::int32_t id = some_id(in);
    fip_root_t *root = lookup(name);
    if (root == nullptr || id < 1 || id > root->num_fips || root->fip_start[id - 1].id != id) {
        return;
    }
    void *blob = root->fip_start[id - 1].user_data;
    const std::int32_t repeat = hostile_int(in);
    const std::int32_t action = hostile_int(in);
    fip_enable(name, id, repeat, action, blob);
    if (blob != nullptr && (mtrack_is_live(blob) == 0 || root->fip_start[id - 1].user_data != blob)) {
        fail("re-arming with the held blob lost it");
    }
}

fip_entry_t *some_record(FuzzedDataProvider &in) {
    Module &m = modules[in.ConsumeIntegralInRange<std::size_t>(0, modules.size() - 1)];
    const auto index = in.ConsumeIntegralInRange<std::int32_t>(0, m.records);
    return index == m.records ? nullptr : m.root->fip_start + index;
}

void evaluate(FuzzedDataProvider &in) {
    std::string storage;
    comparator_result = hostile_int(in);
    handler_result = hostile_int(in);
    const auto a1 = in.ConsumeIntegral<std::uintptr_t>();
    const auto a2 = in.ConsumeIntegral<std::uintptr_t>();
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: {
        const char *name = pick_name(in, storage);
        const std::int32_t result = fip_check_and_process_impl(name, some_id(in), a1, a2, 3, 4);
        if (result != 0 && result != 1) {
            fail("an injection point's check is neither 0 nor 1");
        }
        break;
    }
    case 1: {
        const char *name = pick_name(in, storage);
        fip_entry_t *record = some_record(in);
        static_cast<void>(fip_action(name, record, a1, a2, 3, 4));
        break;
    }
    default:
        static_cast<void>(FIP_CHECK(fz_alpha, first, a1, a2, 3, 4));
        static_cast<void>(FIP_CHECK(fz_alpha, fixed, a1, a2, 3, 4));
        break;
    }
}

void initialise(FuzzedDataProvider &in) {
    std::string storage;
    const char *name = pick_name(in, storage);
    fip_action_t *table = some_table(in);
    std::int32_t rows = hostile_int(in);
    if (table != nullptr && rows > actions + table_rows - table) {
        rows %= static_cast<std::int32_t>(actions + table_rows - table) + 1;
    } else if (table == nullptr && rows > null_table_rows) {
        rows = INT32_MAX;  // a capacity beyond the 32-bit range: never reported
    }
    const fip_usr_input_handler_fn input = in.ConsumeBool() ? input_handler : nullptr;
    const fip_comparator_fn compare = in.ConsumeBool() ? comparator : nullptr;
    const std::int32_t result = fip_module_init(name, rows, input, compare, table);
    if (result != (lookup(name) != nullptr ? 0 : 1)) {
        fail("fip_module_init's result does not match the lookup");
    }
}

// Releases what the records hold, as their owner, and restores them.
void reset() {
    for (Module &m : modules) {
        for (fip_entry_t *e = m.root->fip_start; e < m.root->fip_end; ++e) {
            if (e->user_data != nullptr) {
                if (mtrack_is_live(e->user_data) == 0) {
                    fail("a record holds a released blob");
                }
                mtrack_free(e->user_data);
                e->user_data = nullptr;
            }
        }
    }
    if (mtrack_live_blocks() != 0) {
        fail("a blob was neither held nor released");
    }
    if (mtrack_bad_frees() != 0) {
        fail("a blob was released twice");
    }
    std::memcpy(roots().data(), pristine_roots.data(), pristine_roots.size() * sizeof(fip_root_t));
    for (Module &m : modules) {
        std::memcpy(m.root->fip_start, m.pristine.data(), m.pristine.size() * sizeof(fip_entry_t));
    }
    std::memcpy(actions, pristine_actions, sizeof actions);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const bool ready = (set_up(), true);
    static_cast<void>(ready);
    FuzzedDataProvider in(data, size);
    fill_records(in);
    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange<int>(0, 10)) {
        case 0:
            show(in, false);
            break;
        case 1:
            show(in, true);
            break;
        case 2:
            list();
            break;
        case 3:
            handler_query(in);
            break;
        case 4:
        case 5:
            enable(in);
            break;
        case 6: {
            std::string storage;
            const char *name = pick_name(in, storage);
            fip_disable(name, some_id(in));
            break;
        }
        case 7:
            enable_with_held_blob(in);
            break;
        case 8:
            evaluate(in);
            break;
        case 9:
            initialise(in);
            break;
        default:
            // Recounting may turn a refused capacity into a huge one.
            fip_init();
            for (Module &m : modules) {
                bound_counts(m);
            }
            break;
        }
    }
    reset();
    return 0;
}
