// SPDX-License-Identifier: MIT
// The public header as a C++ client sees it.
#include "murn.h"

FIP_MODULE(header_cxx);
FIP_DECLARE(header_cxx, point, "a point");
FIP_DECLARE_ACTION(header_cxx, fixed_point, 4, "a point with a fixed action");
