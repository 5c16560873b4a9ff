// SPDX-License-Identifier: MIT
// The C++ side: a scoped arming through the console's interpreter and the
// header's report owner.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "murn.h"
#include "murn_ctl.h"

// Arms one injected send failure in two ways, for the length of a block and then by a console
// command, and prints how each send went; initialisation comes first because it supplies the table
// that action 1 is looked up in.
FIP_MODULE(consumer);
FIP_DECLARE(consumer, send_fails, "sending fails");

namespace {

int32_t fail(int32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, void *) {
    return 1;
}

fip_action_t actions[] = {{1, "fail", fail}};

bool send() {
    return !FIP_CHECK(consumer, send_fails, 0, 0, 0, 0);
}

}  // namespace

int main() {
    fip_module_init("consumer", 1, nullptr, nullptr, actions);
    {
        const murn::scoped_arming fault("consumer", fip_entry_consumer_send_fails, 0, 1);
        std::printf("in scope: %s\n", send() ? "sent" : "failed");
    }
    std::printf("after scope: %s\n", send() ? "sent" : "failed");
    char *reply = nullptr;
    // Id 2 is send_fails, since the module's own record takes id 1.
    const int status = murn_ctl_exec("enable consumer 2 repeat=1 action=1", &reply);
    std::printf("console status: %d\n", status);
    std::free(reply);
    std::printf("armed by the console: %s\n", send() ? "sent" : "failed");
    const murn::report report = murn::report::show("consumer");
    const std::string_view text = report.text();
    // The precision ends the print at the first line; with no newline, find yields npos and substr
    // keeps the whole text.
    std::printf("%.*s\n", static_cast<int>(text.substr(0, text.find('\n')).size()), text.data());
    return 0;
}
