# SPDX-License-Identifier: MIT
# Debian packages the 32-bit cross builds and their runs need; sourced by
# .ci/cross-targets.sh and .ci/packages.sh.
# shellcheck disable=SC2034  # used by the scripts that source it
cross_packages=(
    cmake make
    gcc-i686-linux-gnu g++-i686-linux-gnu binutils-i686-linux-gnu
    gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf
    gcc-powerpc-linux-gnu g++-powerpc-linux-gnu binutils-powerpc-linux-gnu
    libc6-i386 lib32stdc++6 lib32gcc-s1
    qemu-user
    googletest
)
