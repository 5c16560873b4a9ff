// SPDX-License-Identifier: MIT
// The console interpreter on arbitrary bytes: each line of the input is one
// murn_ctl_exec call, and the injection points are reached after every line,
// so that what a command armed also fires. Every reply is a heap text of
// whole lines (refusals one printable line "error: ..."), and after every
// input each blob the commands handed over is held by a record, live, and
// accounted for.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console_modules.hpp"

using namespace murn_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const bool ready = (set_up_modules(), true);
    static_cast<void>(ready);
    std::string_view input(reinterpret_cast<const char *>(data), size);
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        const std::size_t taken = end == std::string_view::npos ? input.size() : end + 1;
        // A C caller's line ends at its first NUL.
        const std::string line(input.substr(0, taken));
        input.remove_prefix(taken);
        char *reply = nullptr;
        const int status = murn_ctl_exec(line.c_str(), &reply);
        check_reply(line, status, reply);
        std::free(reply);
        reach_injection_points();
    }
    reset();
    return 0;
}
