/* SPDX-License-Identifier: MIT */
/* A libfiu client at rest: initialised, one disabled point asked. */
#define FIU_ENABLE 1
#include <fiu.h>

#include "idle_rss.h"

int main(void) {
    fiu_init(0);
    if (fiu_fail("idle/point") != 0) {
        return 1;
    }
    print_rss("libfiu");
    return 0;
}
