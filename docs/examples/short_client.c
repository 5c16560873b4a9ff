/* SPDX-License-Identifier: MIT */
/*
 * The short path of the user guide and the README, whole: a key-value store
 * that prints the pairs it stores, with one injection point and nothing else
 * of murn's. The guide's first code block is the region between the "guide:"
 * and "guide end" lines.
 *
 *   short_client KEY VALUE [KEY VALUE...]   stores each pair; 1 when one fails
 */
/* guide: short path */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "murn.h"

FIP_MODULE(kv);
FIP_DECLARE(kv, write_fails, "writing a value fails");

static int put(const char *key, const char *value) {
    if (FIP_CHECK(kv, write_fails, 0, 0, 0, 0)) {
        return -1;                              /* as a failed write would: errno tells why */
    }
    return printf("%s=%s\n", key, value) < 0 ? -1 : 0;
}

int main(int argc, char **argv) {
    fip_module_init("kv", 0, NULL, NULL, NULL); /* no actions of its own */
    for (int i = 1; i + 1 < argc; i += 2) {
        if (put(argv[i], argv[i + 1]) != 0) {
            fprintf(stderr, "kv: cannot store %s: %s\n", argv[i], strerror(errno));
            return 1;
        }
    }
    return 0;
}
/* guide end */
