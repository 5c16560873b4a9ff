/* SPDX-License-Identifier: MIT */
/* The library's module lookup against this client's own plain walk over
 * __start_dalk_fip_root..__stop_dalk_fip_root: the first record in section
 * order whose name equals the given name over at most 64 characters.
 *
 * Which record the library found is seen from outside: fip_module_init with
 * a marker row count writes the marker into the found record only, fip_show
 * reports a capacity that holds the marker, and fip_enable arms a FIP of the
 * found record only.
 *
 * The root section holds, in this order: modules with FIP records (one of
 * them, "twin", declared twice with other bounds), names of every length
 * from 1 to 16 and a few longer ones, a 63-character name, a name filling
 * all 64 bytes, an empty name, a name with bytes after its NUL, a block of
 * names m00..m99, and the block again (duplicates, never found). Built with
 * MURN_TEST_MANY_ROOTS the section ends in 3000 more records; with
 * MURN_TEST_HUGE_ROOTS=N, in N records named at start-up, h0, h1, ... with
 * the count wrapping at 99991 (the last ones repeat names, never found). */
#include <stdint.h>

#include "client.h"

#define LOOKUP_CAT_(a, b) a##b
#define LOOKUP_CAT(a, b) LOOKUP_CAT_(a, b)
#define NAMED_ROOT(symbol, name) \
    MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t symbol = {name, 0, 0, NULL, NULL, NULL, NULL, NULL, 0}
/* One a line. */
#define ROOT(name) NAMED_ROOT(LOOKUP_CAT(raw_root_, __LINE__), name)
/* Ten records named p0..p9. */
#define BLOCK1(tag, p) NAMED_ROOT(tag##p##0, #p "0"); NAMED_ROOT(tag##p##1, #p "1"); \
    NAMED_ROOT(tag##p##2, #p "2"); NAMED_ROOT(tag##p##3, #p "3"); NAMED_ROOT(tag##p##4, #p "4"); \
    NAMED_ROOT(tag##p##5, #p "5"); NAMED_ROOT(tag##p##6, #p "6"); NAMED_ROOT(tag##p##7, #p "7"); \
    NAMED_ROOT(tag##p##8, #p "8"); NAMED_ROOT(tag##p##9, #p "9")

FIP_MODULE(twin);
FIP_DECLARE(twin, first, "twin's first point");
FIP_DECLARE(twin, second, "twin's second point");

FIP_MODULE(solo);
FIP_DECLARE(solo, only, "solo's point");

/* The same name again, over twin's second record alone. */
MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t twin_again = {
    "twin", 0, 0, NULL, NULL, NULL, &fip_entry_twin_second, &fip_entry_twin_second + 1, 0};

ROOT("a");
ROOT("ab");
ROOT("abc");
ROOT("abcd");
ROOT("abcde");
ROOT("abcdef");
ROOT("abcdefg");
ROOT("abcdefgh");
ROOT("abcdefghi");
ROOT("abcdefghij");
ROOT("abcdefghijk");
ROOT("abcdefghijkl");
ROOT("abcdefghijklm");
ROOT("abcdefghijklmn");
ROOT("abcdefghijklmno");
ROOT("abcdefghijklmnop");
ROOT("abcdefghijklmnopqrstuvwxyzABCDE");
ROOT("abcdefghijklmnopqrstuvwxyzABCDEF");
ROOT("abcdefghijklmnopqrstuvwxyzABCDEFG");
ROOT("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU");
ROOT("same_prefix_0_same_suffix");
ROOT("same_prefix_1_same_suffix");
ROOT("ab_a");
ROOT("a_ab");
ROOT("L63_aaaaaaaaaabbbbbbbbbbccccccccccddddddddddeeeeeeeeeefffffffff");
/* Bounds over solo's records: the count that follows the full name field is
 * nonzero, so no byte past the field can pass for the name's end. */
MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t full_name = {
    "F64_aaaaaaaaaabbbbbbbbbbccccccccccddddddddddeeeeeeeeeeffffffffff", 0, 0, NULL, NULL, NULL, &__dummy_entry_solo, &fip_entry_solo_only + 1, 0};
ROOT("");
ROOT("tail\0after the NUL");
ROOT("");
ROOT("ab");

#define BLOCK_M(tag) BLOCK1(tag, m0); BLOCK1(tag, m1); BLOCK1(tag, m2); BLOCK1(tag, m3); \
    BLOCK1(tag, m4); BLOCK1(tag, m5); BLOCK1(tag, m6); BLOCK1(tag, m7); BLOCK1(tag, m8); BLOCK1(tag, m9)
BLOCK_M(first_);
BLOCK_M(again_);

#if defined(MURN_TEST_MANY_ROOTS)
#define FILL2(p) BLOCK1(fill_, p##0); BLOCK1(fill_, p##1); BLOCK1(fill_, p##2); BLOCK1(fill_, p##3); \
    BLOCK1(fill_, p##4); BLOCK1(fill_, p##5); BLOCK1(fill_, p##6); BLOCK1(fill_, p##7); BLOCK1(fill_, p##8); \
    BLOCK1(fill_, p##9)
#define FILL3(p) FILL2(p##0); FILL2(p##1); FILL2(p##2); FILL2(p##3); FILL2(p##4); FILL2(p##5); \
    FILL2(p##6); FILL2(p##7); FILL2(p##8); FILL2(p##9)
FILL3(f0);
FILL3(f1);
FILL3(f2);
#endif

#if defined(MURN_TEST_HUGE_ROOTS)
MURN_SECTION_RECORD_("dalk_fip_root") fip_root_t huge_roots[MURN_TEST_HUGE_ROOTS];

/* Before main, so before the first lookup builds the library's index. */
__attribute__((constructor)) static void name_huge_roots(void) {
    long i;
    for (i = 0; i < MURN_TEST_HUGE_ROOTS; ++i) {
        snprintf(huge_roots[i].name, sizeof huge_roots[i].name, "h%ld", i % 99991);
    }
}
#endif

#define NAME_FIELD 64

static long record_count(void) {
    return (long)(__stop_dalk_fip_root - __start_dalk_fip_root);
}

/* The plain walk: index of the first match, or -1. */
static long own_walk(const char *name) {
    long i;
    if (name == NULL) {
        return -1;
    }
    for (i = 0; i < record_count(); ++i) {
        if (strncmp(__start_dalk_fip_root[i].name, name, NAME_FIELD) == 0) {
            return i;
        }
    }
    return -1;
}

static int32_t next_marker = 1000;

/* The record carrying the marker, or -1; exits when two carry it. */
static long marked_record(int32_t marker) {
    long i;
    long found = -1;
    for (i = 0; i < record_count(); ++i) {
        if (__start_dalk_fip_root[i].num_actions == marker) {
            CLIENT_CHECK(found < 0);
            found = i;
        }
    }
    return found;
}

/* Every operation that names a module must find the record the walk finds. */
static int lookups_agree(const char *name, long *found) {
    const long expected = own_walk(name);
    const int32_t marker = next_marker++;
    const int32_t init = fip_module_init(name, marker, NULL, NULL, NULL);
    char *report = NULL;
    const int32_t capacity = fip_show(name, &report);
    int agree;
    *found = marked_record(marker);
    agree = *found == expected && init == (expected < 0 ? 1 : 0);
    if (expected >= 0) {
        const fip_root_t *root = &__start_dalk_fip_root[expected];
        agree = agree && capacity == marker * 93 + root->num_fips * 240 + 326 && report != NULL;
    } else {
        agree = agree && capacity == 0 && report == NULL;
    }
    free(report);
    return agree;
}

/* Given names built at run time live here, for the whole scenario. */
static char given_pool[10][700];
static int given_used;

static char *keep(const char *text) {
    char *s;
    CLIENT_CHECK(given_used < 10 && strlen(text) < sizeof given_pool[0]);
    s = given_pool[given_used++];
    strcpy(s, text);
    return s;
}

/* length characters: prefix, then fill repeated. */
static char *long_name(const char *prefix, const char *fill, size_t length) {
    char *s;
    size_t i;
    CLIENT_CHECK(given_used < 10 && length < sizeof given_pool[0]);
    s = given_pool[given_used++];
    for (i = 0; i < length; ++i) {
        s[i] = i < strlen(prefix) ? prefix[i] : fill[i % strlen(fill)];
    }
    s[length] = '\0';
    return s;
}

static const char *const l63 = "L63_aaaaaaaaaabbbbbbbbbbccccccccccddddddddddeeeeeeeeeefffffffff";
static const char *const f64 = "F64_aaaaaaaaaabbbbbbbbbbccccccccccddddddddddeeeeeeeeeeffffffffffg";

/* Given names of every kind, each with the record the library found. */
static void crafted(int argc, char **argv) {
    char buf[700];
    const char *names[40];
    const char *labels[40];
    int n = 0;
    int i;
    (void)argc, (void)argv;
    CLIENT_CHECK(strlen(l63) == 63 && strlen(f64) == 65);

#define GIVEN(label, name) (labels[n] = (label), names[n++] = (name))
    GIVEN("NULL", NULL);
    GIVEN("empty", "");
    GIVEN("twin", "twin");
    GIVEN("solo", "solo");
    GIVEN("ab", "ab");
    GIVEN("tail", "tail");
    GIVEN("tailx", "tailx");
    GIVEN("m57", "m57");
    GIVEN("m5", "m5");
    GIVEN("m570", "m570");
    GIVEN("M57", "M57");
    GIVEN("same_prefix_1", "same_prefix_1_same_suffix");
    GIVEN("same_prefix_2", "same_prefix_2_same_suffix");
    GIVEN("31 chars", "abcdefghijklmnopqrstuvwxyzABCDE");
    GIVEN("32 chars", "abcdefghijklmnopqrstuvwxyzABCDEF");
    GIVEN("33 chars", "abcdefghijklmnopqrstuvwxyzABCDEFG");
    GIVEN("47 chars", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU");
    GIVEN("63 chars", l63);
    snprintf(buf, sizeof buf, "%.62s", l63);
    GIVEN("63 chars less its last", keep(buf));
    snprintf(buf, sizeof buf, "%sz", l63);
    GIVEN("63 chars and one more", keep(buf));
    GIVEN("63 chars and 537 more", long_name(l63, "z", 600));
    snprintf(buf, sizeof buf, "%.64s", f64);
    GIVEN("64 chars filling the field", keep(buf));
    snprintf(buf, sizeof buf, "%.63s", f64);
    GIVEN("the full field less its last", keep(buf));
    GIVEN("the full field and one more", f64);
    GIVEN("the full field and 536 more", long_name(f64, "q", 600));
    snprintf(buf, sizeof buf, "%.63sX", f64);
    GIVEN("the full field, last changed", keep(buf));
    GIVEN("nonexistent", "nonexistent");
#undef GIVEN

    for (i = 0; i < n; ++i) {
        long found;
        const int agree = lookups_agree(names[i], &found);
        if (found < 0) {
            printf("%s: none%s\n", labels[i], agree ? "" : " MISMATCH");
        } else {
            printf("%s: record %ld%s\n", labels[i], found, agree ? "" : " MISMATCH");
        }
    }
}

/* Arming by name reaches the first record of a duplicated name only. */
static void twins(int argc, char **argv) {
    char *report = NULL;
    (void)argc, (void)argv;
    printf("init twin: %d\n", (int)fip_module_init("twin", 0, NULL, NULL, NULL));
    printf("twin: num_fips=%d, second record: num_fips=%d\n", (int)fip_root_twin.num_fips,
           (int)twin_again.num_fips);
    fip_enable("twin", 3, 0, 1, NULL);
    fip_enable("twin", 1, 0, 1, NULL);
    printf("ids: %d %d %d, armed: %d %d %d\n", (int)__dummy_entry_twin.id, (int)fip_entry_twin_first.id,
           (int)fip_entry_twin_second.id, (int)__dummy_entry_twin.enabled, (int)fip_entry_twin_first.enabled,
           (int)fip_entry_twin_second.enabled);
    printf("fip_show twin: %d\n", (int)fip_show("twin", &report));
    free(report);
    fip_disable("twin", 3);
    fip_disable("twin", 1);
}

typedef struct tally {
    long checked, mismatches, found_names;
} tally_t;

/* Record i's own name and its near misses, checked against the walk. */
static void check_record(long i, tally_t *t) {
    char name[NAME_FIELD + 2];
    char variant[NAME_FIELD + 3];
    size_t len;
    long found;
    int v;
    memcpy(name, __start_dalk_fip_root[i].name, NAME_FIELD);
    name[NAME_FIELD] = '\0';
    len = strlen(name);
    for (v = 0; v < 4; ++v) {
        strcpy(variant, name);
        if (v == 1) {
            strcat(variant, "x");
        } else if (v == 2 && len > 0) {
            variant[len - 1] = '\0';
        } else if (v == 3 && len > 0) {
            variant[len - 1] = (char)(variant[len - 1] == '#' ? '%' : '#');
        }
        if (!lookups_agree(variant, &found)) {
            ++t->mismatches;
            printf("mismatch: record %ld variant %d\n", i, v);
        }
        t->found_names += found >= 0;
        ++t->checked;
    }
}

/* Every record, or with a STRIDE argument every STRIDE-th record and the
 * last one (the walk that checks each lookup is as long as the section). */
static void bulk(int argc, char **argv) {
    tally_t t = {0, 0, 0};
    const long stride = argc > 0 ? atol(argv[0]) : 1;
    const long n = record_count();
    long i;
    CLIENT_CHECK(stride >= 1 && n > 0);
    fip_module_init("solo", 0, NULL, NULL, NULL);
    libmurn_terminate(); /* thousands of misses: nothing to keep of them */
    for (i = 0; i < n; i += stride) {
        check_record(i, &t);
    }
    if ((n - 1) % stride != 0) {
        check_record(n - 1, &t);
    }
    printf("records=%ld lookups=%ld found=%ld mismatches=%ld\n", n, t.checked, t.found_names, t.mismatches);
}

static const client_scenario_t scenarios[] = {
    {"crafted", crafted},
    {"twins", twins},
    {"bulk", bulk},
};

CLIENT_MAIN(scenarios)
