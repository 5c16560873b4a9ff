/* SPDX-License-Identifier: MIT */
/* A client executable whose root section holds a record named fip_master
 * between two client modules. */
#include "report_support.h"

FIP_MODULE(left);
MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t raw_master = {
    "fip_master", 0, 0, NULL, NULL, NULL, NULL, NULL, 0};
FIP_MODULE(right);

static void list(int argc, char **argv) {
    (void)argc, (void)argv;
    report_list();
}

static void alloc_fails(int argc, char **argv) {
    CLIENT_CHECK(argc == 1);
    report_alloc_fails(argv[0], "left");
}

static const client_scenario_t scenarios[] = {
    {"list", list},
    {"alloc_fails", alloc_fails},
};

CLIENT_MAIN(scenarios)
