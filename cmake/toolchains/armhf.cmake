# 32-bit ARM, little-endian, hard-float, run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(MURN_CROSS_TRIPLE arm-linux-gnueabihf)
set(MURN_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
