// SPDX-License-Identifier: MIT
#include "unwind.hpp"

#include <ucontext.h>
#include <unwind.h>

namespace murn::ctl {

namespace {

struct Walk {
    std::uintptr_t *out;
    std::size_t most;
    std::size_t count = 0;
    bool (*skip)(std::uintptr_t) = nullptr;
    bool skipping = false;
    bool first = true;  // unwind_here's own frame
};

_Unwind_Reason_Code take_frame(_Unwind_Context *context, void *argument) {
    Walk &walk = *static_cast<Walk *>(argument);
    int before_insn = 0;
    const auto ip = static_cast<std::uintptr_t>(_Unwind_GetIPInfo(context, &before_insn));
    if (walk.first) {
        walk.first = false;
        return _URC_NO_REASON;
    }
    if (ip == 0) {
        return _URC_END_OF_STACK;
    }
    if (walk.skipping && walk.skip(ip)) {
        return _URC_NO_REASON;
    }
    walk.skipping = false;
    walk.out[walk.count++] = ip;
    return walk.count < walk.most ? _URC_NO_REASON : _URC_END_OF_STACK;
}

}  // namespace

std::uintptr_t context_pc(const void *context) {
    const auto *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#elif defined(__arm__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.arm_pc);
#elif defined(__powerpc64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gp_regs[32]);
#elif defined(__powerpc__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.uc_regs->gregs[32]);
#else
    static_cast<void>(uc);
    return 0;
#endif
}

std::size_t unwind_here(std::uintptr_t *out, std::size_t most, bool (*skip)(std::uintptr_t)) {
    if (most == 0) {
        return 0;
    }
    Walk walk{out, most};
    walk.skip = skip;
    walk.skipping = skip != nullptr;
    _Unwind_Backtrace(take_frame, &walk);
    return walk.count;
}

std::size_t unwind_interrupted(const void *context, std::uintptr_t *out, std::size_t most) {
    const std::uintptr_t pc = context_pc(context);
    if (most == 0 || pc == 0) {
        return 0;
    }
    // The handler's frames, the signal frame, then the interrupted one:
    // it starts where the unwinder reports the thread's own address (ARM
    // code addresses carry the Thumb bit in the register only).
    const std::size_t n = unwind_here(out, most);
    for (std::size_t i = 0; i < n; ++i) {
        if ((out[i] | 1) == (pc | 1)) {
            for (std::size_t k = i; k < n; ++k) {
                out[k - i] = out[k];
            }
            out[0] = pc;
            return n - i;
        }
    }
    out[0] = pc;
    return 1;
}

}  // namespace murn::ctl
