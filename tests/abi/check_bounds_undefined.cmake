# SPDX-License-Identifier: MIT
# The console refers to the root section's bounds without defining them, so
# the dynamic linker binds them to the same root section as libmurn.so's.
execute_process(COMMAND ${NM} -D ${LIBRARY} OUTPUT_VARIABLE nm_out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
foreach(sym IN ITEMS __start_dalk_fip_root __stop_dalk_fip_root)
    if(NOT nm_out MATCHES "[ \t]+U ${sym}(\n|$)")
        message(FATAL_ERROR "${sym} is not an undefined reference of ${LIBRARY}:\n${nm_out}")
    endif()
endforeach()
message(STATUS "root section bounds left to the dynamic linker")
