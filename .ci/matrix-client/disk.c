/* SPDX-License-Identifier: MIT */
/* Module disk and its first FIPs. */
#include "matrix.h"

FIP_MODULE(disk);
FIP_DECLARE(disk, open_fails, "2");
FIP_DECLARE_ACTION(disk, read_short, 2, "3");
FIP_DECLARE(disk, write_fails, "4");
/* used only by the other unit: clang -flto used to place it after that unit's records */
FIP_DECLARE(disk, seek_fails, "5");

int disk_first(int arg) {
    return FIP_CHECK(disk, open_fails, arg, 0, 0, 0) + FIP_CHECK(disk, fsync_fails, arg, 0, 0, 0) +
           FIP_CHECK(net, timeout, arg, 0, 0, 0);
}
