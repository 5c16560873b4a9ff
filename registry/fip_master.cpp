// SPDX-License-Identifier: MIT
// The library's built-in module. Its records are declared with the same macro
// as every client module, so they share one layout; they are exported.
#include "murn.h"

#pragma GCC visibility push(default)
extern "C" {
FIP_MODULE(fip_master);
}
#pragma GCC visibility pop
