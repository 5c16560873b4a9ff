/* SPDX-License-Identifier: MIT */
/* A murn client at rest: one module initialised, one disarmed check made. */
#include "idle_rss.h"
#include "murn.h"

FIP_MODULE(idle);
FIP_DECLARE(idle, point, "a point never armed");

int main(void) {
    fip_module_init("idle", 0, NULL, NULL, NULL);
    if (FIP_CHECK(idle, point, 0, 0, 0, 0) != 0) {
        return 1;
    }
    print_rss("murn");
    return 0;
}
