/* SPDX-License-Identifier: MIT */
/* Records that the modules client declares in its second translation unit. */
#ifndef MURN_TEST_MODULES_CLIENT_H
#define MURN_TEST_MODULES_CLIENT_H

#include "murn.h"

extern fip_root_t fip_root_gamma;
extern fip_entry_t __dummy_entry_gamma;
FIP_EXTERN(gamma, first);
FIP_EXTERN(gamma, second);

#endif
