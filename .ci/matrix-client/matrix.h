/* SPDX-License-Identifier: MIT */
/* The toolchain matrix's client: module disk spread over two translation
 * units, module net in one, and records used across units both ways (what
 * clang's full LTO used to reorder). Each description is the FIP's id as
 * the declarations give it. */
#ifndef MURN_MATRIX_H
#define MURN_MATRIX_H

#include "murn.h"

extern fip_root_t fip_root_disk;
extern fip_root_t fip_root_net;
FIP_EXTERN(disk, open_fails);
FIP_EXTERN(disk, read_short);
FIP_EXTERN(disk, write_fails);
FIP_EXTERN(disk, seek_fails);
FIP_EXTERN(disk, short_write);
FIP_EXTERN(disk, fsync_fails);
FIP_EXTERN(net, refused);
FIP_EXTERN(net, timeout);
FIP_EXTERN(net, reset);

int disk_first(int arg);
int disk_second(int arg);
int net_points(int arg);
int matrix_check(void);

#endif
