/* SPDX-License-Identifier: MIT */
/* Numbers both modules and compares every record's id with the place its
 * description gives it in the declarations. The records are reached through
 * the module's section only: a reference from here would change what the
 * toolchain does with them. Exit status: 0 when all match, 3 when any does
 * not. */
#include <stdio.h>
#include <stdlib.h>

#include "matrix.h"

static int check_module(const char *name, fip_root_t *root, int32_t declared) {
    int wrong = 0;
    if (fip_module_init(name, 0, NULL, NULL, NULL) != 0) {
        printf("module %s is not walked\n", name);
        return 1;
    }
    if (root->num_fips != declared) {
        printf("%s: %d records, %d declared\n", name, (int)root->num_fips, (int)declared);
        wrong = 1;
    }
    for (int32_t i = 0; i < root->num_fips; ++i) {
        const fip_entry_t *r = &root->fip_start[i];
        const int place = r->description[0] == '_' ? 1 : atoi(r->description);
        if (r->id != place) {
            printf("%s: FIP declared as number %d has id %d\n", name, place, (int)r->id);
            wrong = 1;
        }
    }
    return wrong;
}

int matrix_check(void) {
    int wrong = check_module("disk", &fip_root_disk, 7) | check_module("net", &fip_root_net, 4);
    /* The injection points stay in the image whatever the linker collects. */
    if (disk_first(0) + disk_second(0) + net_points(0) != 0) {
        printf("a disarmed FIP fired\n");
        wrong = 1;
    }
    if (!wrong) {
        printf("ids ok\n");
    }
    return wrong ? 3 : 0;
}
