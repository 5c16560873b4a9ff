# SPDX-License-Identifier: MIT
# Clients of the lookup and scan fast paths: each compares what the library
# does with the plain walk and scan over records laid out to stress them.
set(MURN_FASTPATH_CLIENT_DIR ${CMAKE_CURRENT_SOURCE_DIR}/fastpath/clients)

murn_client(lookup_client SOURCES ${MURN_FASTPATH_CLIENT_DIR}/lookup_client.c)
# More root records than a small index holds.
murn_client(lookup_many_roots_client SOURCES ${MURN_FASTPATH_CLIENT_DIR}/lookup_client.c
            OPTIONS -DMURN_TEST_MANY_ROOTS)
murn_client(scan_client SOURCES ${MURN_FASTPATH_CLIENT_DIR}/scan_client.c)
# A root section of more than 100,000 records: the index still serves them.
murn_client(lookup_huge_roots_client SOURCES ${MURN_FASTPATH_CLIENT_DIR}/lookup_client.c
            OPTIONS -DMURN_TEST_HUGE_ROOTS=100000)
# Checks answered from the armed counts against the full scan.
murn_client(armed_count_client SOURCES ${MURN_FASTPATH_CLIENT_DIR}/armed_count_client.c)
