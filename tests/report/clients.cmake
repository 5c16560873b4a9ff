# SPDX-License-Identifier: MIT
# Clients of the reports and queries. Each executable's root section is its
# own (or absent), so each stands for one layout of modules.
set(MURN_REPORT_CLIENT_DIR ${CMAKE_CURRENT_SOURCE_DIR}/report/clients)

function(murn_report_client name)
    murn_client(${name} SOURCES ${MURN_REPORT_CLIENT_DIR}/${name}.c ${MURN_REPORT_CLIENT_DIR}/report_support.c
                ${ARGN})
    target_include_directories(${name} PRIVATE ${MURN_REPORT_CLIENT_DIR})
endfunction()

murn_report_client(report_plain_client)
murn_report_client(report_modules_client)
murn_report_client(list_pair_client)
# Both bounds of the root section at one address of the executable's own.
murn_report_client(empty_root_client LINK_OPTIONS
    "LINKER:--defsym=__start_dalk_fip_root=report_empty_roots"
    "LINKER:--defsym=__stop_dalk_fip_root=report_empty_roots"
    "LINKER:--export-dynamic-symbol=__start_dalk_fip_root"
    "LINKER:--export-dynamic-symbol=__stop_dalk_fip_root")

# The append helper's own source, without the library.
add_executable(report_append_client ${MURN_REPORT_CLIENT_DIR}/append_client.cpp
               ${PROJECT_SOURCE_DIR}/report/report_buffer.cpp)
target_include_directories(report_append_client PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(report_append_client PRIVATE -fno-exceptions -fno-rtti)
target_link_libraries(report_append_client PRIVATE murn_warnings)
set_target_properties(report_append_client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${MURN_CLIENT_DIR})
add_dependencies(murn_clients report_append_client)
