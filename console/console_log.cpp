// SPDX-License-Identifier: MIT
#include "console_log.hpp"

#include <cstdarg>

#include "log/log_line.hpp"
#include "murn.h"

namespace murn::ctl {

void log_event(const char *format, ...) noexcept {
    // Another thread may change the pointer, hence the atomic read; relaxed order is enough
    // because it is only compared with null and not followed here.
    if (__atomic_load_n(&lib_log_fp, __ATOMIC_RELAXED) == nullptr) {
        return;
    }
    char line[diagnostic_size];
    std::va_list args;
    va_start(args, format);
    compose_log_line(line, console_source, nullptr, format, args);
    va_end(args);
    murn_util_log_debug(line);
}

}  // namespace murn::ctl
