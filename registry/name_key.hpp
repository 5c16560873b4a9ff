// SPDX-License-Identifier: MIT
// What a module lookup compares, and its hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "murn.h"
#include "record_layout.hpp"

namespace murn {

// The bytes before the first NUL, at most 64. Two names match as strncmp
// over 64 characters matches them exactly when their keys have the same
// length and the same bytes.
struct NameKey {
    const char *bytes;
    std::size_t length;
    std::uint32_t hash;
};

// The key of a name: its length and its 32-bit FNV-1a hash, in one pass over
// the name, as short as it is.
inline NameKey key_of(const char *name) noexcept {
    std::uint32_t h = 2166136261u;
    std::size_t n = 0;
    for (; n < module_name_size && name[n] != '\0'; ++n) {
        h = (h ^ static_cast<unsigned char>(name[n])) * 16777619u;
    }
    return {name, n, h};
}

// Names of up to a few words are compared in place, longer ones by memcmp.
inline bool matches(const fip_root_t &root, const NameKey &key) noexcept {
    constexpr std::size_t inline_bytes = 16;
    if (key.length <= inline_bytes) {
        for (std::size_t i = 0; i < key.length; ++i) {
            if (root.name[i] != key.bytes[i]) {
                return false;
            }
        }
    } else if (std::memcmp(root.name, key.bytes, key.length) != 0) {
        return false;
    }
    return key.length == module_name_size || root.name[key.length] == '\0';
}

}  // namespace murn
