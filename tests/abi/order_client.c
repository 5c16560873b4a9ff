/* SPDX-License-Identifier: MIT */
/* Module ordered over two translation units (this one holds FIP_MODULE), the
 * records used across them. Built three ways:
 *   order_client        this unit linked first: the ids follow the declarations
 *   order_late_client   order_client_more.c linked first: stopped before main
 *   order_moved_client  a hand-made record after FIP first, as a toolchain
 *                       that moved a record would leave it: stopped before main */
#include "client.h"
#include "order_client.h"

FIP_MODULE(ordered);
FIP_DECLARE(ordered, first, "first");
#if defined(ORDER_MOVED)
MURN_SECTION_RECORD_("dalk_olvet_fip_ordered") fip_entry_t order_stray = {0, 0, 0, 0, "stray", 0, NULL, {0, 0}};
#endif
FIP_DECLARE_ACTION(ordered, second, 2, "second");

static void ids(int argc, char **argv) {
    const fip_entry_t *const records[] = {&__dummy_entry_ordered, &fip_entry_ordered_first,
                                          &fip_entry_ordered_second, &fip_entry_ordered_third,
                                          &fip_entry_ordered_fourth};
    size_t i;
    (void)argc, (void)argv;
    CLIENT_CHECK(fip_module_init("ordered", 0, NULL, NULL, NULL) == 0);
    for (i = 0; i < sizeof records / sizeof records[0]; ++i) {
        printf("%s: %d\n", records[i]->description, (int)records[i]->id);
    }
    printf("disarmed points fire: %d\n", ordered_more_points() + FIP_CHECK(ordered, third, 0, 0, 0, 0));
}

static const client_scenario_t scenarios[] = {{"ids", ids}};

CLIENT_MAIN(scenarios)
