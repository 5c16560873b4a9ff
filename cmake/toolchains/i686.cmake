# SPDX-License-Identifier: MIT
# i386 with Debian's i686-linux-gnu cross compiler (no multilib, so it clashes
# with nothing). The host runs the binaries itself, on Debian's i386 run-time
# libraries (libc6-i386, lib32stdc++6), so there is no emulator.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MURN_CROSS_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
