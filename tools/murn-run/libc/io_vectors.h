/* SPDX-License-Identifier: MIT */
/* A short transfer of readv, writev, sendmsg and recvmsg: the first bytes
 * of the caller's vector, in a copy of it. */
#ifndef MURN_LIBC_IO_VECTORS_H
#define MURN_LIBC_IO_VECTORS_H

#include <stddef.h>
#include <sys/uio.h>

/* Linux's IOV_MAX (UIO_MAXIOV), which <limits.h> gives X/Open builds only. */
#define MURN_LIBC_VECTOR_MAX 1024

/* A vector the kernel takes: 1 to MURN_LIBC_VECTOR_MAX entries (any other
 * gets the kernel's refusal, never a short transfer). */
int murn_libc_vector_usable(int count);

/* The bytes of the vector's entries. */
size_t murn_libc_vector_bytes(const struct iovec *vector, int count);

/* The first `bytes` of the vector in `cut` (room for MURN_LIBC_VECTOR_MAX entries); the
 * number of its entries. */
int murn_libc_vector_cut(const struct iovec *vector, int count, size_t bytes, struct iovec *cut);

#endif /* MURN_LIBC_IO_VECTORS_H */
