# SPDX-License-Identifier: MIT
# Clients of the hostile-input table and the soak.
set(MURN_RELIABILITY_CLIENT_DIR ${CMAKE_CURRENT_LIST_DIR}/clients)
murn_client(hostile_client
    SOURCES ${MURN_RELIABILITY_CLIENT_DIR}/hostile_client.c ${MURN_RELIABILITY_CLIENT_DIR}/alloc_fail.c
    LIBS murn::ctl)
murn_client(soak_client SOURCES ${MURN_RELIABILITY_CLIENT_DIR}/soak_client.c LIBS murn::ctl)
murn_client(fork_client SOURCES ${MURN_RELIABILITY_CLIENT_DIR}/fork_client.c LIBS murn::ctl)
murn_client(signal_client SOURCES ${MURN_RELIABILITY_CLIENT_DIR}/signal_client.c)
