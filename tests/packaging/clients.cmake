# SPDX-License-Identifier: MIT
murn_client(cpp_layer_client SOURCES packaging/clients/cpp_layer_client.cpp)
