/* SPDX-License-Identifier: MIT */
/* A client shared object that declares a module; an executable without
 * sections that loads it ahead of libmurn.so makes the library walk it. */
#include "library_client.h"

FIP_MODULE(lib_mod);
FIP_DECLARE(lib_mod, connect_fails, "connect() fails");
FIP_DECLARE_ACTION(lib_mod, send_drops, 2, "send() drops the packet");

const fip_root_t *library_client_root(void) {
    return &fip_root_lib_mod;
}

const fip_entry_t *library_client_entry(int index) {
    return &__dummy_entry_lib_mod + index;
}
