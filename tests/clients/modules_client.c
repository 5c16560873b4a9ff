/* SPDX-License-Identifier: MIT */
/* A client executable that declares modules in its own root section: the
 * library walks these and not its own (fip_master is then not found). Built
 * with -O2 and --gc-sections, which must neither reorder nor drop records. */
#include "client.h"
#include "modules_client.h"

/* Declares modules alpha and beta next to three hand-made root records, then runs one scenario per
   process that has the library count or initialise them. The records are globals that both the
   library and the scenarios write, so a scenario prints them right after the call whose effect it
   shows. Stored pointers print only as set or null, and CLIENT_CHECK covers the cases where the
   exact address matters. Module gamma comes from a second translation unit and is reached through
   extern declarations. */
FIP_MODULE(alpha);
FIP_DECLARE(alpha, open_fails, "open() fails");
FIP_DECLARE_ACTION(alpha, read_short, 5, "read() returns short");
FIP_DECLARE(alpha, write_fails, "write() fails");

/* No points are declared for beta, which makes it the case of a module with nothing but its dummy
   record. */
FIP_MODULE(beta);

/* Hand-made root records for the cases the macros never produce. */
MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t raw_no_bounds = {
    "no_bounds", 0, 0, NULL, NULL, NULL, NULL, NULL, 0};
/* The start is alpha's record 3 and the end its record 0, so the end lies below the start. */
MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t raw_reversed = {
    "reversed", 0, 0, NULL, NULL, NULL, &fip_entry_alpha_write_fails, &__dummy_entry_alpha, 0};
/* Shares its name with the real alpha, but its bounds span one record, read_short, inside alpha's
   own range. */
MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t raw_duplicate = {
    "alpha", 0, 0, NULL, NULL, NULL, &fip_entry_alpha_read_short, &fip_entry_alpha_write_fails, 0};

/* Only the address matters to the scenarios: init_alpha checks that the root holds this very
   pointer, and likewise for usr_input. */
static int32_t comparator(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                          void *data) {
    (void)id, (void)module, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    return 0;
}

static void usr_input(void) {}

/* Id 5 matches the action read_short is declared with, and 7 is the one reinit gives write_fails.
   The table that replaces this one holds neither id. */
static fip_action_t actions_one[2] = {{5, "short read", NULL}, {7, "error", NULL}};
static fip_action_t actions_two[1] = {{9, "other", NULL}};

static void print_alpha(void) {
    client_print_root(&fip_root_alpha);
    client_print_entry("alpha dummy", &__dummy_entry_alpha);
    client_print_entry("alpha open_fails", &fip_entry_alpha_open_fails);
    client_print_entry("alpha read_short", &fip_entry_alpha_read_short);
    client_print_entry("alpha write_fails", &fip_entry_alpha_write_fails);
}

/* Byte offset of a record from alpha's first record. */
static uintptr_t record_offset(const fip_entry_t *e) {
    /* Subtracting integers gives bytes, where subtracting the pointers would give a number of
       records. Padding between records therefore shows up as well. */
    return (uintptr_t)e - (uintptr_t)fip_root_alpha.fip_start;
}

static void walk(int argc, char **argv) {
    (void)argc, (void)argv;
    client_print_walk();
    /* Expected layout: dummy at 0, then open_fails, read_short and write_fails at 1, 2 and 3
       record sizes, with the end at 4. A dropped, moved or padded record breaks one of these
       checks and exits with 3. */
    CLIENT_CHECK(fip_root_alpha.fip_start == &__dummy_entry_alpha);
    CLIENT_CHECK(record_offset(&fip_entry_alpha_open_fails) == 1 * sizeof(fip_entry_t));
    CLIENT_CHECK(record_offset(&fip_entry_alpha_write_fails) == 3 * sizeof(fip_entry_t));
    CLIENT_CHECK(record_offset(fip_root_alpha.fip_end) == 4 * sizeof(fip_entry_t));
    printf("init fip_master: %d\n", (int)fip_module_init("fip_master", 0, NULL, NULL, NULL));
    /* Read straight from the library's own record, since the walk over this program's section does
       not reach it. */
    printf("master counted: %d\n", (int)fip_root_fip_master.num_fips);
}

/* Calls fip_init alone, with no module initialised by name, so the output shows what setup by
   itself writes for normal, dummy-only, null, reversed and overlapping bounds. */
static void count(int argc, char **argv) {
    (void)argc, (void)argv;
    fip_init();
    client_print_root(&fip_root_alpha);
    client_print_root(&fip_root_beta);
    client_print_root(&fip_root_gamma);
    client_print_root(&raw_no_bounds);
    client_print_root(&raw_reversed);
    client_print_root(&raw_duplicate);
    client_print_entry("alpha dummy", &__dummy_entry_alpha);
}

static void init_alpha(int argc, char **argv) {
    (void)argc, (void)argv;
    printf("init alpha: %d\n", (int)fip_module_init("alpha", 2, usr_input, comparator, actions_one));
    CLIENT_CHECK(fip_root_alpha.actions == actions_one);
    CLIENT_CHECK(fip_root_alpha.comparator == comparator);
    CLIENT_CHECK(fip_root_alpha.usr_input_handler == usr_input);
    print_alpha();
    /* Same name as the module just initialised, so this shows whether the lookup touched the
       second match too; gamma shows the same for an unrelated module. */
    client_print_root(&raw_duplicate);
    client_print_root(&fip_root_gamma);
    client_print_entry("gamma dummy", &__dummy_entry_gamma);
}

/* Re-initialisation: arming state survives, action_fixed follows action_id. */
static void reinit(int argc, char **argv) {
    (void)argc, (void)argv;
    fip_module_init("alpha", 2, usr_input, comparator, actions_one);
    /* Distinct non-zero values, so that a field reset by the second call stands out in the printed
       line. */
    fip_entry_alpha_write_fails.enabled = 1;
    fip_entry_alpha_write_fails.action_id = 7;
    fip_entry_alpha_write_fails.repeat_count = 3;
    fip_entry_alpha_write_fails.user_data = &actions_two;
    /* Clears the action declared as 5 while write_fails gains 7, so the two entries change in
       opposite ways before the second call. */
    fip_entry_alpha_read_short.action_id = 0;
    printf("init alpha: %d\n", (int)fip_module_init("alpha", 1, NULL, NULL, actions_two));
    CLIENT_CHECK(fip_root_alpha.actions == actions_two);
    print_alpha();
    fip_entry_alpha_write_fails.user_data = NULL;
}

static void odd_arguments(int argc, char **argv) {
    (void)argc, (void)argv;
    /* A negative count, then a positive count without a table. The root is printed between the
       calls because the second may overwrite what the first stored. */
    printf("init alpha: %d\n", (int)fip_module_init("alpha", -3, NULL, NULL, NULL));
    client_print_root(&fip_root_alpha);
    printf("init alpha: %d\n", (int)fip_module_init("alpha", 4, NULL, NULL, NULL));
    client_print_root(&fip_root_alpha);
}

static void edge_modules(int argc, char **argv) {
    (void)argc, (void)argv;
    printf("init no_bounds: %d\n", (int)fip_module_init("no_bounds", 0, NULL, NULL, NULL));
    client_print_root(&raw_no_bounds);
    printf("init reversed: %d\n", (int)fip_module_init("reversed", 0, NULL, NULL, NULL));
    client_print_root(&raw_reversed);
    /* The reversed record's end points at this entry, so a write through the wrong bound would
       show here. */
    client_print_entry("alpha dummy", &__dummy_entry_alpha);
    printf("init beta: %d\n", (int)fip_module_init("beta", 0, NULL, NULL, NULL));
    client_print_root(&fip_root_beta);
    client_print_entry("beta dummy", &__dummy_entry_beta);
}

static void init_gamma(int argc, char **argv) {
    (void)argc, (void)argv;
    printf("init gamma: %d\n", (int)fip_module_init("gamma", 0, NULL, NULL, NULL));
    client_print_root(&fip_root_gamma);
    client_print_entry("gamma dummy", &__dummy_entry_gamma);
    client_print_entry("gamma first", &fip_entry_gamma_first);
    client_print_entry("gamma second", &fip_entry_gamma_second);
}

static const client_scenario_t scenarios[] = {
    {"walk", walk},
    {"count", count},
    {"init_alpha", init_alpha},
    {"reinit", reinit},
    {"odd_arguments", odd_arguments},
    {"edge_modules", edge_modules},
    {"init_gamma", init_gamma},
};

/* The macro takes sizeof of the table, so it must be given the array itself and not a pointer. A
   new scenario needs only a new row. */
CLIENT_MAIN(scenarios)
