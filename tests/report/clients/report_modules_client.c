/* SPDX-License-Identifier: MIT */
/* A client executable with a root section of its own: modules to report on,
 * hostile records, and the records that the module list must treat with
 * care. Section order of the root records, which the module list follows:
 * fip_master (hand-made), two, states, hostile, fip_master2, two (a second
 * record of that name), nofips, fip_master (hand-made), a 64-character name
 * without a NUL, fip_maste. */
#include "report_support.h"

MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t raw_master_first = {
    "fip_master", 0, 0, NULL, NULL, NULL, NULL, NULL, 0};

FIP_MODULE(two);
FIP_DECLARE(two, first, "first point");

FIP_MODULE(states);
FIP_DECLARE(states, armed, "armed");
FIP_DECLARE(states, disabled, "disarmed by fip_disable");
FIP_DECLARE(states, counted_out, "disarmed by its countdown");
FIP_DECLARE(states, minus_one, "enabled -1");
FIP_DECLARE(states, two_flag, "enabled 2");

/* Text fields without a NUL: the report prints their bytes and no byte
 * past them (here "AAAA" and the handler's address would follow). */
FIP_MODULE(hostile);
MURN_SECTION_RECORD_("dalk_olvet_fip_hostile") fip_entry_t raw_full_description = {
    1, 0, 3, 0, "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd", 0x41414141, NULL, {0, 0}};

MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t raw_master_prefix = {
    "fip_master2", 0, 0, NULL, NULL, NULL, NULL, NULL, 0};
MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t raw_duplicate = {
    "two", 0, 0, NULL, NULL, NULL, NULL, NULL, 0};
MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t raw_no_fips = {
    "nofips", 0, 0, NULL, NULL, NULL, NULL, NULL, 0};
MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t raw_master_later = {
    "fip_master", 0, 0, NULL, NULL, NULL, NULL, NULL, 0};
/* num_fips follows the name: its bytes must not show in the list. */
MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t raw_full_name = {
    "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL", 1, 0, NULL, NULL, NULL, &__dummy_entry_hostile, &__dummy_entry_hostile + 1, 0};
MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t raw_master_shorter = {
    "fip_maste", 0, 0, NULL, NULL, NULL, NULL, NULL, 0};

static int32_t fire(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    return 1;
}

static fip_action_t ordered[2] = {{1, "crash", NULL}, {2, "delay", NULL}};
static fip_action_t unordered[4] = {{7, "seven", NULL}, {3, "three", NULL}, {7, "seven again", NULL},
                                    {-5, "minus five", NULL}};
static fip_action_t full_name[1] = {{4, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", fire}};

/* Module two initialised with the action table named in argv[0]. */
static void actions(int argc, char **argv) {
    const char *table;
    CLIENT_CHECK(argc == 1);
    table = argv[0];
    if (strcmp(table, "ordered") == 0) {
        fip_module_init("two", 2, NULL, NULL, ordered);
    } else if (strcmp(table, "unordered") == 0) {
        fip_module_init("two", 4, NULL, NULL, unordered);
    } else if (strcmp(table, "negative") == 0) {
        fip_module_init("two", -2, NULL, NULL, ordered);
    } else {
        CLIENT_CHECK(strcmp(table, "null") == 0);
        fip_module_init("two", 3, NULL, NULL, NULL);
    }
    report_show("two", "two");
    report_xml("two", 0, "two");
}

/* Arming state as arming, disarming and the countdown leave it. */
static void states(int argc, char **argv) {
    (void)argc, (void)argv;
    fip_module_init("states", 0, NULL, NULL, NULL);
    fip_entry_states_armed.enabled = 1;
    fip_entry_states_armed.action_id = 4;
    fip_entry_states_armed.repeat_count = 3;
    fip_entry_states_disabled.enabled = 0;
    fip_entry_states_disabled.action_id = 4;
    fip_entry_states_disabled.repeat_count = 2;
    fip_entry_states_counted_out.enabled = 0;
    fip_entry_states_counted_out.action_id = 5;
    fip_entry_states_counted_out.repeat_count = 0;
    fip_entry_states_minus_one.enabled = -1;
    fip_entry_states_minus_one.repeat_count = -7;
    fip_entry_states_two_flag.enabled = 2;
    fip_entry_states_two_flag.action_id = 2147483647;
    fip_entry_states_two_flag.repeat_count = (int32_t)-2147483647 - 1;
    report_show("states", "states");
}

static void hostile(int argc, char **argv) {
    (void)argc, (void)argv;
    fip_module_init("hostile", 1, NULL, NULL, full_name);
    raw_full_description.action_fixed = 0x41414141;
    report_show("hostile", "hostile");
}

/* A passed name longer than the field that matches the full name: both
 * headers carry it as passed, and the text is cut at the capacity. */
static void long_name(int argc, char **argv) {
    char name[301];
    (void)argc, (void)argv;
    memset(name, 'L', sizeof name - 1);
    name[sizeof name - 1] = '\0';
    fip_init();
    report_show("L*300", name);
}

static int32_t grown_fips;
static int32_t grown_actions;

static void change_counts(void) {
    fip_root_states.num_fips = grown_fips;
    fip_root_states.num_actions = grown_actions;
}

/* The counts change between the capacity and the text: the text follows the
 * counts it meets and stays within the capacity. */
static void counts_change(int argc, char **argv) {
    (void)argc, (void)argv;
    fip_module_init("states", 2, NULL, NULL, ordered);
    fip_root_states.num_actions = 0;
    fip_root_states.num_fips = 1;
    grown_actions = 2;
    grown_fips = 6;
    report_calloc_hook(change_counts);
    report_show("states grown", "states");
    grown_actions = 0;
    grown_fips = 0;
    report_calloc_hook(change_counts);
    report_show("states shrunk", "states");
}

static void list(int argc, char **argv) {
    (void)argc, (void)argv;
    report_list();
}

static void alloc_fails(int argc, char **argv) {
    CLIENT_CHECK(argc == 1);
    fip_module_init("two", 2, NULL, NULL, ordered);
    report_alloc_fails(argv[0], "two");
}

static const client_scenario_t scenarios[] = {
    {"actions", actions},
    {"states", states},
    {"hostile", hostile},
    {"long_name", long_name},
    {"counts_change", counts_change},
    {"list", list},
    {"alloc_fails", alloc_fails},
};

CLIENT_MAIN(scenarios)
