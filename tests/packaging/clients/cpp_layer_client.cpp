// SPDX-License-Identifier: MIT
// The header's C++ layer as a C++ client uses it: report owners free their
// buffers, scoped armings disarm (and release the blob) when they end.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

// The scenario harness is C, with C casts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#include "client.h"
#pragma GCC diagnostic pop
#include "mtrack.h"
#include "murn.h"

FIP_MODULE(shop);
FIP_DECLARE(shop, pay_fails, "payment is declined");

namespace {

int32_t accept(int32_t, const char *, uintptr_t, uintptr_t, uintptr_t, uintptr_t, void *) {
    return 0;
}

int32_t decline(int32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, void *) {
    return 1;
}

fip_action_t actions[] = {{1, "decline", decline}};

void reports(int, char **) {
    fip_module_init("shop", 1, nullptr, accept, actions);
    const murn::report shown = murn::report::show("shop");
    // An empty view may have no data at all: print it through a string.
    const std::string first_line(shown.text().substr(0, shown.text().find('\n')));
    std::printf("show: %s first line [%s]\n", shown ? "yes" : "no", first_line.c_str());
    const murn::report missing = murn::report::show("nosuch");
    std::printf("missing: %s text=[%s] size=%zu\n", missing ? "yes" : "no", missing.c_str(), missing.text().size());
    const murn::report list = murn::report::modules();
    std::printf("modules:\n%s", list.c_str());
}

void scoped(int, char **) {
    fip_module_init("shop", 1, nullptr, accept, actions);
    {
        murn::scoped_arming armed("shop", fip_entry_shop_pay_fails, 0, 1, mtrack_alloc(16));
        std::printf("in scope: enabled=%d fires=%d live=%zu\n", static_cast<int>(fip_entry_shop_pay_fails.enabled),
                    static_cast<int>(FIP_CHECK(shop, pay_fails, 0, 0, 0, 0)), mtrack_live_blocks());
        murn::scoped_arming moved(std::move(armed));
        std::printf("moved: enabled=%d\n", static_cast<int>(fip_entry_shop_pay_fails.enabled));
    }
    std::printf("after scope: enabled=%d fires=%d live=%zu bad=%zu\n",
                static_cast<int>(fip_entry_shop_pay_fails.enabled),
                static_cast<int>(FIP_CHECK(shop, pay_fails, 0, 0, 0, 0)), mtrack_live_blocks(), mtrack_bad_frees());
}

const client_scenario_t scenarios[] = {
    {"reports", reports},
    {"scoped", scoped},
};

}  // namespace

CLIENT_MAIN(scenarios)
