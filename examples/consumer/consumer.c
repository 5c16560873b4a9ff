/* SPDX-License-Identifier: MIT */
/* Declares a module, arms its FIP with data from the platform's allocator and
 * sees it fire. */
#include <stdio.h>

#include "mtrack.h"
#include "murn.h"

FIP_MODULE(consumer);
FIP_DECLARE(consumer, save_fails, "saving the file fails");

static int32_t fail(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    return 1;
}

static fip_action_t actions[] = {{1, "fail", fail}};

static int save(void) {
    if (FIP_CHECK(consumer, save_fails, 0, 0, 0, 0)) {
        return -1;
    }
    return 0;
}

int main(void) {
    fip_module_init("consumer", 1, NULL, NULL, actions);
    printf("before arming: %s\n", save() == 0 ? "saved" : "failed");
    /* The FIP owns the data from here on and releases it with mtrack_free. */
    fip_enable("consumer", fip_entry_consumer_save_fails.id, 1, 1, mtrack_alloc(16));
    printf("armed once: %s\n", save() == 0 ? "saved" : "failed");
    printf("after the firing: %s\n", save() == 0 ? "saved" : "failed");
    fip_disable("consumer", fip_entry_consumer_save_fails.id);
    return 0;
}
