# SPDX-License-Identifier: MIT
# Reads and writes the records through raw byte offsets only.
murn_client(layout_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout_client.c)
