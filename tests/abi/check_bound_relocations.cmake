# SPDX-License-Identifier: MIT
# The library reaches the four section bounds through dynamic relocations, so
# the dynamic linker, not the library's own link, decides which section the
# library walks.
execute_process(COMMAND ${READELF} -rW ${LIBRARY} OUTPUT_VARIABLE relocs RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
foreach(sym IN ITEMS __start_dalk_fip_root __stop_dalk_fip_root
                     __start_dalk_olvet_fip_fip_master __stop_dalk_olvet_fip_fip_master)
    if(NOT relocs MATCHES "[ \t]${sym}( |\n|\\+)")
        message(FATAL_ERROR "no dynamic relocation against ${sym}:\n${relocs}")
    endif()
endforeach()
execute_process(COMMAND ${READELF} -dW ${LIBRARY} OUTPUT_VARIABLE dyn)
if(dyn MATCHES "SYMBOLIC")
    message(FATAL_ERROR "the library is linked -Bsymbolic")
endif()
message(STATUS "dynamic relocations against all four bound symbols")
