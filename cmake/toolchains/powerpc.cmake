# SPDX-License-Identifier: MIT
# 32-bit PowerPC, big-endian, run under qemu-ppc.
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(MURN_CROSS_TRIPLE powerpc-linux-gnu)
set(MURN_CROSS_QEMU qemu-ppc)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
