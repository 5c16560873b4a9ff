/* SPDX-License-Identifier: MIT */
/* The records of module ordered, declared over two translation units. */
#ifndef MURN_TEST_ORDER_CLIENT_H
#define MURN_TEST_ORDER_CLIENT_H

#include "murn.h"

extern fip_entry_t __dummy_entry_ordered;
FIP_EXTERN(ordered, first);
FIP_EXTERN(ordered, second);
FIP_EXTERN(ordered, third);
FIP_EXTERN(ordered, fourth);

int ordered_more_points(void);

#endif
