/* SPDX-License-Identifier: MIT */
/*
 * The FIPs of the module libc that murn-run --libc gives a program: one per C
 * library function, named by the function, in this order (the module's
 * dummy record is FIP 1, malloc is FIP 2, ..., mmap is FIP 70). Each row:
 * the function, its family and the errno value of its failure under
 * action=fail (getaddrinfo's: the status it returns). The variants a build calls instead (open64, __open_2,
 * __read_chk, fopen64, ...) are occasions of their function's FIP.
 *
 * Plain C: the interposers, the module's declarations, murn-run's check
 * of --libc's list and murn-sweep's choice of FIPs all read this one table.
 */
#ifndef MURN_TOOLS_COMMON_LIBC_FUNCTIONS_H
#define MURN_TOOLS_COMMON_LIBC_FUNCTIONS_H

#define MURN_LIBC_FUNCTIONS(X)           \
    X(malloc, allocation, ENOMEM)        \
    X(calloc, allocation, ENOMEM)        \
    X(realloc, allocation, ENOMEM)       \
    X(reallocarray, allocation, ENOMEM)  \
    X(posix_memalign, allocation, ENOMEM) \
    X(aligned_alloc, allocation, ENOMEM) \
    X(strdup, allocation, ENOMEM)        \
    X(strndup, allocation, ENOMEM)       \
    X(open, files, ENOENT)               \
    X(openat, files, ENOENT)             \
    X(creat, files, EACCES)              \
    X(close, files, EIO)                 \
    X(read, files, EIO)                  \
    X(pread, files, EIO)                 \
    X(readv, files, EIO)                 \
    X(write, files, ENOSPC)              \
    X(pwrite, files, ENOSPC)             \
    X(writev, files, ENOSPC)             \
    X(lseek, files, ESPIPE)              \
    X(fsync, files, EIO)                 \
    X(fdatasync, files, EIO)             \
    X(ftruncate, files, EIO)             \
    X(rename, files, EACCES)             \
    X(renameat, files, EACCES)           \
    X(unlink, files, EACCES)             \
    X(unlinkat, files, EACCES)           \
    X(mkdir, files, EACCES)              \
    X(rmdir, files, EACCES)              \
    X(stat, files, ENOENT)               \
    X(fstat, files, EIO)                 \
    X(lstat, files, ENOENT)              \
    X(fstatat, files, ENOENT)            \
    X(opendir, files, ENOENT)            \
    X(readdir, files, EIO)               \
    X(fopen, stdio, ENOENT)              \
    X(fdopen, stdio, ENOMEM)             \
    X(freopen, stdio, ENOENT)            \
    X(fclose, stdio, ENOSPC)             \
    X(fread, stdio, EIO)                 \
    X(fwrite, stdio, ENOSPC)             \
    X(fgets, stdio, EIO)                 \
    X(fputs, stdio, ENOSPC)              \
    X(fflush, stdio, ENOSPC)             \
    X(fseek, stdio, ESPIPE)              \
    X(ftell, stdio, ESPIPE)              \
    X(socket, network, EMFILE)           \
    X(bind, network, EADDRINUSE)         \
    X(listen, network, EADDRINUSE)       \
    X(accept, network, EMFILE)           \
    X(accept4, network, EMFILE)          \
    X(connect, network, ECONNREFUSED)    \
    X(send, network, ECONNRESET)         \
    X(sendto, network, ECONNRESET)       \
    X(sendmsg, network, ECONNRESET)      \
    X(recv, network, ECONNRESET)         \
    X(recvfrom, network, ECONNRESET)     \
    X(recvmsg, network, ECONNRESET)      \
    X(getaddrinfo, network, EAI_AGAIN)   \
    X(poll, network, EINTR)              \
    X(select, network, EINTR)            \
    X(epoll_wait, network, EINTR)        \
    X(fork, processes, EAGAIN)           \
    X(pthread_create, processes, EAGAIN) \
    X(posix_spawn, processes, EAGAIN)    \
    X(pipe, processes, EMFILE)           \
    X(pipe2, processes, EMFILE)          \
    X(dup, processes, EMFILE)            \
    X(dup2, processes, EMFILE)           \
    X(mmap, processes, ENOMEM)

/* The FIP index of each function: MURN_LIBC_malloc is 0, its FIP id 2. */
enum murn_libc_function {
#define MURN_LIBC_INDEX_(name, family, error) MURN_LIBC_##name,
    MURN_LIBC_FUNCTIONS(MURN_LIBC_INDEX_)
#undef MURN_LIBC_INDEX_
    MURN_LIBC_FUNCTION_COUNT
};

#endif /* MURN_TOOLS_COMMON_LIBC_FUNCTIONS_H */
