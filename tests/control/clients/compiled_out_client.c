/* SPDX-License-Identifier: MIT */
/* Injection points whose arguments are used nowhere else, as clients write
 * them. Built as C and as C++ (the same file), armed and with
 * MURN_DISABLE_FIPS, under a strict client's warnings: compiled out, every
 * point is the constant 0 of the armed form's type, and its arguments count
 * as used but are never evaluated, even with the FIP armed. */
#include <inttypes.h>
#include <stdio.h>
#ifdef __cplusplus
#include <type_traits>
#endif

#include "murn.h"

FIP_MODULE(gone);
FIP_DECLARE(gone, point, "compiled out");

static int evaluated;

/* Compiled out, only unevaluated operands name it, which clang reports. */
static __attribute__((unused)) uintptr_t touch(void) {
    ++evaluated;
    return 0;
}

static int32_t fire(int32_t id, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, void *data) {
    (void)id, (void)a1, (void)a2, (void)a3, (void)a4, (void)data;
    return 1;
}

static fip_action_t actions[] = {{1, "fire", fire}};

/* Parameters of several types, used only by the points. */
static int32_t by_parameters(int number, const char *text, unsigned char byte, void *pointer, int32_t id) {
    return FIP_CHECK(gone, point, number, text, byte, pointer) + FIP_CHECK_ID(gone, id, number, text, byte, pointer);
}

/* Locals set and then used only by the points. */
static int32_t by_locals(void) {
    const int number = 7;
    const char *text = "text";
    long wide = 1;
    int32_t id = 2;
    return FIP_CHECK(gone, point, number, text, wide, 0) + FIP_CHECK_ID(gone, id, wide, 0, 0, 0);
}

#if defined(MURN_DISABLE_FIPS)
/* A constant wherever the language asks for one, arguments and all. */
enum { compiled_out_point = FIP_CHECK(gone, point, touch(), 1, 2, 3) + FIP_CHECK_ID(gone, 2, touch(), 1, 2, 3) };
#endif

#ifdef __cplusplus
/* Either way the point is a value of one type, so code around it compiles
 * alike with and without MURN_DISABLE_FIPS. */
static_assert(std::is_same<decltype(FIP_CHECK(gone, point, 0, 0, 0, 0)), int32_t>::value, "FIP_CHECK's type");
static_assert(std::is_same<decltype(FIP_CHECK_ID(gone, 2, 0, 0, 0, 0)), int32_t>::value, "FIP_CHECK_ID's type");
#endif

int main(void) {
    int32_t inline_result, id_result;
    fip_module_init("gone", 1, NULL, NULL, actions);
    fip_enable("gone", 2, 0, 1, NULL);
    inline_result = FIP_CHECK(gone, point, touch(), touch(), touch(), touch());
    id_result = FIP_CHECK_ID(gone, 2, touch(), touch(), touch(), touch());
    printf("armed=%" PRId32 " inline=%" PRId32 " by-id=%" PRId32 " evaluated=%d direct=%" PRId32
           " parameters=%" PRId32 " locals=%" PRId32 "\n",
           fip_entry_gone_point.enabled, inline_result, id_result, evaluated,
           fip_check_and_process_impl("gone", 2, 0, 0, 0, 0), by_parameters(1, "a", 'b', &evaluated, 2),
           by_locals());
    return 0;
}
