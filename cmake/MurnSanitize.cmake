# SPDX-License-Identifier: MIT
# MURN_SANITIZE applies to every target of the build, clients included, so a
# report from any image of a test fails it.
if(MURN_SANITIZE)
    add_compile_options(-fsanitize=${MURN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${MURN_SANITIZE})
endif()
