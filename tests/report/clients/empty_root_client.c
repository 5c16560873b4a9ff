/* SPDX-License-Identifier: MIT */
/* A client executable that supplies the root section's bounds at one address
 * (its link sets both to report_empty_roots): no root record at all. */
#include "report_support.h"

fip_root_t report_empty_roots[1];

static void no_records(int argc, char **argv) {
    const fip_root_t *roots = report_empty_roots;
    (void)argc, (void)argv;
    CLIENT_CHECK(__start_dalk_fip_root == roots && __stop_dalk_fip_root == roots);
    printf("init fip_master: %d\n", (int)fip_module_init("fip_master", 0, NULL, NULL, NULL));
    report_list();
    report_show("fip_master", "fip_master");
    report_xml("fip_master", 0, "fip_master");
    printf("handler fip_master: %s\n", fip_get_usr_input_handler("fip_master") == NULL ? "null" : "set");
}

static const client_scenario_t scenarios[] = {
    {"no_records", no_records},
};

CLIENT_MAIN(scenarios)
