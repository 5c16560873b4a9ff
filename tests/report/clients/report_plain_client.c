/* SPDX-License-Identifier: MIT */
/* A client executable without sections of its own: the library walks its own
 * root section, whose only module is the built-in fip_master. */
#include "report_support.h"

/* Runs the library's report, XML, list and handler calls against the one built-in module and
   prints what comes back, so that a test can compare the output as text. The table at the end
   pairs each scenario with its name, and a scenario receives the arguments that follow that name.
   The report_ helpers count the calloc calls, check the buffer and free it; distinct_buffers calls
   the library itself because it must hold several buffers at once. The state lives in fip_master's
   root record, so the order of init calls and reports within a scenario decides the expected
   numbers. */
static void handler_h(void) {}
static void handler_k(void) {}

/* Handlers are told apart by address alone and are not called here; "other" would show a pointer
   that this client did not register. */
static const char *handler_name(fip_usr_input_handler_fn handler) {
    if (handler == NULL) {
        return "null";
    }
    if (handler == handler_h) {
        return "H";
    }
    return handler == handler_k ? "K" : "other";
}

/* fip_master's report and XML entry through the registry's lifecycle. */
static void master_lifecycle(int argc, char **argv) {
    (void)argc, (void)argv;
    report_show("declared", "fip_master");
    report_xml("declared", 0, "fip_master");
    /* Init refuses this name and returns 1, yet it still counts the FIPs of fip_master: the next
       report has one FIP and a capacity of 566 instead of 326. */
    printf("init other: %d\n", (int)fip_module_init("other", 0, NULL, NULL, NULL));
    report_show("counted", "fip_master");
    report_xml("counted", 0, "fip_master");
    printf("init fip_master: %d\n", (int)fip_module_init("fip_master", 0, NULL, NULL, NULL));
    report_show("initialised", "fip_master");
}

/* Names no module carries, and missing pointer variables. */
static void unrecognised(int argc, char **argv) {
    (void)argc, (void)argv;
    fip_module_init("fip_master", 0, NULL, NULL, NULL);
    report_show("nope", "nope");
    report_show("NULL", NULL);
    report_show("FIP_MASTER", "FIP_MASTER");
    report_xml("nope", 0, "nope");
    report_xml("NULL", 0, NULL);
    printf("handler nope: %s\n", handler_name(fip_get_usr_input_handler("nope")));
    printf("handler NULL: %s\n", handler_name(fip_get_usr_input_handler(NULL)));

    /* One count spans the three calls below. It can be printed after unwatching because that
       leaves the counter as it is. */
    report_watch_calloc(0);
    printf("fip_show without variable: %d\n", (int)fip_show("fip_master", NULL));
    printf("fip_show_xml without variable: %d\n", (int)fip_show_xml(0, "fip_master", NULL));
    fip_show_modules(NULL);
    report_unwatch_calloc();
    printf("fip_show_modules without variable: calloc %d\n", report_calloc_calls());
}

static void handler_query(int argc, char **argv) {
    (void)argc, (void)argv;
    printf("init other: %d\n", (int)fip_module_init("other", 0, NULL, NULL, NULL));
    printf("handler declared: %s\n", handler_name(fip_get_usr_input_handler("fip_master")));
    fip_module_init("fip_master", 0, handler_h, NULL, NULL);
    printf("handler after init with H: %s\n", handler_name(fip_get_usr_input_handler("fip_master")));
    fip_module_init("fip_master", 0, handler_k, NULL, NULL);
    printf("handler after init with K: %s\n", handler_name(fip_get_usr_input_handler("fip_master")));
    /* A NULL handler must replace K, not leave it in place. */
    fip_module_init("fip_master", 0, NULL, NULL, NULL);
    printf("handler after init with NULL: %s\n", handler_name(fip_get_usr_input_handler("fip_master")));
}

/* fip_master's counts set to argv[0] and argv[1]: capacities out of range or
 * too small for the text. */
static void counts(int argc, char **argv) {
    CLIENT_CHECK(argc == 2);
    fip_module_init("fip_master", 0, NULL, NULL, NULL);
    /* Set after the init, which stores an action count and counts the FIPs itself; these values
       have to be the last ones written. */
    fip_root_fip_master.num_actions = (int32_t)strtol(argv[0], NULL, 10);
    fip_root_fip_master.num_fips = (int32_t)strtol(argv[1], NULL, 10);
    report_show("fip_master", "fip_master");
    report_xml("fip_master", 0, "fip_master");
}

static void first_argument(int argc, char **argv) {
    (void)argc, (void)argv;
    report_xml("0", 0, "fip_master");
    report_xml("1", 1, "fip_master");
    report_xml("0xffffffff", 0xffffffffu, "fip_master");
    report_xml("UINTPTR_MAX", UINTPTR_MAX, "fip_master");
}

/* Each call hands over a buffer of its own; neither reads nor frees what the
 * variable held, and the library frees neither (a second free would abort). */
static void distinct_buffers(int argc, char **argv) {
    char *buffer = NULL;
    char *first, *second;
    char *first_text;
    (void)argc, (void)argv;
    /* 326 is the capacity before any init, with no FIP counted yet; the text itself is shorter. */
    CLIENT_CHECK(fip_show("fip_master", &buffer) == 326);
    first = buffer;
    /* A private copy, so that a later call writing into the first buffer would show up in the
       comparison. */
    first_text = malloc(strlen(first) + 1);
    CLIENT_CHECK(first_text != NULL);
    strcpy(first_text, first);
    CLIENT_CHECK(fip_show("fip_master", &buffer) == 326);
    second = buffer;
    printf("fip_show: distinct %s, first intact %s\n", first != second ? "yes" : "no",
           strcmp(first, first_text) == 0 ? "yes" : "no");
    /* The variable still holds the second buffer here and is overwritten, which is why that
       pointer was saved in second for the free below. */
    CLIENT_CHECK(fip_show_xml(0, "fip_master", &buffer) == 326);
    CLIENT_CHECK(buffer != first && buffer != second);
    free(buffer);
    free(first);
    free(second);
    free(first_text);
}

static void list(int argc, char **argv) {
    (void)argc, (void)argv;
    report_list();
    fip_module_init("fip_master", 0, NULL, NULL, NULL);
    report_list();
}

static void alloc_fails(int argc, char **argv) {
    CLIENT_CHECK(argc == 1);
    /* The name has to be found, or the call would return before it reaches the calloc that is
       meant to fail. */
    fip_module_init("fip_master", 0, NULL, NULL, NULL);
    report_alloc_fails(argv[0], "fip_master");
}

static const client_scenario_t scenarios[] = {
    {"master_lifecycle", master_lifecycle},
    {"unrecognised", unrecognised},
    {"handler_query", handler_query},
    {"counts", counts},
    {"first_argument", first_argument},
    {"distinct_buffers", distinct_buffers},
    {"list", list},
    {"alloc_fails", alloc_fails},
};

CLIENT_MAIN(scenarios)
