/* SPDX-License-Identifier: MIT */
/* A plugin that declares its own module and initialises it when loaded. */
#include "murn.h"

FIP_MODULE(plug);
FIP_DECLARE(plug, point, "the plugin's point");

__attribute__((visibility("default"))) int images_plugin_init(void);

int images_plugin_init(void) {
    return fip_module_init("plug", 0, NULL, NULL, NULL);
}
