// SPDX-License-Identifier: MIT
// Where control sockets live: DIR/<pid>/ctl.sock, with DIR a directory that
// only its user may enter. Shared by the console library, which creates the
// directories, and murnctl, which finds the sockets in them.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace murn::ctl {

inline constexpr const char *socket_file_name = "ctl.sock";

// The largest path a Unix socket address holds, NUL included.
inline constexpr std::size_t socket_path_size = 108;

// "$XDG_RUNTIME_DIR/murn" when XDG_RUNTIME_DIR is an absolute path to a
// directory that private_directory_ok accepts; false otherwise.
bool xdg_base(char *buffer, std::size_t size) noexcept;

// "/tmp/murn-<uid>".
bool tmp_base(uid_t uid, char *buffer, std::size_t size) noexcept;

// The base that a serving process of this user uses: the XDG one, else /tmp.
bool serving_base(char *buffer, std::size_t size) noexcept;

// "<base>/<pid>" and "<base>/<pid>/ctl.sock"; false when they do not fit.
bool process_dir(const char *base, long pid, char *buffer, std::size_t size) noexcept;
bool socket_path(const char *base, long pid, char *buffer, std::size_t size) noexcept;

// Whether path is a directory (no symbolic link followed) owned by the
// effective user with no permission for group or others. 0, or the errno
// value: EPERM for a link, a non-directory, another owner or open modes.
int private_directory_ok(const char *path) noexcept;

// The same check for a directory open at fd (opened with O_NOFOLLOW).
int private_directory_fd_ok(int fd) noexcept;

// Creates path with mode 0700 when absent, then applies private_directory_ok.
int make_private_directory(const char *path) noexcept;

// Why path is no private directory of `owner`, in words for the operator
// with the remedy ("/tmp/murn-1000 belongs to user bob (uid 1001), not to
// uid 1000: ..."); false when it is one, or cannot be looked at.
bool unusable_directory(const char *path, uid_t owner, char *text, std::size_t size) noexcept;

// Whether the string is a process id: decimal digits only, 1..INT32_MAX.
bool parse_pid(const char *text, long *pid) noexcept;

}  // namespace murn::ctl
