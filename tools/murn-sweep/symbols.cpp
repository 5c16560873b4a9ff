// SPDX-License-Identifier: MIT
#include "symbols.hpp"

#include <cstdlib>
#include <cxxabi.h>

#include "tools/common/runtime_objects.hpp"

#ifdef MURN_SWEEP_LIBDW
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#endif

namespace murn::sweep {

#ifdef MURN_SWEEP_LIBDW

struct Symbols::Object {
    Dwfl *dwfl = nullptr;
    Dwfl_Module *module = nullptr;
};

namespace {

std::string demangled(const char *name) {
    if (name == nullptr) {
        return {};
    }
    int status = 0;
    char *text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && text != nullptr ? text : name;
    std::free(text);
    return out;
}

const Dwfl_Callbacks callbacks = {
    dwfl_build_id_find_elf, dwfl_standard_find_debuginfo, dwfl_offline_section_address, nullptr,
};

// The compilation unit the address is in. libdw finds it through
// .debug_aranges, which clang does not write by default: without them,
// every unit is asked whether it covers the address.
Dwarf_Die *unit_at(Dwfl_Module *module, Dwarf_Addr address, Dwarf_Addr &bias) {
    if (Dwarf_Die *unit = dwfl_module_addrdie(module, address, &bias)) {
        return unit;
    }
    for (Dwarf_Die *unit = dwfl_module_nextcu(module, nullptr, &bias); unit != nullptr;
         unit = dwfl_module_nextcu(module, unit, &bias)) {
        if (dwarf_haspc(unit, address - bias) > 0) {
            return unit;
        }
    }
    return nullptr;
}

// The source file and line of the address, from its unit's line table.
void line_at(Dwfl_Module *module, Dwarf_Addr address, std::string &file, int &line) {
    Dwarf_Addr bias = 0;
    Dwarf_Die *unit = unit_at(module, address, bias);
    Dwarf_Line *row = unit != nullptr ? dwarf_getsrc_die(unit, address - bias) : nullptr;
    const char *name = row != nullptr ? dwarf_linesrc(row, nullptr, nullptr) : nullptr;
    if (name != nullptr && dwarf_lineno(row, &line) == 0) {
        file = name;
    }
}

// The innermost function the address is in, an inlined one included: the
// name its debug information gives, else the symbol's.
std::string function_at(Dwfl_Module *module, Dwarf_Addr address) {
    Dwarf_Addr bias = 0;
    Dwarf_Die *unit = unit_at(module, address, bias);
    Dwarf_Die *scopes = nullptr;
    const int n = unit != nullptr ? dwarf_getscopes(unit, address - bias, &scopes) : 0;
    std::string name;
    for (int i = 0; i < n && name.empty(); ++i) {
        const int tag = dwarf_tag(&scopes[i]);
        if (tag != DW_TAG_subprogram && tag != DW_TAG_inlined_subroutine) {
            continue;
        }
        Dwarf_Attribute attribute;
        for (const unsigned int kind : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name, DW_AT_name}) {
            if (name.empty() && dwarf_attr_integrate(&scopes[i], kind, &attribute) != nullptr) {
                name = demangled(dwarf_formstring(&attribute));
            }
        }
    }
    std::free(scopes);
    return name.empty() ? demangled(dwfl_module_addrname(module, address)) : name;
}

}  // namespace

Symbols::Symbols() = default;

Symbols::~Symbols() {
    for (auto &[path, object] : objects_) {
        dwfl_end(object->dwfl);
        delete object;
    }
}

// The object at its own addresses: a module at bias 0.
Symbols::Object *Symbols::object(const std::string &path) {
    const auto known = objects_.find(path);
    if (known != objects_.end()) {
        return known->second;
    }
    auto *object = new Object;
    object->dwfl = dwfl_begin(&callbacks);
    if (object->dwfl != nullptr) {
        object->module = dwfl_report_elf(object->dwfl, path.c_str(), path.c_str(), -1, 0, true);
        dwfl_report_end(object->dwfl, nullptr, nullptr);
    }
    objects_[path] = object;
    return object;
}

void Symbols::resolve(Frame &frame, bool exact) {
    if (frame.object.empty()) {
        return;
    }
    const std::uint64_t address = exact || frame.offset == 0 ? frame.offset : frame.offset - 1;
    const auto key = std::make_pair(frame.object, address);
    if (const auto known = known_.find(key); known != known_.end()) {
        frame.function = known->second.function;
        frame.file = known->second.file;
        frame.line = known->second.line;
        return;
    }
    const Object *object = this->object(frame.object);
    // A runtime's frames by their symbols only: their debug information,
    // where the system has it, is large, and no signature stands on it.
    const bool runtime = run::is_runtime_object(frame.object);
    if (object->module != nullptr && runtime) {
        frame.function = demangled(dwfl_module_addrname(object->module, address));
    } else if (object->module != nullptr) {
        frame.function = function_at(object->module, address);
        int number = 0;
        line_at(object->module, address, frame.file, number);
        frame.line = number;
    }
    known_[key] = frame;
}

std::string Symbols::unavailable() {
    return {};
}

#else

struct Symbols::Object {};

Symbols::Symbols() = default;
Symbols::~Symbols() = default;

Symbols::Object *Symbols::object(const std::string &) {
    return nullptr;
}

void Symbols::resolve(Frame &, bool) {}

std::string Symbols::unavailable() {
    return "this murn-sweep was built without libdw: frames are named by object and offset";
}

#endif

}  // namespace murn::sweep
