// SPDX-License-Identifier: MIT
// Function, source file and line of an address in an object, from the
// object's debug information (or a separate debug file the system keeps
// for it) through elfutils' libdw; in a runtime's object (the C library,
// murn's, ...) the function only, from its symbols. A build without libdw
// names the object and the offset only.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "model.hpp"

namespace murn::sweep {

class Symbols {
public:
    Symbols();
    ~Symbols();
    Symbols(const Symbols &) = delete;
    Symbols &operator=(const Symbols &) = delete;

    // Fills the frame's function, file and line from its object and offset.
    // `exact`: the address of an instruction (where a thread was); else a
    // return address, whose call is the instruction before it.
    void resolve(Frame &frame, bool exact);

    // Why frames get no function or line in this build, or empty.
    static std::string unavailable();

private:
    struct Object;
    std::map<std::string, Object *> objects_;
    std::map<std::pair<std::string, std::uint64_t>, Frame> known_;
    Object *object(const std::string &path);
};

}  // namespace murn::sweep
