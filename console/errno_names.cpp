// SPDX-License-Identifier: MIT
// The errno names of <errno.h> that Linux defines, with this target's
// values (they differ between architectures). Aliases follow the name they
// stand for, so that a value is named by its usual name.
#include "errno_names.hpp"

#include <cerrno>

namespace murn::ctl {

namespace {

struct Name {
    std::string_view name;
    int value;
};

// The # keeps the argument as it is spelled while the second use expands to the <errno.h> value,
// so E(EPERM) becomes {"EPERM", 1} on Linux.
#define E(name) {#name, name}
// The order matters to errno_name, which takes the first entry with a value: EAGAIN has to stay
// ahead of EWOULDBLOCK, EDEADLK ahead of EDEADLOCK and EOPNOTSUPP ahead of ENOTSUP, or the alias
// would be shown wherever the two are equal. A name that the target's headers lack would not
// compile.
constexpr Name names[] = {
    E(EPERM), E(ENOENT), E(ESRCH), E(EINTR), E(EIO), E(ENXIO), E(E2BIG), E(ENOEXEC), E(EBADF), E(ECHILD),
    E(EAGAIN), E(ENOMEM), E(EACCES), E(EFAULT), E(ENOTBLK), E(EBUSY), E(EEXIST), E(EXDEV), E(ENODEV),
    E(ENOTDIR), E(EISDIR), E(EINVAL), E(ENFILE), E(EMFILE), E(ENOTTY), E(ETXTBSY), E(EFBIG), E(ENOSPC),
    E(ESPIPE), E(EROFS), E(EMLINK), E(EPIPE), E(EDOM), E(ERANGE), E(EDEADLK), E(ENAMETOOLONG), E(ENOLCK),
    E(ENOSYS), E(ENOTEMPTY), E(ELOOP), E(EWOULDBLOCK), E(ENOMSG), E(EIDRM), E(ECHRNG), E(EL2NSYNC), E(EL3HLT),
    E(EL3RST), E(ELNRNG), E(EUNATCH), E(ENOCSI), E(EL2HLT), E(EBADE), E(EBADR), E(EXFULL), E(ENOANO),
    E(EBADRQC), E(EBADSLT), E(EDEADLOCK), E(EBFONT), E(ENOSTR), E(ENODATA), E(ETIME), E(ENOSR), E(ENONET),
    E(ENOPKG), E(EREMOTE), E(ENOLINK), E(EADV), E(ESRMNT), E(ECOMM), E(EPROTO), E(EMULTIHOP), E(EDOTDOT),
    E(EBADMSG), E(EOVERFLOW), E(ENOTUNIQ), E(EBADFD), E(EREMCHG), E(ELIBACC), E(ELIBBAD), E(ELIBSCN),
    E(ELIBMAX), E(ELIBEXEC), E(EILSEQ), E(ERESTART), E(ESTRPIPE), E(EUSERS), E(ENOTSOCK), E(EDESTADDRREQ),
    E(EMSGSIZE), E(EPROTOTYPE), E(ENOPROTOOPT), E(EPROTONOSUPPORT), E(ESOCKTNOSUPPORT), E(EOPNOTSUPP),
    E(ENOTSUP), E(EPFNOSUPPORT), E(EAFNOSUPPORT), E(EADDRINUSE), E(EADDRNOTAVAIL), E(ENETDOWN), E(ENETUNREACH),
    E(ENETRESET), E(ECONNABORTED), E(ECONNRESET), E(ENOBUFS), E(EISCONN), E(ENOTCONN), E(ESHUTDOWN),
    E(ETOOMANYREFS), E(ETIMEDOUT), E(ECONNREFUSED), E(EHOSTDOWN), E(EHOSTUNREACH), E(EALREADY), E(EINPROGRESS),
    E(ESTALE), E(EUCLEAN), E(ENOTNAM), E(ENAVAIL), E(EISNAM), E(EREMOTEIO), E(EDQUOT), E(ENOMEDIUM),
    E(EMEDIUMTYPE), E(ECANCELED), E(ENOKEY), E(EKEYEXPIRED), E(EKEYREVOKED), E(EKEYREJECTED), E(EOWNERDEAD),
    E(ENOTRECOVERABLE), E(ERFKILL), E(EHWPOISON),
};
#undef E

}  // namespace

// Matches the exact spelling, capitals included: "eperm" or "1" finds nothing. Aliases are found
// as well, so EWOULDBLOCK and EAGAIN give the same number on targets where they are equal.
std::optional<int> errno_named(std::string_view name) noexcept {
    for (const Name &n : names) {
        if (n.name == name) {
            return n.value;
        }
    }
    return std::nullopt;
}

// The view points into a string literal of the table, so it stays valid for the whole run and is
// null-terminated when not empty. 0 has no entry and gives the empty view.
std::string_view errno_name(int value) noexcept {
    for (const Name &n : names) {
        if (n.value == value) {
            return n.name;
        }
    }
    return {};
}

}  // namespace murn::ctl
