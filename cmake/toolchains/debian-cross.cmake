# SPDX-License-Identifier: MIT
# Shared part of the 32-bit cross toolchains: Debian's cross compiler for
# MURN_CROSS_TRIPLE, its binutils (the abi checks read the built objects with
# them) and, for a target the host cannot run, qemu-user over the cross
# sysroot, which ctest and the test runner put in front of every target binary.
set(CMAKE_SYSTEM_NAME Linux)

set(MURN_CROSS_SYSROOT /usr/${MURN_CROSS_TRIPLE})

find_program(CMAKE_C_COMPILER ${MURN_CROSS_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER ${MURN_CROSS_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_NM ${MURN_CROSS_TRIPLE}-nm REQUIRED)
find_program(CMAKE_READELF ${MURN_CROSS_TRIPLE}-readelf REQUIRED)
find_program(CMAKE_OBJDUMP ${MURN_CROSS_TRIPLE}-objdump REQUIRED)

# Libraries and packages of the target only; the host's (GoogleTest's among
# them) are of the wrong architecture.
set(CMAKE_FIND_ROOT_PATH ${MURN_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(MURN_CROSS_QEMU)
    # An absolute path: the test runner execs it directly, without a PATH search.
    find_program(MURN_CROSS_QEMU_PATH ${MURN_CROSS_QEMU} REQUIRED NO_CMAKE_FIND_ROOT_PATH)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MURN_CROSS_QEMU_PATH} -L ${MURN_CROSS_SYSROOT})
endif()
