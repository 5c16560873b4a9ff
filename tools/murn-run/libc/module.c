/* SPDX-License-Identifier: MIT */
/* The module libc: its dummy record, then one FIP per function of the table,
 * in the table's order. */
#include <errno.h>

#include "murn.h"
#include "tools/common/libc_functions.h"

FIP_MODULE(libc);

#define MURN_LIBC_DECLARE_(name, family, error) FIP_DECLARE(libc, name, #name " (" #family "), fails with " #error);
MURN_LIBC_FUNCTIONS(MURN_LIBC_DECLARE_)
