# SPDX-License-Identifier: MIT
# Strict warnings on the project's own code. -Werror only on request
# (MURN_WERROR: the developer presets and CI): a newer compiler's new warning
# must never break a user's or a packager's build.
option(MURN_WERROR "Treat warnings in murn's own code as errors" OFF)
add_library(murn_warnings INTERFACE)
target_compile_options(murn_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wformat=2 -Wundef -Wcast-align
    $<$<BOOL:${MURN_WERROR}>:-Werror>
    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor>
    $<$<COMPILE_LANGUAGE:C>:-Wstrict-prototypes>)
