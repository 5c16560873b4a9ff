/* SPDX-License-Identifier: MIT */
/* The same program without a fault-injection library: the baseline. */
#include "idle_rss.h"

int main(void) {
    print_rss("neither");
    return 0;
}
