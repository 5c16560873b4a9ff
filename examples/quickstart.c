/* SPDX-License-Identifier: MIT */
/* The smallest murn client: declares a module with two injection points,
 * initialises it, and shows what the library wrote into its records and its
 * debug log. */
#include <stdio.h>
#include <unistd.h>

#include "murn.h"

/* Declares two injection points whose records sit in one array, bounded by fip_start and fip_end.
   The program initialises the module by name, walks that array, tries a name it never declared,
   and prints the log before terminating the library. No injection point is reached, so no fault
   fires. */
FIP_MODULE(storage);
FIP_DECLARE(storage, open_fails, "open() of the data file fails");
FIP_DECLARE_ACTION(storage, write_short, 2, "write() stores half of the bytes");

/* Zero accepts the occasion; a comparator that wants to filter returns nonzero, judging by the
   arguments and user data. */
static int32_t accept_all(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                          void *data) {
    (void)id, (void)module, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    return 0;
}

static fip_action_t storage_actions[] = {
    {1, "fail", NULL},
    {2, "short write", NULL},
};

static void show_log(void) {
    char path[80], text[1024];
    size_t n;
    FILE *log;
    snprintf(path, sizeof path, "/log/libmurn.%d", (int)getpid());
    log = fopen(path, "r");
    if (log == NULL) {
        printf("no debug log at %s (does /log exist?)\n", path);
        return;
    }
    /* One byte is kept for the terminator, so a log longer than 1023 bytes is cut there. */
    n = fread(text, 1, sizeof text - 1, log);
    text[n] = '\0';
    fclose(log);
    printf("debug log %s:\n  %s\n", path, text);
}

int main(void) {
    const fip_entry_t *e;
    printf("module %s declares %d records\n", fip_root_storage.name,
           (int)(fip_root_storage.fip_end - fip_root_storage.fip_start));
    /* The 2 is the number of rows in storage_actions and must change with the table. */
    printf("fip_module_init(storage) = %d\n",
           (int)fip_module_init("storage", 2, NULL, accept_all, storage_actions));
    for (e = fip_root_storage.fip_start; e < fip_root_storage.fip_end; ++e) {
        printf("  FIP %d: %s (action %d%s)\n", (int)e->id, e->description, (int)e->action_id,
               e->action_fixed ? ", fixed" : "");
    }
    printf("fip_module_init(no_such_module) = %d\n", (int)fip_module_init("no_such_module", 0, NULL, NULL, NULL));
    show_log();
    libmurn_terminate();
    return 0;
}
