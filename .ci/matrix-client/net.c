/* SPDX-License-Identifier: MIT */
/* Module net, whole in one translation unit. */
#include "matrix.h"

FIP_MODULE(net);
FIP_DECLARE(net, refused, "2");
FIP_DECLARE(net, timeout, "3");
FIP_DECLARE_ACTION(net, reset, 1, "4");

int net_points(int arg) {
    return FIP_CHECK(net, refused, arg, 0, 0, 0) + FIP_CHECK(net, reset, arg, 0, 0, 0) +
           FIP_CHECK(disk, write_fails, arg, 0, 0, 0);
}
