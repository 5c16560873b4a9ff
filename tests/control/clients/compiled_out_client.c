/* SPDX-License-Identifier: MIT */
/* Built with MURN_DISABLE_FIPS: every injection point is the constant 0 and
 * its arguments are never evaluated, even with the FIP armed. */
#include "client.h"

FIP_MODULE(gone);
FIP_DECLARE(gone, point, "compiled out");

static int evaluated;

static __attribute__((unused)) uintptr_t touch(void) {
    ++evaluated;
    return 0;
}

static int32_t fire(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    return 1;
}

static fip_action_t actions[] = {{1, "fire", fire}};

static void armed_point(int argc, char **argv) {
    int32_t inline_result, id_result;
    (void)argc, (void)argv;
    fip_module_init("gone", 1, NULL, NULL, actions);
    fip_enable("gone", 2, 0, 1, NULL);
    inline_result = FIP_CHECK(gone, point, touch(), touch(), touch(), touch());
    id_result = FIP_CHECK_ID(gone, 2, touch(), touch(), touch(), touch());
    printf("armed=%d inline=%d by-id=%d evaluated=%d direct=%d\n", (int)fip_entry_gone_point.enabled,
           (int)inline_result, (int)id_result, evaluated, (int)fip_check_and_process_impl("gone", 2, 0, 0, 0, 0));
}

static const client_scenario_t scenarios[] = {
    {"armed_point", armed_point},
};

CLIENT_MAIN(scenarios)
