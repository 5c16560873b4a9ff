/* SPDX-License-Identifier: MIT */
/*
 * The network family, with the fortified __recv_chk, __recvfrom_chk and
 * __poll_chk. A failure returns -1 with errno set; getaddrinfo returns
 * EAI_AGAIN under action=fail and EAI_SYSTEM with errno under an errno of
 * the action's, leaving *result alone. Built without _GNU_SOURCE, so that
 * the socket headers' address arguments are plain pointers.
 */
#define _DEFAULT_SOURCE
#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/types.h>

#include "interposer.h"
#include "io_vectors.h"
#include "real_functions.h"

/* glibc declares accept4 only under _GNU_SOURCE, and the _chk functions only for fortified builds,
   so the definitions below need prototypes of their own, with the C library's signatures. */
int accept4(int fd, struct sockaddr *address, socklen_t *length, int flags);
ssize_t __recv_chk(int fd, void *buffer, size_t count, size_t size, int flags);
ssize_t __recvfrom_chk(int fd, void *buffer, size_t count, size_t size, int flags, struct sockaddr *address,
                       socklen_t *length);
int __poll_chk(struct pollfd *fds, nfds_t count, int timeout, size_t size);

static int (*murn_real_socket)(int, int, int);
static int (*murn_real_bind)(int, const struct sockaddr *, socklen_t);
static int (*murn_real_listen)(int, int);
static int (*murn_real_accept)(int, struct sockaddr *, socklen_t *);
static int (*murn_real_accept4)(int, struct sockaddr *, socklen_t *, int);
static int (*murn_real_connect)(int, const struct sockaddr *, socklen_t);
static ssize_t (*murn_real_send)(int, const void *, size_t, int);
static ssize_t (*murn_real_sendto)(int, const void *, size_t, int, const struct sockaddr *, socklen_t);
static ssize_t (*murn_real_sendmsg)(int, const struct msghdr *, int);
static ssize_t (*murn_real_recv)(int, void *, size_t, int);
/* The fortified functions have pointers of their own, since they also take the size of the
   caller's buffer: a fortified call goes on to the fortified function and keeps its overflow
   check. */
static ssize_t (*murn_real___recv_chk)(int, void *, size_t, size_t, int);
static ssize_t (*murn_real_recvfrom)(int, void *, size_t, int, struct sockaddr *, socklen_t *);
static ssize_t (*murn_real___recvfrom_chk)(int, void *, size_t, size_t, int, struct sockaddr *, socklen_t *);
static ssize_t (*murn_real_recvmsg)(int, struct msghdr *, int);
static int (*murn_real_getaddrinfo)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
static int (*murn_real_poll)(struct pollfd *, nfds_t, int);
static int (*murn_real___poll_chk)(struct pollfd *, nfds_t, int, size_t);
static int (*murn_real_select)(int, fd_set *, fd_set *, fd_set *, struct timeval *);
static int (*murn_real_epoll_wait)(int, struct epoll_event *, int, int);

/* ---- sockets -------------------------------------------------------------- */

MURN_LIBC_INTERPOSE(int, -1, socket, socket, (int domain, int type, int protocol), (domain, type, protocol), domain,
                    type, protocol, MURN_REAL(socket)(domain, type, protocol))
MURN_LIBC_INTERPOSE(int, -1, bind, bind, (int fd, const struct sockaddr *address, socklen_t length),
                    (fd, address, length), fd, address, length, MURN_REAL(bind)(fd, address, length))
MURN_LIBC_INTERPOSE(int, -1, listen, listen, (int fd, int backlog), (fd, backlog), fd, backlog, 0,
                    MURN_REAL(listen)(fd, backlog))
MURN_LIBC_INTERPOSE(int, -1, accept, accept, (int fd, struct sockaddr *address, socklen_t *length),
                    (fd, address, length), fd, address, length, MURN_REAL(accept)(fd, address, length))
MURN_LIBC_INTERPOSE(int, -1, accept4, accept4, (int fd, struct sockaddr *address, socklen_t *length, int flags),
                    (fd, address, length, flags), fd, address, length,
                    MURN_REAL(accept4)(fd, address, length, flags))
MURN_LIBC_INTERPOSE(int, -1, connect, connect, (int fd, const struct sockaddr *address, socklen_t length),
                    (fd, address, length), fd, address, length, MURN_REAL(connect)(fd, address, length))

/* ---- sending and receiving ------------------------------------------------ */

MURN_LIBC_INTERPOSE_TRANSFER(send, send, (int fd, const void *buffer, size_t count, int flags), (fd, buffer, count, flags), fd,
                buffer, count, MURN_REAL(send)(fd, buffer, count, flags))
MURN_LIBC_INTERPOSE_TRANSFER(sendto, sendto,
                (int fd, const void *buffer, size_t count, int flags, const struct sockaddr *address,
                 socklen_t length),
                (fd, buffer, count, flags, address, length), fd, buffer, count,
                MURN_REAL(sendto)(fd, buffer, count, flags, address, length))
MURN_LIBC_INTERPOSE_TRANSFER(recv, recv, (int fd, void *buffer, size_t count, int flags), (fd, buffer, count, flags), fd, buffer,
                count, MURN_REAL(recv)(fd, buffer, count, flags))
MURN_LIBC_INTERPOSE_TRANSFER(__recv_chk, recv, (int fd, void *buffer, size_t count, size_t size, int flags),
                (fd, buffer, count, size, flags), fd, buffer, count,
                MURN_REAL(__recv_chk)(fd, buffer, count, size, flags))
MURN_LIBC_INTERPOSE_TRANSFER(recvfrom, recvfrom,
                (int fd, void *buffer, size_t count, int flags, struct sockaddr *address, socklen_t *length),
                (fd, buffer, count, flags, address, length), fd, buffer, count,
                MURN_REAL(recvfrom)(fd, buffer, count, flags, address, length))
MURN_LIBC_INTERPOSE_TRANSFER(__recvfrom_chk, recvfrom,
                (int fd, void *buffer, size_t count, size_t size, int flags, struct sockaddr *address,
                 socklen_t *length),
                (fd, buffer, count, size, flags, address, length), fd, buffer, count,
                MURN_REAL(__recvfrom_chk)(fd, buffer, count, size, flags, address, length))

/* A message's vector cut short travels in a copy of the message header. */
static __attribute__((noinline)) ssize_t faulted_message(enum murn_libc_function function, int receiving, int fd,
                                                         struct msghdr *message, int flags, const void *caller) {
    /* msg_iov is read only once the message is known to be non-null with 1 to 1024 entries.
       Otherwise murn_libc_begin is told that this is no transfer, so it cannot answer
       MURN_LIBC_SHORT: a short action that fires then fails the call with the table's error. */
    const int usable = message != NULL && murn_libc_vector_usable((int)message->msg_iovlen);
    struct murn_libc_call call;
    /* A short answer carries call.bytes of at least 1 and less than the vector's total. When the
       action names no byte count, 4096 asked gives 2048, while 1 asked leaves nothing to shorten
       and comes back as MURN_LIBC_REAL. */
    switch (murn_libc_begin(function, (uintptr_t)fd, (uintptr_t)message, (uintptr_t)flags, caller, usable,
                            usable ? murn_libc_vector_bytes(message->msg_iov, (int)message->msg_iovlen) : 0,
                            &call)) {
    /* murn_libc_begin puts the caller's errno back before it returns, so the injected error has to
       be set here. No murn_libc_end is due, because call.guarded is set only along with
       MURN_LIBC_REAL. */
    case MURN_LIBC_FAIL:
        errno = call.error;
        return -1;
    case MURN_LIBC_SHORT: {
        /* 1024 entries take 16 KiB of stack where an iovec has 16 bytes. As the function is
           noinline, that frame stays out of sendmsg and recvmsg themselves, and an unarmed call
           does not pay for it. */
        struct iovec cut[MURN_LIBC_VECTOR_MAX];
        /* The copy still points to the caller's address and control buffers, so the kernel uses
           these directly; only the vector is replaced, and the caller's entries keep their
           lengths. */
        struct msghdr shorter = *message;
        shorter.msg_iov = cut;
        /* With entries of 100 and 50 bytes and call.bytes of 120, cut holds 100 and 20, and
           msg_iovlen is 2. At 80 it holds a single entry of 80. */
        shorter.msg_iovlen = (size_t)murn_libc_vector_cut(message->msg_iov, (int)message->msg_iovlen, call.bytes, cut);
        const ssize_t moved =
            receiving ? MURN_REAL(recvmsg)(fd, &shorter, flags) : MURN_REAL(sendmsg)(fd, &shorter, flags);
        if (receiving) {
            /* What the kernel says of the message and its address reaches the caller. */
            message->msg_namelen = shorter.msg_namelen;
            /* The kernel sets msg_controllen to what it wrote, and a caller walking the control
               messages relies on it. msg_iov and msg_iovlen are not copied back, since they
               describe the local cut. */
            message->msg_controllen = shorter.msg_controllen;
            /* A datagram of 100 bytes received into a cut of 50 returns 50 with MSG_TRUNC here,
               and the rest is lost; on a stream the remaining bytes wait for the next call. */
            message->msg_flags = shorter.msg_flags;
        }
        return moved;
    }
    case MURN_LIBC_REAL:
        break;
    }
    const ssize_t result =
        receiving ? MURN_REAL(recvmsg)(fd, message, flags) : MURN_REAL(sendmsg)(fd, message, flags);
    /* Takes back the scope depth that murn_libc_begin raised for a caller among murn's objects.
       Left out, the depth would stay above zero and later calls on the thread would pass
       unfaulted. */
    murn_libc_end(&call);
    return result;
}

/* The caller is taken here and handed down: seen from the helper it would be this library, which
   in_murn_object counts as murn's, and the call would pass unfaulted. */
MURN_LIBC_EXPORT ssize_t sendmsg(int fd, const struct msghdr *message, int flags) {
    if (MURN_LIBC_ARMED(sendmsg)) {
        /* Sending, the header is only read. */
        return faulted_message(MURN_LIBC_sendmsg, 0, fd, (struct msghdr *)(uintptr_t)message, flags,
                               MURN_LIBC_CALLER);
    }
    return MURN_REAL(sendmsg)(fd, message, flags);
}

MURN_LIBC_EXPORT ssize_t recvmsg(int fd, struct msghdr *message, int flags) {
    if (MURN_LIBC_ARMED(recvmsg)) {
        return faulted_message(MURN_LIBC_recvmsg, 1, fd, message, flags, MURN_LIBC_CALLER);
    }
    return MURN_REAL(recvmsg)(fd, message, flags);
}

/* ---- names and waiting ---------------------------------------------------- */

static __attribute__((noinline)) int faulted_getaddrinfo(const char *node, const char *service,
                                                         const struct addrinfo *hints, struct addrinfo **result,
                                                         const void *caller) {
    struct murn_libc_call call;
    /* With transfer 0 the answer is never MURN_LIBC_SHORT, so anything but MURN_LIBC_REAL is a
       failure. */
    if (murn_libc_begin(MURN_LIBC_getaddrinfo, (uintptr_t)node, (uintptr_t)service, (uintptr_t)hints, caller, 0, 0,
                        &call) != MURN_LIBC_REAL) {
        /* chosen is 1 only when the action itself set errno. An action of errno=ENOMEM returns
           EAI_SYSTEM with errno ENOMEM; a plain fail, or a short action, which has nothing to
           shorten here, returns EAI_AGAIN and leaves errno as it was. */
        if (!call.chosen) {
            return EAI_AGAIN;
        }
        errno = call.error;
        return EAI_SYSTEM;
    }
    const int status = MURN_REAL(getaddrinfo)(node, service, hints, result);
    murn_libc_end(&call);
    return status;
}

/* Written out by hand because the failure value depends on the action, and is an EAI_ code instead
   of a fixed -1. */
MURN_LIBC_EXPORT int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                                 struct addrinfo **result) {
    if (MURN_LIBC_ARMED(getaddrinfo)) {
        return faulted_getaddrinfo(node, service, hints, result, MURN_LIBC_CALLER);
    }
    return MURN_REAL(getaddrinfo)(node, service, hints, result);
}

/* An injected failure of these waits is -1 with errno, not the 0 of a timeout. __poll_chk is
   judged as poll, so a FIP on poll covers fortified programs too, but it goes on to the real
   __poll_chk with the size of the array. */
MURN_LIBC_INTERPOSE(int, -1, poll, poll, (struct pollfd *fds, nfds_t count, int timeout), (fds, count, timeout), fds,
                    count, timeout, MURN_REAL(poll)(fds, count, timeout))
MURN_LIBC_INTERPOSE(int, -1, __poll_chk, poll, (struct pollfd *fds, nfds_t count, int timeout, size_t size),
                    (fds, count, timeout, size), fds, count, timeout,
                    MURN_REAL(__poll_chk)(fds, count, timeout, size))
MURN_LIBC_INTERPOSE(int, -1, select, select,
                    (int count, fd_set *reading, fd_set *writing, fd_set *failing, struct timeval *timeout),
                    (count, reading, writing, failing, timeout), count, reading, writing,
                    MURN_REAL(select)(count, reading, writing, failing, timeout))
MURN_LIBC_INTERPOSE(int, -1, epoll_wait, epoll_wait, (int fd, struct epoll_event *events, int count, int timeout),
                    (fd, events, count, timeout), fd, events, count,
                    MURN_REAL(epoll_wait)(fd, events, count, timeout))
