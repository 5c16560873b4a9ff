// SPDX-License-Identifier: MIT
#include <cstdint>

#include "murn.h"
#include "platform/atomic_fields.hpp"
#include "report.hpp"
#include "report_buffer.hpp"

extern "C" MURN_API fip_usr_input_handler_fn fip_get_usr_input_handler(const char *module) {
    fip_root_t *root = murn::find_reported_module("fip_get_usr_input_handler", module);
    if (root == nullptr) {
        return nullptr;
    }
    return murn::relaxed_load(root->usr_input_handler);
}

// The buffer is handed over zero-filled: no document is written into it.
extern "C" MURN_API int32_t fip_show_xml(uintptr_t unused, const char *module, char **buffer) {
    static_cast<void>(unused);
    return murn::hand_over_module_buffer("fip_show_xml", module, buffer).capacity;
}
