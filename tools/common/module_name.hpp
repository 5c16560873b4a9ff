// SPDX-License-Identifier: MIT
// What a module's name can be: it forms part of the section and symbol
// names its declaration makes, and the name field of its root record holds
// it with a NUL, so 1 to 63 letters, digits and underscores. A longer name
// or another byte can name no module.
#pragma once

#include <string_view>

namespace murn {

inline constexpr std::size_t most_module_name_bytes = 63;

inline bool identifier_bytes(std::string_view name) {
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return !name.empty();
}

inline bool can_be_module_name(std::string_view name) {
    return name.size() <= most_module_name_bytes && identifier_bytes(name);
}

// A FIP's name is the C identifier of its declaration: a word of digits is
// an id, never a name.
inline bool can_be_fip_name(std::string_view name) {
    return identifier_bytes(name) && !(name.front() >= '0' && name.front() <= '9');
}

}  // namespace murn
