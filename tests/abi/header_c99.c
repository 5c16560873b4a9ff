/* SPDX-License-Identifier: MIT */
/* The public header as a strict C99 client sees it. */
#include "murn.h"

FIP_MODULE(header_c);
FIP_DECLARE(header_c, point, "a point");
FIP_DECLARE_ACTION(header_c, fixed_point, 4, "a point with a fixed action");
