// SPDX-License-Identifier: MIT
// A process's load map as a record gave it (its /proc/self/maps lines):
// which file an address of that process was in, and where in the file's
// own addresses (those of its symbols and lines, as addr2line takes them).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murn::sweep {

struct ObjectAddress {
    std::string object;
    std::uint64_t offset = 0;
};

class LoadMap {
public:
    explicit LoadMap(const std::string &text);
    std::optional<ObjectAddress> find(std::uintptr_t address) const;

private:
    struct Mapping {
        std::uintptr_t start;
        std::uintptr_t end;
        std::string object;
    };
    std::vector<Mapping> mappings_;
    std::map<std::string, std::uintptr_t> bias_;  // address less file address, per object
};

}  // namespace murn::sweep
