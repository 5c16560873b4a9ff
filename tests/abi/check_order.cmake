# SPDX-License-Identifier: MIT
# murn-check-order on linked images: the order client passes; the one linked
# with FIP_MODULE's unit second and the one with a record out of place fail,
# naming the module, the FIP and the fix.
function(expect_check image expected_rc expected_err)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env READELF=${READELF} ${CHECK} ${CLIENTS}/${image}
        RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL expected_rc OR NOT err STREQUAL expected_err)
        message(FATAL_ERROR "${image}: exit ${rc}, stderr:\n${err}\nexpected exit ${expected_rc}, stderr:\n${expected_err}")
    endif()
endfunction()

expect_check(order_client 0 "")
expect_check(order_late_client 1
    "murn-check-order: ${CLIENTS}/order_late_client: module ordered: FIP third comes before FIP_MODULE(ordered) in the link, so it would take the dummy record's id 1. Fix: link the translation unit holding FIP_MODULE(ordered) first among those that declare FIPs of ordered.\n")
expect_check(order_moved_client 1
    "murn-check-order: ${CLIENTS}/order_moved_client: module ordered: the toolchain placed the record of FIP second (declared as number 3) out of declaration order, so the ids would not match the declarations. Fix: build the translation units that declare FIPs of ordered without LTO or with an LTO mode that keeps their order (gcc's default partitioning, clang's -flto or -flto=thin), and declare FIPs with murn.h's macros only.\n")
message(STATUS "murn-check-order passes the ordered image and stops both others")
