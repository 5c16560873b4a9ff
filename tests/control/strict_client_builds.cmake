# SPDX-License-Identifier: MIT
# Builds one client source the way strict clients build theirs (-Wall -Wextra
# -Werror -pedantic, unused parameters and variables reported, no old-style
# casts in C++), as C and as C++, armed and with MURN_DISABLE_FIPS, with every
# compiler given, and runs each build: a warning fails the build, and each way
# must print its own line.
#
# cmake -DSOURCE=FILE -DINCLUDE_DIR=DIR -DLIBRARY_DIRS=DIR,DIR -DC_COMPILERS=cc,...
#       -DCXX_COMPILERS=c++,... -DWORK_DIR=DIR -DEXPECT_ARMED=LINE -DEXPECT_COMPILED_OUT=LINE
#       -P strict_client_builds.cmake
foreach(var SOURCE INCLUDE_DIR LIBRARY_DIRS C_COMPILERS CXX_COMPILERS WORK_DIR EXPECT_ARMED EXPECT_COMPILED_OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "strict_client_builds.cmake needs -D${var}=...")
    endif()
endforeach()

string(REPLACE "," ";" c_compilers "${C_COMPILERS}")
string(REPLACE "," ";" cxx_compilers "${CXX_COMPILERS}")
string(REPLACE "," ";" library_dirs "${LIBRARY_DIRS}")
string(REPLACE ";" ":" rpath "${library_dirs}")
list(GET library_dirs 0 murn_dir)

set(strict_flags -Wall -Wextra -Werror -Wunused-parameter -Wunused-variable -pedantic -fPIC)
set(c_flags -std=c99)
# The source is C; as C++ it is named so explicitly.
set(cxx_flags -x c++ -std=c++17 -Wold-style-cast)
set(way_armed_define "")
set(way_compiled_out_define -DMURN_DISABLE_FIPS)

file(MAKE_DIRECTORY ${WORK_DIR})
set(failures 0)
foreach(language c cxx)
    foreach(compiler IN LISTS ${language}_compilers)
        foreach(way armed compiled_out)
            get_filename_component(compiler_name ${compiler} NAME)
            set(build "${compiler_name} ${way}")
            set(binary ${WORK_DIR}/${compiler_name}_${way})
            execute_process(
                COMMAND ${compiler} ${${language}_flags} ${strict_flags} ${way_${way}_define} -I${INCLUDE_DIR}
                        ${SOURCE} -o ${binary} -L${murn_dir} -lmurn -Wl,-rpath,${rpath}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
            if(NOT status EQUAL 0)
                message(SEND_ERROR "${build}: the build failed:\n${out}${err}")
                math(EXPR failures "${failures} + 1")
                continue()
            endif()
            # Run in the background of a shell that knows its process id, so
            # that its debug log goes with it.
            execute_process(
                COMMAND sh -c [=["$0" & pid=$!; wait "$pid"; status=$?; rm -f "/log/libmurn.$pid"; exit "$status"]=]
                        ${binary}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
            string(TOUPPER "EXPECT_${way}" expected_var)
            if(NOT status EQUAL 0 OR NOT out STREQUAL "${${expected_var}}\n" OR NOT err STREQUAL "")
                message(SEND_ERROR "${build}: exit ${status}, printed:\n${out}${err}expected:\n${${expected_var}}")
                math(EXPR failures "${failures} + 1")
            else()
                message(STATUS "${build}: ok")
            endif()
        endforeach()
    endforeach()
endforeach()
if(failures GREATER 0)
    message(FATAL_ERROR "${failures} strict client build(s) failed")
endif()
