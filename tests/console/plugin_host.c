/* SPDX-License-Identifier: MIT */
/* A program that links neither libmurn.so nor the console and loads the
 * plugins named on its command line with dlopen(), in that order, each
 * initialising its own module. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        void *plugin = dlopen(argv[i], RTLD_NOW);
        void *symbol = plugin != NULL ? dlsym(plugin, "images_plugin_init") : NULL;
        int (*init)(void) = NULL;
        if (symbol == NULL) {
            printf("%s\n", dlerror());
            return 1;
        }
        memcpy(&init, &symbol, sizeof init);
        printf("plugin %d's fip_module_init: %d\n", i, init());
    }
    return 0;
}
