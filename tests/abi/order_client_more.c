/* SPDX-License-Identifier: MIT */
/* Module ordered's further FIPs, in a translation unit of their own. */
#include "order_client.h"

FIP_DECLARE(ordered, third, "third");
FIP_DECLARE(ordered, fourth, "fourth");

int ordered_more_points(void) {
    return FIP_CHECK(ordered, fourth, 0, 0, 0, 0) + FIP_CHECK(ordered, first, 0, 0, 0, 0);
}
