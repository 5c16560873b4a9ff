/* SPDX-License-Identifier: MIT */
/* Module disk's further FIPs, declared in a translation unit of their own. */
#include "matrix.h"

FIP_DECLARE(disk, short_write, "6");
FIP_DECLARE(disk, fsync_fails, "7");

int disk_second(int arg) {
    return FIP_CHECK(disk, short_write, arg, 0, 0, 0) + FIP_CHECK(disk, open_fails, arg, 0, 0, 0) +
           FIP_CHECK(disk, read_short, arg, 0, 0, 0) +
           FIP_CHECK(disk, seek_fails, arg, 0, 0, 0);
}
