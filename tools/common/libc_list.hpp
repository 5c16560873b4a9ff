// SPDX-License-Identifier: MIT
// The value of --libc[=FUNCTIONS] of murn-run and murn-sweep: no value or
// "all", every function of libc_functions.h; else a comma list of them. And
// the FIP id of each function in the module libc.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "libc_functions.h"

namespace murn::run {

inline constexpr std::string_view libc_function_names[] = {
#define MURN_LIBC_NAME_(name, family, error) #name,
    MURN_LIBC_FUNCTIONS(MURN_LIBC_NAME_)
#undef MURN_LIBC_NAME_
};

// The module's dummy record is FIP 1; the functions follow in the table's order.
inline std::optional<int> libc_fip_id(std::string_view function) {
    for (int i = 0; i < MURN_LIBC_FUNCTION_COUNT; ++i) {
        if (libc_function_names[i] == function) {
            return i + 2;
        }
    }
    return std::nullopt;
}

// "all", or the list as given when each of its names is a function of the
// table; nullopt, with `error`, otherwise.
inline std::optional<std::string> libc_list(std::string_view value, std::string &error) {
    if (value.empty() || value == "all") {
        return std::string("all");
    }
    for (std::string_view rest = value;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view name = rest.substr(0, comma);
        if (!libc_fip_id(name)) {
            error = "--libc: '" + std::string(name) +
                    "' is not a function of the module libc (malloc, open, write, fopen, connect, fork, ...: "
                    "see faults-in-any-program.md)";
            return std::nullopt;
        }
        if (comma == std::string_view::npos) {
            return std::string(value);
        }
        rest = rest.substr(comma + 1);
    }
}

// Whether a list that libc_list returned names the function.
inline bool libc_list_has(std::string_view list, std::string_view function) {
    if (list == "all") {
        return true;
    }
    for (std::string_view rest = list;;) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == function) {
            return true;
        }
        if (comma == std::string_view::npos) {
            return false;
        }
        rest = rest.substr(comma + 1);
    }
}

}  // namespace murn::run
