# SPDX-License-Identifier: MIT
# murn has one version, project(VERSION) in the top CMakeLists.txt. Two files
# that are read without CMake carry copies: the public header's
# MURN_VERSION_MAJOR/MINOR/PATCH and the man page's .TH line. Configuring
# fails when either copy differs, naming both versions.
#
# Also a script, so that a test can show that a mismatch is caught:
#   cmake -DVERSION=X.Y.Z -DHEADER=murn.h -DMANPAGE=murnctl.1 -P MurnVersion.cmake

function(murn_check_version version header manpage)
    set(mismatches "")

    file(READ ${header} text)
    set(parts "")
    foreach(part IN ITEMS MAJOR MINOR PATCH)
        if(NOT text MATCHES "\n#define MURN_VERSION_${part} +([0-9]+)")
            message(FATAL_ERROR "${header} defines no MURN_VERSION_${part}")
        endif()
        list(APPEND parts ${CMAKE_MATCH_1})
    endforeach()
    list(JOIN parts . header_version)
    if(NOT header_version STREQUAL version)
        string(APPEND mismatches "\n  ${header} says ${header_version} (MURN_VERSION_MAJOR/MINOR/PATCH)")
    endif()

    file(STRINGS ${manpage} title REGEX "^\\.TH ")
    if(NOT title MATCHES "\"murn ([^\"]*)\"")
        message(FATAL_ERROR "${manpage}'s .TH line names no \"murn VERSION\"")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL version)
        string(APPEND mismatches "\n  ${manpage} says ${CMAKE_MATCH_1} (its .TH line)")
    endif()

    if(mismatches)
        message(FATAL_ERROR "murn's version is ${version} (project() in CMakeLists.txt), but${mismatches}\n"
            "Make every copy say ${version}.")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    murn_check_version("${VERSION}" "${HEADER}" "${MANPAGE}")
endif()
