# Warnings are errors in the project's own code.
add_library(murn_warnings INTERFACE)
target_compile_options(murn_warnings INTERFACE
    -Wall -Wextra -Werror -Wshadow -Wformat=2 -Wundef -Wcast-align
    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor>
    $<$<COMPILE_LANGUAGE:C>:-Wstrict-prototypes>)
