# SPDX-License-Identifier: MIT
# 32-bit ARM, little-endian, hard-float, run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(MURN_CROSS_TRIPLE arm-linux-gnueabihf)
set(MURN_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# GCC notes on ARM that argument passing of some aggregates changed in GCC 7.1;
# nothing the library or its clients build crosses an interface between
# compilers that old, so the notes are only noise.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
