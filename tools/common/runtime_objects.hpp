// SPDX-License-Identifier: MIT
// The shared objects that are not the program's own: the C library and the
// loader, the compilers' runtimes, the sanitizers' and murn's. A crash's
// signature starts at the innermost frame outside them.
#pragma once

#include <string_view>

namespace murn::run {

// libasan.so.8, libtsan.so.2, libubsan.so.1, libclang_rt.asan-x86_64.so ...
inline bool is_sanitizer_runtime(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    name.remove_prefix(slash == std::string_view::npos ? 0 : slash + 1);
    if (name.starts_with("libclang_rt.") && name.find("san") != std::string_view::npos) {
        return true;
    }
    const std::size_t so = name.find(".so");
    if (!name.starts_with("lib") || so == std::string_view::npos || so < 6) {
        return false;
    }
    const std::string_view stem = name.substr(3, so - 3);
    if (!stem.ends_with("san")) {
        return false;
    }
    for (const char c : stem) {
        if (c < 'a' || c > 'z') {
            return false;
        }
    }
    return true;
}

// By the object's file name (a path or a bare name).
inline bool is_runtime_object(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    constexpr std::string_view runtimes[] = {
        "libc.so",   "libc-",       "ld-linux",   "ld.so",      "ld64.so", "libm.so",     "libm-",
        "libpthread", "libdl.so",   "librt.so",   "libstdc++.so", "libgcc_s.so", "libmurn.so", "libmurn_ctl.so",
        "libmurn_run.so", "libmurn_mtrack.so", "linux-vdso", "linux-gate", "[vdso]",
    };
    for (const std::string_view prefix : runtimes) {
        if (name.starts_with(prefix)) {
            return true;
        }
    }
    return name.empty() || is_sanitizer_runtime(name);
}

// By the function's name: a sanitizer's runtime linked into the program
// itself (clang links it statically by default) has its interceptors and
// checks there, under these prefixes.
inline bool is_sanitizer_function(std::string_view function) {
    constexpr std::string_view prefixes[] = {
        "__asan_", "__interceptor_", "__sanitizer_", "__tsan_", "__ubsan_", "__lsan_", "__msan_", "__interception::",
        "__asan::", "__tsan::", "__ubsan::", "__sanitizer::", "__lsan::",
    };
    for (const std::string_view prefix : prefixes) {
        if (function.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

}  // namespace murn::run
