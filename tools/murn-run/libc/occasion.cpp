// SPDX-License-Identifier: MIT
// One armed call: whether it is the program's (not murn's, not before main),
// then the FIP's evaluation, and what its firing makes of the call. The
// firing's action tells: short (the console's murn_ctl_short_bytes) shortens
// a transfer; an action that set errno (errno=, eintr) fails the call with
// that errno; any other (fail) with the function's error of the table.
#include <cerrno>
#include <cstddef>
#include <netdb.h>

#include "interposer.h"
#include "murn_ctl.h"
#include "murn_scope.hpp"
#include "new_caller.hpp"
#include "phase.hpp"
#include "root_table.hpp"
#include "settings.hpp"

namespace murn::libc {

namespace {

fip_entry_t *const records[MURN_LIBC_FUNCTION_COUNT] = {
#define MURN_LIBC_RECORD_(name, family, error) &fip_entry_libc_##name,
    MURN_LIBC_FUNCTIONS(MURN_LIBC_RECORD_)
#undef MURN_LIBC_RECORD_
};

constexpr int table_errors[MURN_LIBC_FUNCTION_COUNT] = {
#define MURN_LIBC_ERROR_(name, family, error) error,
    MURN_LIBC_FUNCTIONS(MURN_LIBC_ERROR_)
#undef MURN_LIBC_ERROR_
};

// What a short transfer of `asked` bytes moves: bytes=N, or half, at least
// one; nothing to shorten when that is all of it.
std::size_t shortened(std::size_t asked, std::size_t bytes) noexcept {
    std::size_t n = bytes != 0 ? bytes : asked / 2;
    n = n > 0 ? n : 1;
    return n < asked ? n : 0;
}

}  // namespace

}  // namespace murn::libc

extern "C" murn_libc_decision murn_libc_begin(murn_libc_function function, std::uintptr_t arg1, std::uintptr_t arg2,
                                              std::uintptr_t arg3, const void *caller, int transfer,
                                              std::size_t asked, murn_libc_call *call) {
    using namespace murn::libc;
    *call = murn_libc_call{0, 0, 0, 0};
    if (scope_depth > 0 || !faults_open() || !live(function)) {
        return MURN_LIBC_REAL;
    }
    const void *const who = program_caller(caller);
    if (in_murn_object(who)) {
        ++scope_depth;
        call->guarded = 1;
        return MURN_LIBC_REAL;
    }
    fip_entry_t &record = *records[function];
    const std::int32_t id = __atomic_load_n(&record.id, __ATOMIC_RELAXED);
    if (id <= 0 || !module_walked()) {
        return MURN_LIBC_REAL;
    }
    const int saved = errno;
    errno = 0;
    std::int32_t fired = 0;
    int action_errno = 0;
    std::size_t bytes = 0;
    bool short_transfer = false;
    {
        const MurnScope scope;
        fired = fip_check_and_process_impl("libc", id, arg1, arg2, arg3, reinterpret_cast<std::uintptr_t>(who));
        action_errno = errno;
        short_transfer = fired == 1 && murn_ctl_short_bytes(&record, &bytes) != 0;
    }
    errno = saved;
    if (fired != 1) {
        return MURN_LIBC_REAL;
    }
    if (short_transfer && transfer != 0) {
        call->bytes = shortened(asked, bytes);
        return call->bytes != 0 ? MURN_LIBC_SHORT : MURN_LIBC_REAL;
    }
    call->chosen = !short_transfer && action_errno != 0;
    call->error = call->chosen ? action_errno : table_errors[function];
    return MURN_LIBC_FAIL;
}

extern "C" void murn_libc_end(const murn_libc_call *call) {
    if (call->guarded != 0) {
        --murn::libc::scope_depth;
    }
}
