/* SPDX-License-Identifier: MIT */
/* A plugin that declares its own module (PLUGIN_MODULE, plug unless the
 * build names another) and initialises it when its host asks. */
#include "murn.h"

#if !defined(PLUGIN_MODULE)
#define PLUGIN_MODULE plug
#endif
/* The macros take the module's name as it is written: one level more lets
 * PLUGIN_MODULE expand first. */
#define PLUGIN_NAME_(m) #m
#define PLUGIN_NAME(m) PLUGIN_NAME_(m)
#define PLUGIN_DECLARE_MODULE(m) FIP_MODULE(m)
#define PLUGIN_DECLARE_POINT(m) FIP_DECLARE(m, point, "the plugin's point")

PLUGIN_DECLARE_MODULE(PLUGIN_MODULE);
PLUGIN_DECLARE_POINT(PLUGIN_MODULE);

__attribute__((visibility("default"))) int images_plugin_init(void);

int images_plugin_init(void) {
    return fip_module_init(PLUGIN_NAME(PLUGIN_MODULE), 0, NULL, NULL, NULL);
}
