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

// 32-bit FNV-1a over the key's bytes.
inline std::uint32_t name_hash(const char *p, std::size_t n) noexcept {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) {
        h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
    }
    return h;
}

inline NameKey key_of(const char *name) noexcept {
    const std::size_t n = strnlen(name, module_name_size);
    return {name, n, name_hash(name, n)};
}

inline bool matches(const fip_root_t &root, const NameKey &key) noexcept {
    return std::memcmp(root.name, key.bytes, key.length) == 0 &&
           (key.length == module_name_size || root.name[key.length] == '\0');
}

}  // namespace murn
