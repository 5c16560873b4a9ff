# SPDX-License-Identifier: MIT
# Reads and writes the records through raw byte offsets only.
murn_client(layout_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout_client.c)
# Declaration order over two translation units, kept or stopped.
set(MURN_ORDER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/order_client.c ${CMAKE_CURRENT_LIST_DIR}/order_client_more.c)
murn_client(order_client SOURCES ${MURN_ORDER_SOURCES} OPTIONS -I${CMAKE_CURRENT_LIST_DIR})
murn_client(order_late_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/order_client_more.c
    ${CMAKE_CURRENT_LIST_DIR}/order_client.c OPTIONS -I${CMAKE_CURRENT_LIST_DIR})
murn_client(order_moved_client SOURCES ${MURN_ORDER_SOURCES} OPTIONS -I${CMAKE_CURRENT_LIST_DIR} -DORDER_MOVED)
add_test(NAME abi.check_order_build_time
    COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DCHECK=${PROJECT_SOURCE_DIR}/scripts/murn-check-order
            -DCLIENTS=${MURN_CLIENT_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/check_order.cmake)
