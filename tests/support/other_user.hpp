// SPDX-License-Identifier: MIT
// Client images run as another user: a root runner drops to the
// unprivileged user 65534 (nobody) in the child before exec. That user must
// reach the image and our shared libraries, which the build tree need not
// let it do (a tree under a home directory of mode 0700, say), so they are
// copied into a directory of their own, mode 0711 with files 0755, owned by
// root: the user runs them and nobody but root writes there.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/client_process.hpp"

namespace murn::test {

class OtherUser {
public:
    static constexpr uid_t uid = 65534;
    static constexpr gid_t gid = 65534;

    // Why no client can run as the user here, or nullopt when one can: the
    // runner is not root, or the user cannot be taken (a user namespace
    // that maps no such uid), or no directory the user reaches lets it
    // execute.
    static std::optional<std::string> unavailable();

    // Copies the named client images and our shared libraries; error() says
    // what failed.
    explicit OtherUser(const std::vector<std::string> &images);
    OtherUser(const OtherUser &) = delete;
    OtherUser &operator=(const OtherUser &) = delete;
    ~OtherUser();

    // Empty once the copies are in place.
    const std::string &error() const { return error_; }

    // Runs one of the images as the user, from the copies.
    ClientOptions options() const;

private:
    std::string dir_;
    std::vector<std::string> files_;
    std::string error_;
};

}  // namespace murn::test
