// SPDX-License-Identifier: MIT
// Where in its life the process is: before main, in main, or ending (main
// returned or exit called). The C library's calls are faulted only in main,
// or from load on with MURN_LIBC_STARTUP=1; the module is initialised (and
// murn-run's start-up lines for it run) as main starts, or at load then.
#pragma once

namespace murn::libc {

bool faults_open() noexcept;

}  // namespace murn::libc
