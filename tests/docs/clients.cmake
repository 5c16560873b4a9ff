# SPDX-License-Identifier: MIT
# The user guide's example client, built from docs/examples/ as every other
# client is, so that what the guide shows compiles and runs.
murn_client(guide_client
    SOURCES ${PROJECT_SOURCE_DIR}/docs/examples/guide_client.c ${PROJECT_SOURCE_DIR}/docs/examples/guide_layer.cpp
    LIBS murn::ctl)
