/* SPDX-License-Identifier: MIT */
/* A statically linked program: no dynamic loader runs in it, so nothing
 * preloads a library into it. */
#include <stdio.h>

int main(int argc, char **argv) {
    (void)argv;
    printf("static program ran with %d arguments\n", argc - 1);
    return 0;
}
