// SPDX-License-Identifier: MIT
// Where a function named as murn-sweep's reports name it lies in the
// loaded objects: the program (its non-exported functions too) and every
// library, read from each object's ELF file, its .symtab or else its
// .dynsym. A stripped object has no symbols of its own functions there, so
// they are not found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace murn::ctl {

struct FunctionRange {
    std::uintptr_t start;
    std::uintptr_t end;  // past the function's last byte
};

struct RangeList {
    FunctionRange *ranges = nullptr;  // operator new'd, count of capacity used
    std::size_t count = 0;
    std::size_t capacity = 0;
    bool out_of_memory = false;
};

// Appends the ranges of the functions named `function` (as murn-sweep's
// reports show symbols: a C function's name, a C++ function's demangled
// name without its parameters, or its mangled name) in every object
// loaded now; returns the loader's count of objects loaded so far
// (dlpi_adds), which tells when objects came after. Opens and maps files,
// allocates: not for a signal handler.
unsigned long long find_function_ranges(std::string_view function, RangeList &list) noexcept;

// The loader's count of objects loaded so far, as above.
unsigned long long objects_loaded() noexcept;

}  // namespace murn::ctl
