/* SPDX-License-Identifier: MIT */
#ifndef MURN_TEST_LIBRARY_CLIENT_H
#define MURN_TEST_LIBRARY_CLIENT_H

#include "murn.h"

/* Gives a loading program access to lib_mod's root and entry records. */
const fip_root_t *library_client_root(void);
/* Index 0 is the dummy record; declared points start at 1. */
const fip_entry_t *library_client_entry(int index);

#endif
