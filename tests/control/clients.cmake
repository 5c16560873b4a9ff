# SPDX-License-Identifier: MIT
murn_client(arming_client SOURCES control/clients/arming_client.c)
murn_client(stress_client SOURCES control/clients/stress_client.c)
murn_client(compiled_out_client SOURCES control/clients/compiled_out_client.c OPTIONS -DMURN_DISABLE_FIPS)
murn_client(crowd_client SOURCES control/clients/crowd_client.c)
murn_client(nesting_client SOURCES control/clients/nesting_client.c)
murn_client(reinit_client SOURCES control/clients/reinit_client.c)

# The compiled-out client once more, built by the host's gcc and clang (when
# there is one) as strict clients build it: C and C++, armed and compiled out.
if(NOT CMAKE_CROSSCOMPILING AND NOT MURN_SANITIZE)
    find_program(MURN_HOST_GCC gcc)
    find_program(MURN_HOST_GXX g++)
    find_program(MURN_HOST_CLANG clang)
    find_program(MURN_HOST_CLANGXX clang++)
    set(murn_strict_c ${MURN_HOST_GCC})
    set(murn_strict_cxx ${MURN_HOST_GXX})
    if(MURN_HOST_CLANG AND MURN_HOST_CLANGXX)
        string(APPEND murn_strict_c ",${MURN_HOST_CLANG}")
        string(APPEND murn_strict_cxx ",${MURN_HOST_CLANGXX}")
    endif()
    # Where the clients find libmurn.so and the allocator at run time.
    set(murn_strict_dirs "$<TARGET_FILE_DIR:murn>")
    if(MURN_MTRACK STREQUAL "bundled")
        string(APPEND murn_strict_dirs ",$<TARGET_FILE_DIR:mtrack>")
    elseif(IS_ABSOLUTE "${MURN_MTRACK_LIBRARY}")
        get_filename_component(murn_platform_dir "${MURN_MTRACK_LIBRARY}" DIRECTORY)
        string(APPEND murn_strict_dirs ",${murn_platform_dir}")
    endif()
    add_test(NAME control.compiled_out_under_strict_warnings
        COMMAND ${CMAKE_COMMAND}
            -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/control/clients/compiled_out_client.c
            -DINCLUDE_DIR=${PROJECT_SOURCE_DIR}/include
            "-DLIBRARY_DIRS=${murn_strict_dirs}"
            -DC_COMPILERS=${murn_strict_c} -DCXX_COMPILERS=${murn_strict_cxx}
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/strict_clients
            "-DEXPECT_ARMED=armed=1 inline=1 by-id=1 evaluated=8 direct=1 parameters=2 locals=2"
            "-DEXPECT_COMPILED_OUT=armed=1 inline=0 by-id=0 evaluated=0 direct=1 parameters=0 locals=0"
            -P ${CMAKE_CURRENT_SOURCE_DIR}/control/strict_client_builds.cmake)
endif()
