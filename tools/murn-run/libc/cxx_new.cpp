// SPDX-License-Identifier: MIT
// C++'s operator new, each form passed on to the C++ library's own: while
// malloc's or aligned_alloc's FIP is armed, the allocation operator new
// makes is judged by operator new's caller (murn's code passes, the
// program's is the program's). Built with exceptions: a std::bad_alloc
// from the C++ library's operator new passes through.
#include <cstddef>
#include <new>

#include "interposer.h"
#include "murn_scope.hpp"
#include "new_caller.hpp"
#include "real_functions.h"

#define MURN_NEW_EXPORT __attribute__((visibility("default")))

#if __SIZEOF_SIZE_T__ == 8
#define MURN_SIZE_T_CODE "m"
#else
#define MURN_SIZE_T_CODE "j"
#endif

namespace murn::libc {

__thread const void *new_caller __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

void *(*murn_real_new)(std::size_t);
void *(*murn_real_new_array)(std::size_t);
void *(*murn_real_new_nothrow)(std::size_t, const std::nothrow_t &) noexcept;
void *(*murn_real_new_array_nothrow)(std::size_t, const std::nothrow_t &) noexcept;
void *(*murn_real_new_aligned)(std::size_t, std::align_val_t);
void *(*murn_real_new_array_aligned)(std::size_t, std::align_val_t);
void *(*murn_real_new_aligned_nothrow)(std::size_t, std::align_val_t, const std::nothrow_t &) noexcept;
void *(*murn_real_new_array_aligned_nothrow)(std::size_t, std::align_val_t, const std::nothrow_t &) noexcept;

template <typename Fn>
Fn real(Fn &slot, const char *name) noexcept {
    return reinterpret_cast<Fn>(murn_libc_real(reinterpret_cast<void **>(&slot), name));
}

bool watched() noexcept {
    return MURN_LIBC_ARMED(malloc) || MURN_LIBC_ARMED(aligned_alloc);
}

// For one operator new: murn's own scope for murn's caller, else the
// caller named for the allocation (the outermost operator new's, when the
// C++ library's nothrow form calls the plain one).
class NewScope {
public:
    explicit NewScope(const void *caller) noexcept {
        if (scope_depth > 0) {
            return;
        }
        if (in_murn_object(caller)) {
            ++scope_depth;
            murn_ = true;
        } else if (new_caller == nullptr) {
            new_caller = caller;
            named_ = true;
        }
    }
    ~NewScope() {
        if (murn_) {
            --scope_depth;
        }
        if (named_) {
            new_caller = nullptr;
        }
    }
    NewScope(const NewScope &) = delete;
    NewScope &operator=(const NewScope &) = delete;

private:
    bool murn_ = false;
    bool named_ = false;
};

}  // namespace

}  // namespace murn::libc

using murn::libc::NewScope;
using murn::libc::real;
using murn::libc::watched;

#define MURN_NEW_BODY(slot, name, ...)                                 \
    const auto next = real(murn::libc::slot, name);                    \
    if (!watched()) {                                                  \
        return next(__VA_ARGS__);                                      \
    }                                                                  \
    const NewScope scope(__builtin_return_address(0));                 \
    return next(__VA_ARGS__)

MURN_NEW_EXPORT void *operator new(std::size_t size) {
    MURN_NEW_BODY(murn_real_new, "_Znw" MURN_SIZE_T_CODE, size);
}

MURN_NEW_EXPORT void *operator new[](std::size_t size) {
    MURN_NEW_BODY(murn_real_new_array, "_Zna" MURN_SIZE_T_CODE, size);
}

MURN_NEW_EXPORT void *operator new(std::size_t size, const std::nothrow_t &tag) noexcept {
    MURN_NEW_BODY(murn_real_new_nothrow, "_Znw" MURN_SIZE_T_CODE "RKSt9nothrow_t", size, tag);
}

MURN_NEW_EXPORT void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept {
    MURN_NEW_BODY(murn_real_new_array_nothrow, "_Zna" MURN_SIZE_T_CODE "RKSt9nothrow_t", size, tag);
}

MURN_NEW_EXPORT void *operator new(std::size_t size, std::align_val_t alignment) {
    MURN_NEW_BODY(murn_real_new_aligned, "_Znw" MURN_SIZE_T_CODE "St11align_val_t", size, alignment);
}

MURN_NEW_EXPORT void *operator new[](std::size_t size, std::align_val_t alignment) {
    MURN_NEW_BODY(murn_real_new_array_aligned, "_Zna" MURN_SIZE_T_CODE "St11align_val_t", size, alignment);
}

MURN_NEW_EXPORT void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &tag) noexcept {
    MURN_NEW_BODY(murn_real_new_aligned_nothrow, "_Znw" MURN_SIZE_T_CODE "St11align_val_tRKSt9nothrow_t", size,
                  alignment, tag);
}

MURN_NEW_EXPORT void *operator new[](std::size_t size, std::align_val_t alignment,
                                     const std::nothrow_t &tag) noexcept {
    MURN_NEW_BODY(murn_real_new_array_aligned_nothrow, "_Zna" MURN_SIZE_T_CODE "St11align_val_tRKSt9nothrow_t", size,
                  alignment, tag);
}
