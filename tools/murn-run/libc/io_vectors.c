/* SPDX-License-Identifier: MIT */
#define _GNU_SOURCE
#include "io_vectors.h"

int murn_libc_vector_usable(int count) {
    return count > 0 && count <= MURN_LIBC_VECTOR_MAX;
}

size_t murn_libc_vector_bytes(const struct iovec *vector, int count) {
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        total += vector[i].iov_len;
    }
    return total;
}

/* Entries of 4 and 10 bytes cut to 6 become entries of 4 and 2. The source stays untouched,
   zero-length entries before the end are copied too, and zero bytes gives no entries. */
int murn_libc_vector_cut(const struct iovec *vector, int count, size_t bytes, struct iovec *cut) {
    int n = 0;
    for (; n < count && bytes > 0; ++n) {
        cut[n] = vector[n];
        if (cut[n].iov_len > bytes) {
            cut[n].iov_len = bytes;
        }
        bytes -= cut[n].iov_len;
    }
    return n;
}
