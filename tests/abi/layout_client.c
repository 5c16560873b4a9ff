/* SPDX-License-Identifier: MIT */
/* The records seen as bytes. This client never names a record field: it reads
 * and writes them at the byte offsets of the table below, so what it prints
 * shows where the library really reads and writes. Module abi_decl is
 * declared with the header's macros; module abi_raw is laid out from bytes
 * alone at run time. Every field the library may write is first filled with
 * a filler byte, so that a write of any value shows in the comparison of a
 * record's bytes before and after. */
#include "client.h"
#include "mtrack.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
/* The 32-bit platform's layout, shared by separately built images. */
enum {
    ROOT_SIZE = 96, ROOT_NUM_FIPS = 64, ROOT_NUM_ACTIONS = 68, ROOT_ACTIONS = 72, ROOT_UIH = 76,
    ROOT_COMPARATOR = 80, ROOT_FIP_START = 84, ROOT_FIP_END = 88, ROOT_RESERVED = 92,
    ENTRY_SIZE = 160, ENTRY_ENABLED = 0, ENTRY_ID = 4, ENTRY_ACTION_ID = 8, ENTRY_REPEAT = 12,
    ENTRY_DESCRIPTION = 16, ENTRY_ACTION_FIXED = 144, ENTRY_USER_DATA = 148, ENTRY_RESERVED = 152,
    ACTION_SIZE = 72, ACTION_ID = 0, ACTION_NAME = 4, ACTION_HANDLER = 68
};
#else
/* A 64-bit build: the same fields in the same order, pointers of 8 bytes on
 * their natural alignment, records padded to a multiple of 32. */
enum {
    ROOT_SIZE = 128, ROOT_NUM_FIPS = 64, ROOT_NUM_ACTIONS = 68, ROOT_ACTIONS = 72, ROOT_UIH = 80,
    ROOT_COMPARATOR = 88, ROOT_FIP_START = 96, ROOT_FIP_END = 104, ROOT_RESERVED = 112,
    ENTRY_SIZE = 192, ENTRY_ENABLED = 0, ENTRY_ID = 4, ENTRY_ACTION_ID = 8, ENTRY_REPEAT = 12,
    ENTRY_DESCRIPTION = 16, ENTRY_ACTION_FIXED = 144, ENTRY_USER_DATA = 152, ENTRY_RESERVED = 160,
    ACTION_SIZE = 80, ACTION_ID = 0, ACTION_NAME = 4, ACTION_HANDLER = 72
};
#endif

#define PTR_SIZE sizeof(void *)
#define FILLER 0xEE

typedef struct field {
    const char *name;
    size_t offset, size;
} field_t;

static const field_t root_fields[] = {
    {"name", 0, 64},
    {"num_fips", ROOT_NUM_FIPS, 4},
    {"num_actions", ROOT_NUM_ACTIONS, 4},
    {"actions", ROOT_ACTIONS, PTR_SIZE},
    {"usr_input_handler", ROOT_UIH, PTR_SIZE},
    {"comparator", ROOT_COMPARATOR, PTR_SIZE},
    {"fip_start", ROOT_FIP_START, PTR_SIZE},
    {"fip_end", ROOT_FIP_END, PTR_SIZE},
    {"reserved", ROOT_RESERVED, ROOT_SIZE - ROOT_RESERVED},
};

static const field_t entry_fields[] = {
    {"enabled", ENTRY_ENABLED, 4},
    {"id", ENTRY_ID, 4},
    {"action_id", ENTRY_ACTION_ID, 4},
    {"repeat_count", ENTRY_REPEAT, 4},
    {"description", ENTRY_DESCRIPTION, 128},
    {"action_fixed", ENTRY_ACTION_FIXED, 4},
    {"user_data", ENTRY_USER_DATA, PTR_SIZE},
    {"reserved", ENTRY_RESERVED, ENTRY_SIZE - ENTRY_RESERVED},
};

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

FIP_MODULE(abi_decl);
FIP_DECLARE(abi_decl, plain, "plain point");
FIP_DECLARE_ACTION(abi_decl, bound, 6, "bound point");

#define RAW_FIPS 3
MURN_SECTION_RECORD_("dalk_fip_root") unsigned char abi_raw_root[ROOT_SIZE];
MURN_SECTION_RECORD_("dalk_olvet_fip_abi_raw") unsigned char abi_raw_fips[RAW_FIPS][ENTRY_SIZE];
/* Rows need the alignment of their fields, which bytes alone do not have. */
static unsigned char raw_actions[2][ACTION_SIZE] __attribute__((aligned(8)));
static const int32_t raw_action_ids[RAW_FIPS] = {0, 0, 9};
static const char *const raw_descriptions[RAW_FIPS] = {"raw first", "raw second", "raw bound"};

static int32_t comparator(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                          void *data) {
    (void)id, (void)module, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    return 0;
}

static void usr_input(void) {}

/* ---- raw access ---------------------------------------------------------- */

static int32_t get_i32(const unsigned char *rec, size_t offset) {
    int32_t v;
    memcpy(&v, rec + offset, sizeof v);
    return v;
}

static void put_i32(unsigned char *rec, size_t offset, int32_t v) {
    memcpy(rec + offset, &v, sizeof v);
}

static void *get_ptr(const unsigned char *rec, size_t offset) {
    void *p;
    memcpy(&p, rec + offset, sizeof p);
    return p;
}

static void put_ptr(unsigned char *rec, size_t offset, const void *p) {
    memcpy(rec + offset, &p, sizeof p);
}

static int holds_function(const unsigned char *rec, size_t offset, fip_comparator_fn expected) {
    fip_comparator_fn f;
    memcpy(&f, rec + offset, sizeof f);
    return f == expected;
}

static int holds_handler(const unsigned char *rec, size_t offset, fip_usr_input_handler_fn expected) {
    fip_usr_input_handler_fn f;
    memcpy(&f, rec + offset, sizeof f);
    return f == expected;
}

static int all_zero(const unsigned char *rec, size_t offset, size_t size) {
    size_t i;
    for (i = 0; i < size; ++i) {
        if (rec[offset + i] != 0) {
            return 0;
        }
    }
    return 1;
}

static unsigned char *decl_root(void) {
    return (unsigned char *)&fip_root_abi_decl;
}

/* A section bound and a record are distinct objects to the compiler, which may
 * fold a comparison of their addresses to "unequal" when optimising; an address
 * that went through here is compared as the number it is. */
static unsigned char *opaque_address(const void *p) {
    uintptr_t address = (uintptr_t)p;
    __asm__("" : "+r"(address));
    return (unsigned char *)address;
}

static unsigned char *decl_entry(int index) {
    return opaque_address(__start_dalk_olvet_fip_abi_decl) + (size_t)index * ENTRY_SIZE;
}

/* The names of the fields whose bytes differ; "byte N" for a differing byte
 * outside every field. */
static void print_written(const char *label, const unsigned char *before, const unsigned char *after,
                          const field_t *fields, size_t nfields, size_t size) {
    size_t i, b;
    int any = 0;
    printf("%s written:", label);
    for (i = 0; i < nfields; ++i) {
        if (memcmp(before + fields[i].offset, after + fields[i].offset, fields[i].size) != 0) {
            printf(" %s", fields[i].name);
            any = 1;
        }
    }
    for (b = 0; b < size; ++b) {
        int inside = 0;
        for (i = 0; i < nfields; ++i) {
            inside |= b >= fields[i].offset && b < fields[i].offset + fields[i].size;
        }
        if (!inside && before[b] != after[b]) {
            printf(" byte %u", (unsigned)b);
            any = 1;
        }
    }
    printf("%s\n", any ? "" : " nothing");
}

/* ---- the two modules ----------------------------------------------------- */

/* abi_raw from bytes: the name, its FIP section's bounds, each record's
 * action id and description; every other byte is filler. */
static void lay_out_raw_module(void) {
    int i;
    memset(abi_raw_root, FILLER, sizeof abi_raw_root);
    memset(abi_raw_root, 0, 64);
    memcpy(abi_raw_root, "abi_raw", 7);
    put_ptr(abi_raw_root, ROOT_FIP_START, abi_raw_fips[0]);
    put_ptr(abi_raw_root, ROOT_FIP_END, abi_raw_fips + RAW_FIPS); /* one past the last row */
    for (i = 0; i < RAW_FIPS; ++i) {
        unsigned char *e = abi_raw_fips[i];
        memset(e, FILLER, ENTRY_SIZE);
        put_i32(e, ENTRY_ACTION_ID, raw_action_ids[i]);
        memset(e + ENTRY_DESCRIPTION, 0, 128);
        strcpy((char *)e + ENTRY_DESCRIPTION, raw_descriptions[i]);
    }
    memset(raw_actions, 0, sizeof raw_actions);
}

/* Fills the fields of abi_decl that the library may write. */
static void fill_decl_module(void) {
    int i;
    memset(decl_root() + ROOT_NUM_FIPS, FILLER, ROOT_FIP_START - ROOT_NUM_FIPS);
    for (i = 0; i < 3; ++i) {
        memset(decl_entry(i) + ENTRY_ID, FILLER, 4);
        memset(decl_entry(i) + ENTRY_ACTION_FIXED, FILLER, 4);
    }
}

typedef struct snapshot {
    unsigned char decl_root[ROOT_SIZE], decl_entries[3][ENTRY_SIZE];
    unsigned char raw_root[ROOT_SIZE], raw_entries[RAW_FIPS][ENTRY_SIZE];
} snapshot_t;

static void take(snapshot_t *s) {
    int i;
    memcpy(s->decl_root, decl_root(), ROOT_SIZE);
    memcpy(s->raw_root, abi_raw_root, ROOT_SIZE);
    for (i = 0; i < 3; ++i) {
        memcpy(s->decl_entries[i], decl_entry(i), ENTRY_SIZE);
    }
    memcpy(s->raw_entries, abi_raw_fips, sizeof abi_raw_fips);
}

static void print_changes(const snapshot_t *before, const snapshot_t *after) {
    int i;
    char label[32];
    print_written("abi_decl root", before->decl_root, after->decl_root, root_fields, COUNT(root_fields), ROOT_SIZE);
    for (i = 0; i < 3; ++i) {
        sprintf(label, "abi_decl entry %d", i);
        print_written(label, before->decl_entries[i], after->decl_entries[i], entry_fields, COUNT(entry_fields),
                      ENTRY_SIZE);
    }
    print_written("abi_raw root", before->raw_root, after->raw_root, root_fields, COUNT(root_fields), ROOT_SIZE);
    for (i = 0; i < RAW_FIPS; ++i) {
        sprintf(label, "abi_raw entry %d", i);
        print_written(label, before->raw_entries[i], after->raw_entries[i], entry_fields, COUNT(entry_fields),
                      ENTRY_SIZE);
    }
}

static void print_ids(const char *label, unsigned char *(*entry)(int), int n) {
    int i;
    printf("%s:", label);
    for (i = 0; i < n; ++i) {
        const unsigned char *e = entry(i);
        printf(" id=%d fixed=%d", (int)get_i32(e, ENTRY_ID), (int)get_i32(e, ENTRY_ACTION_FIXED));
    }
    printf("\n");
}

static unsigned char *raw_entry(int index) {
    return abi_raw_fips[index];
}

/* ---- scenarios ----------------------------------------------------------- */

/* What the macros produced, read at the table's offsets before any call. */
static void declared(int argc, char **argv) {
    size_t root_bytes = (size_t)((char *)__stop_dalk_fip_root - (char *)__start_dalk_fip_root);
    size_t fip_bytes = (size_t)((char *)__stop_dalk_olvet_fip_abi_decl - (char *)__start_dalk_olvet_fip_abi_decl);
    const unsigned char *root = decl_root();
    int i;
    (void)argc, (void)argv;
    CLIENT_CHECK(sizeof(fip_root_t) == ROOT_SIZE && sizeof(fip_entry_t) == ENTRY_SIZE &&
                 sizeof(fip_action_t) == ACTION_SIZE);
    CLIENT_CHECK(root_bytes % ROOT_SIZE == 0 && fip_bytes % ENTRY_SIZE == 0);
    printf("root section: %u records\n", (unsigned)(root_bytes / ROOT_SIZE));
    printf("abi_decl section: %u records\n", (unsigned)(fip_bytes / ENTRY_SIZE));
    CLIENT_CHECK(opaque_address(__start_dalk_fip_root) == root ||
                 opaque_address(__start_dalk_fip_root) + ROOT_SIZE == root);
    CLIENT_CHECK((unsigned char *)&fip_entry_abi_decl_bound == decl_entry(2));

    printf("abi_decl root: name=%s fip_start=%s fip_end=%s counts and callbacks zero=%s reserved zero=%s\n",
           (const char *)root,
           get_ptr(root, ROOT_FIP_START) == (void *)__start_dalk_olvet_fip_abi_decl ? "section start" : "other",
           get_ptr(root, ROOT_FIP_END) == (void *)__stop_dalk_olvet_fip_abi_decl ? "section end" : "other",
           all_zero(root, ROOT_NUM_FIPS, ROOT_FIP_START - ROOT_NUM_FIPS) ? "yes" : "no",
           all_zero(root, ROOT_RESERVED, ROOT_SIZE - ROOT_RESERVED) ? "yes" : "no");
    for (i = 0; i < 3; ++i) {
        const unsigned char *e = decl_entry(i);
        printf("abi_decl entry %d: action_id=%d desc=%s state zero=%s tail zero=%s\n", i,
               (int)get_i32(e, ENTRY_ACTION_ID), (const char *)e + ENTRY_DESCRIPTION,
               all_zero(e, ENTRY_ENABLED, 8) && all_zero(e, ENTRY_REPEAT, 4) ? "yes" : "no",
               all_zero(e, ENTRY_ACTION_FIXED, ENTRY_SIZE - ENTRY_ACTION_FIXED) ? "yes" : "no");
    }
}

/* fip_init: only num_fips, from the bounds at the table's offsets. */
static void count(int argc, char **argv) {
    static snapshot_t before, after;
    const unsigned char *n;
    (void)argc, (void)argv;
    lay_out_raw_module();
    fill_decl_module();
    take(&before);
    fip_init();
    take(&after);
    print_changes(&before, &after);
    printf("num_fips: abi_decl=%d abi_raw=%d\n", (int)get_i32(decl_root(), ROOT_NUM_FIPS),
           (int)get_i32(abi_raw_root, ROOT_NUM_FIPS));
    n = abi_raw_root + ROOT_NUM_FIPS;
    printf("abi_raw num_fips bytes: %02x %02x %02x %02x\n", n[0], n[1], n[2], n[3]);
}

/* fip_module_init: the callbacks, table and counts into the root record, ids
 * and action_fixed into the FIP records, from the action ids it reads. */
static void init(int argc, char **argv) {
    static snapshot_t before, after;
    const unsigned char *r = abi_raw_root;
    const unsigned char *d = decl_root();
    (void)argc, (void)argv;
    lay_out_raw_module();
    fill_decl_module();
    take(&before);
    printf("init abi_raw: %d\n", (int)fip_module_init("abi_raw", 2, usr_input, comparator,
                                                       (fip_action_t *)(void *)raw_actions));
    take(&after);
    print_changes(&before, &after);
    printf("abi_raw root: num_fips=%d num_actions=%d actions=%s usr_input_handler=%s comparator=%s\n",
           (int)get_i32(r, ROOT_NUM_FIPS), (int)get_i32(r, ROOT_NUM_ACTIONS),
           get_ptr(r, ROOT_ACTIONS) == (void *)raw_actions ? "table" : "other",
           holds_handler(r, ROOT_UIH, usr_input) ? "usr_input" : "other",
           holds_function(r, ROOT_COMPARATOR, comparator) ? "comparator" : "other");
    print_ids("abi_raw", raw_entry, RAW_FIPS);

    fill_decl_module();
    take(&before);
    printf("init abi_decl: %d\n", (int)fip_module_init("abi_decl", 1, NULL, comparator,
                                                        (fip_action_t *)(void *)raw_actions[1]));
    take(&after);
    print_changes(&before, &after);
    printf("abi_decl root: num_fips=%d num_actions=%d actions=%s usr_input_handler=%s comparator=%s\n",
           (int)get_i32(d, ROOT_NUM_FIPS), (int)get_i32(d, ROOT_NUM_ACTIONS),
           get_ptr(d, ROOT_ACTIONS) == (void *)raw_actions[1] ? "second row" : "other",
           get_ptr(d, ROOT_UIH) == NULL ? "null" : "other",
           holds_function(d, ROOT_COMPARATOR, comparator) ? "comparator" : "other");
    print_ids("abi_decl", decl_entry, 3);
}

static void put_action(int row, int32_t id, const char *name) {
    put_i32(raw_actions[row], ACTION_ID, id);
    strcpy((char *)raw_actions[row] + ACTION_NAME, name);
}

static void put_state(int index, int32_t enabled, int32_t action_id, int32_t repeat_count) {
    put_i32(abi_raw_fips[index], ENTRY_ENABLED, enabled);
    put_i32(abi_raw_fips[index], ENTRY_ACTION_ID, action_id);
    put_i32(abi_raw_fips[index], ENTRY_REPEAT, repeat_count);
}

/* The reports read action rows, FIP state and module names at the table's
 * offsets; the module list walks the root section at the table's stride. */
static void report(int argc, char **argv) {
    char *text = NULL;
    int32_t capacity;
    (void)argc, (void)argv;
    lay_out_raw_module();
    put_action(0, 4, "raw short read");
    put_action(1, 9, "raw error");
    CLIENT_CHECK(fip_module_init("abi_raw", 2, usr_input, comparator, (fip_action_t *)(void *)raw_actions) == 0);
    put_state(0, 0, 0, 0);
    put_state(1, 1, 4, 7);
    put_state(2, 0, 9, -2);
    capacity = fip_show("abi_raw", &text);
    CLIENT_CHECK(text != NULL);
    printf("capacity: %d\n%s", (int)capacity, text);
    free(text);
    text = NULL;
    fip_show_modules(&text);
    CLIENT_CHECK(text != NULL);
    printf("%s", text);
    free(text);
}

static void *blob;

static void print_args(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4) {
    printf(" args=%08lx %08lx %08lx %08lx", (unsigned long)a1, (unsigned long)a2, (unsigned long)a3,
           (unsigned long)a4);
}

static int32_t telling_comparator(int32_t id, const char *module, uintptr_t a1, uintptr_t a2, uintptr_t a3,
                                  uintptr_t a4, void *data) {
    printf("comparator: id=%d module=%s", (int)id, module);
    print_args(a1, a2, a3, a4);
    printf(" data=%s\n", data == blob ? "blob" : "other");
    return 0;
}

static int32_t telling_handler(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    printf("handler: id=%d", (int)id);
    print_args(a1, a2, a3, a4);
    printf(" data=%s\n", data == blob ? "blob" : "other");
    return 1;
}

static void print_entry_changes(const char *label, const snapshot_t *before, const snapshot_t *after) {
    int i;
    char line[48];
    for (i = 0; i < RAW_FIPS; ++i) {
        sprintf(line, "%s: entry %d", label, i);
        print_written(line, before->raw_entries[i], after->raw_entries[i], entry_fields, COUNT(entry_fields),
                      ENTRY_SIZE);
    }
}

static void print_state(int index) {
    const unsigned char *e = abi_raw_fips[index];
    void *data = get_ptr(e, ENTRY_USER_DATA);
    printf("entry %d: enabled=%d action_id=%d repeat=%d user_data=%s\n", index, (int)get_i32(e, ENTRY_ENABLED),
           (int)get_i32(e, ENTRY_ACTION_ID), (int)get_i32(e, ENTRY_REPEAT),
           data == NULL ? "null" : data == blob ? "blob" : "other");
}

/* Arming writes enabled, action_id, repeat_count and user_data; evaluation
 * finds the handler at its offset in an action row, hands the callbacks the
 * id and user data read at their offsets, and counts repeat_count down. */
static void fire(int argc, char **argv) {
    static snapshot_t before, after;
    int i, round;
    fip_comparator_fn cmp = telling_comparator;
    fip_action_fn fn = telling_handler;
    (void)argc, (void)argv;
    lay_out_raw_module();
    for (i = 0; i < RAW_FIPS; ++i) {
        put_state(i, 0, raw_action_ids[i], 0);
        put_ptr(abi_raw_fips[i], ENTRY_USER_DATA, NULL);
    }
    put_action(0, 9, "raw error");
    put_action(1, 4, "raw short read");
    memcpy(raw_actions[1] + ACTION_HANDLER, &fn, sizeof fn);
    CLIENT_CHECK(fip_module_init("abi_raw", 2, usr_input, cmp, (fip_action_t *)(void *)raw_actions) == 0);
    blob = mtrack_alloc(8);

    take(&before);
    fip_enable("abi_raw", 2, 2, 4, blob);
    take(&after);
    print_entry_changes("enable", &before, &after);
    print_state(1);
    for (round = 1; round <= 3; ++round) {
        take(&before);
        printf("check %d: %d\n", round,
               (int)fip_check_and_process_impl("abi_raw", 2, 0xA1B2C3D4u, 0x01020304u, 0xFFFFFFFFu, 0));
        take(&after);
        print_entry_changes("check", &before, &after);
    }
    print_state(1);
    take(&before);
    fip_disable("abi_raw", 2);
    take(&after);
    print_entry_changes("disable", &before, &after);
    print_state(1);
    printf("blob live: %s\n", mtrack_is_live(blob) ? "yes" : "no");
}

static const client_scenario_t scenarios[] = {
    {"declared", declared},
    {"count", count},
    {"init", init},
    {"report", report},
    {"fire", fire},
};

CLIENT_MAIN(scenarios)
