// SPDX-License-Identifier: MIT
// The sanitizer runtime a program was linked against (gcc's and clang's
// -fsanitize=... without -static-libasan): the AddressSanitizer runtime
// refuses to start unless it is the first library loaded, so murn-run puts
// it at the head of LD_PRELOAD, before its own library.
#pragma once

#include <string>

namespace murn::run {

// The soname of the sanitizer runtime (libasan.so.8, libtsan.so.2, ...)
// among the ELF program's needed libraries, or empty: no such runtime, or
// not an ELF program (a script).
std::string sanitizer_runtime(const std::string &program);

}  // namespace murn::run
