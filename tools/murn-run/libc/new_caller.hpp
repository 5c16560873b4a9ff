// SPDX-License-Identifier: MIT
// C++'s operator new allocates with malloc from inside the C++ library: the
// allocation is judged by the caller of operator new (the program's code,
// or murn's), which operator new (cxx_new.cpp) leaves here for the call.
#pragma once

namespace murn::libc {

extern __thread const void *new_caller __attribute__((tls_model("initial-exec")));

inline const void *program_caller(const void *caller) noexcept {
    return new_caller != nullptr ? new_caller : caller;
}

}  // namespace murn::libc
