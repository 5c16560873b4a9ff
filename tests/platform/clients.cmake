# SPDX-License-Identifier: MIT
# The allocator stand-in, exercised as a client links it.
if(MURN_MTRACK STREQUAL "bundled")
    murn_client(mtrack_client SOURCES platform/clients/mtrack_client.c)
endif()
