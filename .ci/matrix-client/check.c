/* SPDX-License-Identifier: MIT */
/* Numbers both modules and compares every record's id with its place in the
 * declarations. Exit status: 0 when all match, 3 when any does not. */
#include <stdio.h>
#include <stdlib.h>

#include "matrix.h"

struct expected {
    fip_root_t *root;
    fip_entry_t *record;
};

int matrix_check(void) {
    static const struct expected records[] = {
        {&fip_root_disk, &__dummy_entry_disk},          {&fip_root_disk, &fip_entry_disk_open_fails},
        {&fip_root_disk, &fip_entry_disk_read_short},   {&fip_root_disk, &fip_entry_disk_write_fails},
        {&fip_root_disk, &fip_entry_disk_short_write},  {&fip_root_disk, &fip_entry_disk_fsync_fails},
        {&fip_root_net, &__dummy_entry_net},            {&fip_root_net, &fip_entry_net_refused},
        {&fip_root_net, &fip_entry_net_timeout},        {&fip_root_net, &fip_entry_net_reset},
    };
    int wrong = 0;
    if (fip_module_init("disk", 0, NULL, NULL, NULL) != 0 || fip_module_init("net", 0, NULL, NULL, NULL) != 0) {
        printf("a module is not walked\n");
        return 3;
    }
    if (fip_root_disk.num_fips != 6 || fip_root_net.num_fips != 4) {
        printf("counts: disk %d, net %d\n", (int)fip_root_disk.num_fips, (int)fip_root_net.num_fips);
        wrong = 1;
    }
    for (size_t i = 0; i < sizeof records / sizeof records[0]; ++i) {
        const fip_entry_t *r = records[i].record;
        const int declared = r->description[0] == '_' ? 1 : atoi(r->description);
        if (r->id != declared) {
            printf("%s: FIP declared as %d has id %d\n", records[i].root->name, declared, (int)r->id);
            wrong = 1;
        }
    }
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
