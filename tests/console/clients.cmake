# SPDX-License-Identifier: MIT
# Clients of the operator console, a raw control-socket peer, and the
# console's own programs (murnctl, the demo) beside the runner.
murn_client(console_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_client.c LIBS murn::ctl)
murn_client(console_peer SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_peer.c)

# A program that dlopen()s a plugin declaring a module of its own: with
# modules of its own (images_client) and without (images_bare_client).
murn_client(images_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/images_client.c LIBS murn::ctl ${CMAKE_DL_LIBS})
murn_client(images_bare_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/images_client.c LIBS murn::ctl ${CMAKE_DL_LIBS}
    OPTIONS -DIMAGES_BARE)
# Plugins declaring module plug, and plug_two; a host that links no murn
# library and loads them.
add_library(images_plugin MODULE ${CMAKE_CURRENT_LIST_DIR}/images_plugin.c)
add_library(images_plugin_two MODULE ${CMAKE_CURRENT_LIST_DIR}/images_plugin.c)
target_compile_definitions(images_plugin_two PRIVATE PLUGIN_MODULE=plug_two)
foreach(plugin IN ITEMS images_plugin images_plugin_two)
    target_link_libraries(${plugin} PRIVATE murn::murn murn_warnings)
    set_target_properties(${plugin} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${MURN_CLIENT_DIR} PREFIX lib)
    add_dependencies(murn_clients ${plugin})
endforeach()
add_executable(plugin_host ${CMAKE_CURRENT_LIST_DIR}/plugin_host.c)
target_link_libraries(plugin_host PRIVATE ${CMAKE_DL_LIBS} murn_warnings)
set_target_properties(plugin_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${MURN_CLIENT_DIR})
add_dependencies(murn_clients plugin_host)

add_custom_target(console_programs
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:murnctl> ${MURN_CLIENT_DIR}/
    DEPENDS murnctl
    COMMENT "murnctl beside the runner")
if(TARGET murn_demo)
    add_custom_command(TARGET console_programs POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:murn_demo> ${MURN_CLIENT_DIR}/)
    add_dependencies(console_programs murn_demo)
endif()
add_dependencies(murn_clients console_programs)

# The console's dynamic interface: its own functions only, and the root
# section's bounds left for the dynamic linker.
add_test(NAME abi.console_exports
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DREADELF=${CMAKE_READELF}
            -DLIBRARY=$<TARGET_FILE:murn_ctl> -DEXPECTED=${CMAKE_CURRENT_LIST_DIR}/exported_symbols.txt
            -P ${CMAKE_CURRENT_SOURCE_DIR}/abi/check_exports.cmake)
add_test(NAME abi.console_bounds_undefined
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:murn_ctl>
            -P ${CMAKE_CURRENT_LIST_DIR}/check_bounds_undefined.cmake)
