/* SPDX-License-Identifier: MIT */
/* The models' random numbers: a linear congruential generator whose sequence
 * a scenario fixes by seeding rng, so that its golden output stays the same. */
#ifndef MURN_TEST_MODEL_RANDOM_H
#define MURN_TEST_MODEL_RANDOM_H

#include <stdint.h>

static uint32_t rng;

static uint32_t next_random(uint32_t bound) {
    rng = rng * 1103515245u + 12345u;
    return (rng >> 16) % bound;
}

static int32_t pick(const int32_t *values, uint32_t count) {
    return values[next_random(count)];
}

#endif
