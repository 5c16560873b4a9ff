// SPDX-License-Identifier: MIT
// Every case the runner runs has /log and /tmp of its own (private_dirs.hpp),
// taken before main while the runner has one thread. Where they cannot be
// had (not root; under an emulator, whose threads keep the runner out of a
// namespace of its own) each case cleans up after itself all the same.
// MURN_TEST_MACHINE_DIRS=1 keeps the machine's, to look at what a case left.
#include <cstdlib>
#include <string>

#include "private_dirs.hpp"

namespace {

__attribute__((constructor)) void private_dirs_for_every_case() {
    const char *machine = std::getenv("MURN_TEST_MACHINE_DIRS");
    if (machine == nullptr || std::string(machine) != "1") {
        static_cast<void>(murn::test::enter_private_log_and_tmp());
    }
}

}  // namespace
