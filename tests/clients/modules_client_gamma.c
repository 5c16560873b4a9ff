/* SPDX-License-Identifier: MIT */
/* A module declared in a translation unit of its own. */
#include "modules_client.h"

FIP_MODULE(gamma);
FIP_DECLARE_ACTION(gamma, first, 3, "gamma's first point");
FIP_DECLARE(gamma, second, "gamma's second point");
