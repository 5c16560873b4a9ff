/* SPDX-License-Identifier: MIT */
/* An executable with no sections of its own, linked against a client shared
 * object ahead of libmurn.so: the shared object's root section is walked. */
#include "client.h"
#include "library_client.h"

static void walk(int argc, char **argv) {
    (void)argc, (void)argv;
    client_print_walk();
    printf("init fip_master: %d\n", (int)fip_module_init("fip_master", 0, NULL, NULL, NULL));
    printf("init lib_mod: %d\n", (int)fip_module_init("lib_mod", 0, NULL, NULL, NULL));
    client_print_root(library_client_root());
    client_print_entry("dummy", library_client_entry(0));
    client_print_entry("connect_fails", library_client_entry(1));
    client_print_entry("send_drops", library_client_entry(2));
}

static const client_scenario_t scenarios[] = {
    {"walk", walk},
};

CLIENT_MAIN(scenarios)
