# SPDX-License-Identifier: MIT
# Debian packages, one per install component (cpack -G DEB):
#   libmurn0     runtime      the shared libraries
#   libmurn-dev  development  headers, .so links, CMake package, .pc files, the guide's pages
#   murn-tools   tools        murnctl, murn-run (and libmurn_run.so, libmurn_libc.so), murn-sweep, their man pages
# for the architecture of the toolchain, libraries in its multiarch directory.
# libmurn0 holds all of murn's sonames, as they are released together; it is
# named after libmurn.so.0.
# Each package holds the copyright file and changelog.Debian.gz in
# /usr/share/doc/<package>, and lintian overrides for what it ships on purpose.
# What needs dpkg (the architecture, dpkg-shlibdeps) runs when cpack does, in
# MurnDebianCPack.cmake; configuring needs no Debian tools.

set(MURN_DEB_MAINTAINER "murn packager <packager@murn.invalid>" CACHE STRING
    "Maintainer of the Debian packages, as 'Name <address>' (the default names no one: .invalid never delivers)")

set(murn_deb_dir ${PROJECT_SOURCE_DIR}/cmake/debian)
set(murn_deb_out ${CMAKE_CURRENT_BINARY_DIR}/debian)
set(murn_deb_runtime libmurn${PROJECT_VERSION_MAJOR})
set(murn_deb_development libmurn-dev)
set(murn_deb_packages runtime ${murn_deb_runtime} development ${murn_deb_development} tools murn-tools)

# The Debian version is the changelog's newest entry, as dpkg takes it.
file(STRINGS ${murn_deb_dir}/changelog.in murn_deb_top LIMIT_COUNT 1)
if(NOT murn_deb_top MATCHES "^murn \\(([^)-]+)-([^)]+)\\)")
    message(FATAL_ERROR "cmake/debian/changelog.in: the first line is not 'murn (VERSION-REVISION) ...'")
endif()
set(murn_deb_upstream ${CMAKE_MATCH_1})
set(murn_deb_revision ${CMAKE_MATCH_2})

# The copyright file carries LICENSE's notice and text, in the format's layout.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE murn_license)
if(NOT murn_license MATCHES "(Copyright \\(c\\) [^\n]+)\n+(.*[^\n])\n*$")
    message(FATAL_ERROR "LICENSE: no 'Copyright (c) ...' line followed by the licence text")
endif()
set(MURN_DEB_COPYRIGHT "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" murn_license_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " MURN_DEB_LICENSE_TEXT " ${murn_license_text}")
configure_file(${murn_deb_dir}/copyright.in ${murn_deb_out}/copyright @ONLY)
configure_file(${murn_deb_dir}/changelog.in ${murn_deb_out}/changelog.Debian @ONLY)
murn_gzip(${murn_deb_out}/changelog.Debian murn_deb_changelog)

# Control files of libmurn0: its libraries' shlibs entries, which
# dpkg-shlibdeps also reads for libraries that need one another, and the
# ldconfig trigger that keeps the loader's cache current.
set(murn_deb_shlibs "")
foreach(lib IN ITEMS murn murn_ctl mtrack)
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
        string(APPEND murn_deb_shlibs
            "lib$<TARGET_FILE_BASE_NAME:${lib}> ${PROJECT_VERSION_MAJOR} ${murn_deb_runtime} (>= ${PROJECT_VERSION})\n")
    endif()
endforeach()
file(GENERATE OUTPUT ${murn_deb_out}/shlibs CONTENT "${murn_deb_shlibs}")
file(WRITE ${murn_deb_out}/triggers "activate-noawait ldconfig\n")

# The binaries of each package, for dpkg-shlibdeps at packaging time.
set(murn_deb_runtime_binaries $<TARGET_FILE:murn> $<TARGET_FILE:murn_ctl>)
if(MURN_MTRACK STREQUAL "bundled")
    list(APPEND murn_deb_runtime_binaries $<TARGET_FILE:mtrack>)
endif()
file(GENERATE OUTPUT ${murn_deb_out}/binaries.cmake CONTENT
"set(murn_deb_binaries_RUNTIME \"${murn_deb_runtime_binaries}\")
set(murn_deb_binaries_TOOLS \"$<TARGET_FILE:murnctl>;$<TARGET_FILE:murn-run>;$<TARGET_FILE:murn_run_preload>;$<TARGET_FILE:murn_libc_preload>;$<TARGET_FILE:murn-sweep>\")
")

while(murn_deb_packages)
    list(POP_FRONT murn_deb_packages component package)
    string(TOUPPER ${component} COMPONENT)
    set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
    set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
    # Installed for the packages only: a plain install keeps its own layout.
    install(FILES ${murn_deb_out}/copyright DESTINATION ${doc} COMPONENT ${component} EXCLUDE_FROM_ALL)
    install(FILES ${murn_deb_changelog} DESTINATION ${doc} COMPONENT ${component} EXCLUDE_FROM_ALL)
    # Lintian overrides: those of every package, then the package's own.
    set(overrides ${murn_deb_dir}/lintian-overrides)
    if(EXISTS ${murn_deb_dir}/${component}.lintian-overrides)
        list(APPEND overrides ${murn_deb_dir}/${component}.lintian-overrides)
    endif()
    set(text "")
    foreach(file IN LISTS overrides)
        file(READ ${file} part)
        string(APPEND text "${part}")
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${overrides})
    file(CONFIGURE OUTPUT ${murn_deb_out}/${package}.lintian-overrides CONTENT "${text}" @ONLY)
    install(FILES ${murn_deb_out}/${package}.lintian-overrides RENAME ${package}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component} EXCLUDE_FROM_ALL)
endwhile()
install(FILES ${MURN_GUIDE_PAGES} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${murn_deb_development}
    COMPONENT development EXCLUDE_FROM_ALL)

if(MURN_MTRACK STREQUAL "bundled")
    set(murn_deb_mtrack_text
        "\nIt also holds libmurn_mtrack.so.0, murn's stand-in for the platform's
tracked-memory allocator (mtrack_alloc, mtrack_free), under a name of its own.")
else()
    get_filename_component(murn_mtrack_name "${MURN_MTRACK_LIBRARY}" NAME)
    set(murn_deb_mtrack_text
        "\nThey use the platform's own tracked-memory allocator (${murn_mtrack_name}).")
endif()
set(murn_deb_about "murn lets a C or C++ program declare fault injection points at build
time; at run time an operator arms them, and the program fails on purpose
where they fire, so that its error paths can be tested in the running
program.")

set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "fault injection points for C and C++ programs - libraries
${murn_deb_about}

This package holds the shared libraries: libmurn.so.0 (the injection
points) and libmurn_ctl.so.0 (the operator console and its control socket).${murn_deb_mtrack_text}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "fault injection points for C and C++ programs - development files
${murn_deb_about}

This package holds what building a client needs: the headers, the CMake
package (find_package(murn), targets murn::murn, murn::ctl, murn::mtrack),
the pkg-config files murn and murn-ctl, and the guide: the user guide and
its pages on testing from start-up, sweeping faults and driving faults
from tests.")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "operator tool for murn's fault injection points
${murn_deb_about}

This package holds murnctl, which lists the processes that serve a murn
control socket and arms, disarms and inspects their injection points, and
murn-run, which runs an unmodified program with the built-in triggers and
actions, arms its injection points from its start and serves its control
socket (with --libc, the C library's calls of any program as injection
points), and murn-sweep, which runs a program's test once for every occasion
of every injection point it reaches, with that occasion failed, and reports
which error paths crash, hang or change the outcome.")

set(CPACK_PACKAGE_NAME murn)
set(CPACK_PACKAGE_VENDOR "the murn authors")
set(CPACK_PACKAGE_CONTACT "${MURN_DEB_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime development tools)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${murn_deb_upstream})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${murn_deb_revision})
set(CPACK_DEBIAN_PACKAGE_SOURCE murn)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
# murn-check-order reads linked images with readelf.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS binutils)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${murn_deb_out}/shlibs ${murn_deb_out}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends and the Architecture come from MurnDebianCPack.cmake, which runs
# dpkg-shlibdeps itself (CPack's own run finds a cross build's libraries in
# packages of the cross toolchain, and writes maintainer scripts that call
# ldconfig, which the trigger replaces).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/MurnDebianCPack.cmake)
# Read by MurnDebianCPack.cmake.
set(CPACK_MURN_DEB_PROJECT_VERSION ${PROJECT_VERSION})
set(CPACK_MURN_DEB_CHANGELOG_VERSION ${murn_deb_upstream})
set(CPACK_MURN_DEB_DIR ${murn_deb_out})
set(CPACK_MURN_DEB_RUNTIME_PACKAGE ${murn_deb_runtime})
set(CPACK_MURN_DEB_MULTIARCH "${CMAKE_LIBRARY_ARCHITECTURE}")
set(CPACK_MURN_DEB_CROSSCOMPILING "${CMAKE_CROSSCOMPILING}")
set(CPACK_MURN_DEB_LIBRARY_DIRS "${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES}")
if(MURN_MTRACK STREQUAL "system" AND MURN_MTRACK_LIBRARY MATCHES "/")
    get_filename_component(murn_mtrack_dir "${MURN_MTRACK_LIBRARY}" DIRECTORY)
    list(PREPEND CPACK_MURN_DEB_LIBRARY_DIRS "${murn_mtrack_dir}")
endif()
if(MURN_MTRACK STREQUAL "system")
    set(CPACK_MURN_DEB_SYSTEM_MTRACK ON)
endif()
include(CPack)
