/* SPDX-License-Identifier: MIT */
/* The allocator stand-in's bookkeeping at sizes that make its table grow and
 * fill with released slots: every live block is known, every released or
 * foreign pointer is counted as a bad release and left alone. */
#include "client.h"
#include "mtrack.h"

#define MANY 5000

static void *blocks[MANY];

/* Many live blocks at once, half released, each released one released again. */
static void many(int argc, char **argv) {
    int i, live_ok = 1, released_ok = 1;
    static char foreign;
    (void)argc, (void)argv;
    for (i = 0; i < MANY; ++i) {
        blocks[i] = mtrack_alloc((size_t)(i % 48));
        CLIENT_CHECK(blocks[i] != NULL);
        CLIENT_CHECK(((unsigned char *)blocks[i])[0] == 0);
    }
    printf("allocated: live=%u\n", (unsigned)mtrack_live_blocks());
    for (i = 0; i < MANY; i += 2) {
        mtrack_free(blocks[i]);
    }
    for (i = 0; i < MANY; i += 2) {
        mtrack_free(blocks[i]);
    }
    mtrack_free(&foreign);
    mtrack_free(NULL);
    for (i = 0; i < MANY; ++i) {
        if (i % 2 == 0) {
            released_ok = released_ok && !mtrack_is_live(blocks[i]);
        } else {
            live_ok = live_ok && mtrack_is_live(blocks[i]);
        }
    }
    printf("half released twice: live=%u bad=%u live known=%s released known=%s foreign live=%d\n",
           (unsigned)mtrack_live_blocks(), (unsigned)mtrack_bad_frees(), live_ok ? "yes" : "no",
           released_ok ? "yes" : "no", mtrack_is_live(&foreign));
    for (i = 1; i < MANY; i += 2) {
        mtrack_free(blocks[i]);
    }
    printf("all released: live=%u bad=%u allocs=%u frees=%u\n", (unsigned)mtrack_live_blocks(),
           (unsigned)mtrack_bad_frees(), (unsigned)mtrack_total_allocs(), (unsigned)mtrack_total_frees());
}

/* A few live blocks over many allocations: released slots pile up and are
 * cleared, and lookups still end. */
static void churn(int argc, char **argv) {
    int round, i;
    void *kept[8];
    (void)argc, (void)argv;
    for (i = 0; i < 8; ++i) {
        kept[i] = mtrack_alloc(8);
    }
    for (round = 0; round < 100000; ++round) {
        void *b = mtrack_alloc(16);
        CLIENT_CHECK(b != NULL && mtrack_is_live(b));
        mtrack_free(b);
        CLIENT_CHECK(!mtrack_is_live(b));
    }
    for (i = 0; i < 8; ++i) {
        CLIENT_CHECK(mtrack_is_live(kept[i]));
        mtrack_free(kept[i]);
    }
    printf("churn: live=%u bad=%u allocs=%u frees=%u\n", (unsigned)mtrack_live_blocks(),
           (unsigned)mtrack_bad_frees(), (unsigned)mtrack_total_allocs(), (unsigned)mtrack_total_frees());
}

static const client_scenario_t scenarios[] = {{"many", many}, {"churn", churn}};
CLIENT_MAIN(scenarios)
