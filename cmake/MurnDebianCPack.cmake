# SPDX-License-Identifier: MIT
# CPack's project file, read by cpack once per generator: for the Debian
# packages, the Architecture of the toolchain and each package's Depends from
# dpkg-shlibdeps. Settings come from MurnDebian.cmake (CPACK_MURN_DEB_*).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

if(NOT CPACK_MURN_DEB_CHANGELOG_VERSION STREQUAL CPACK_MURN_DEB_PROJECT_VERSION)
    message(FATAL_ERROR "cmake/debian/changelog.in: the newest entry is for ${CPACK_MURN_DEB_CHANGELOG_VERSION}, "
        "murn is ${CPACK_MURN_DEB_PROJECT_VERSION}: add an entry for it.")
endif()

# Each description starts with the package's own synopsis; CPack would put
# the project's summary before it.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)

find_program(MURN_DPKG_ARCHITECTURE dpkg-architecture)
find_program(MURN_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(MURN_DPKG_QUERY dpkg-query)
if(NOT MURN_DPKG_ARCHITECTURE OR NOT MURN_DPKG_SHLIBDEPS OR NOT MURN_DPKG_QUERY)
    message(FATAL_ERROR "Debian packages need dpkg-architecture, dpkg-shlibdeps and dpkg-query (apt-get install dpkg-dev)")
endif()

if(CPACK_MURN_DEB_MULTIARCH STREQUAL "")
    message(FATAL_ERROR "Debian packages need a toolchain with a multiarch directory (CMAKE_LIBRARY_ARCHITECTURE)")
endif()
# The architecture whose multiarch directory the libraries are in, which is
# the toolchain's (i386 for i686-linux-gnu): dpkg-architecture warns that it
# would have spelt the GNU type differently, and answers.
execute_process(COMMAND ${MURN_DPKG_ARCHITECTURE} -t${CPACK_MURN_DEB_MULTIARCH} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE murn_deb_arch ERROR_VARIABLE murn_deb_error RESULT_VARIABLE murn_deb_result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT murn_deb_result EQUAL 0 OR murn_deb_arch STREQUAL "")
    message(FATAL_ERROR "dpkg-architecture knows no architecture for '${CPACK_MURN_DEB_MULTIARCH}': ${murn_deb_error}")
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${murn_deb_arch})

# dpkg-shlibdeps reads the libraries each binary needs and, for each, the
# shlibs or symbols file of the package that holds it. Two things it cannot
# know go in its local shlibs file (-L), which comes before all others:
# - murn's own libraries, which need one another and are in no installed
#   package yet: libmurn0's shlibs entries (-x drops libmurn0's need of itself);
# - for a cross build, the target's run-time libraries. The cross toolchain
#   has them in its sysroot, in the target's Debian packages repackaged for
#   any machine (libc6-i386-cross, libstdc++6-i386-cross, ...): dpkg-shlibdeps
#   would name those, which the target does not have. Their shlibs files name
#   the target's own packages, arch-qualified (libc6:i386 (>= 2.36)); without
#   the qualifier, which a package of that same architecture does not need,
#   they are the target's Depends (libc6 (>= 2.36), libstdc++6, libgcc-s1).
#   The libraries are looked for in the toolchain's library directories (-l),
#   where the linker found them.
# The binaries are the built ones: stripping and the install RPATH change
# nothing that dpkg-shlibdeps reads (it warns that they are not in a package
# directory).
set(murn_deb_work ${CPACK_MURN_DEB_DIR}/shlibdeps)
file(REMOVE_RECURSE ${murn_deb_work})
file(WRITE ${murn_deb_work}/debian/control "")
file(READ ${CPACK_MURN_DEB_DIR}/shlibs murn_deb_local)
if(CPACK_MURN_DEB_CROSSCOMPILING)
    execute_process(COMMAND ${MURN_DPKG_QUERY} -W -f=\${Package}\\n "*-${murn_deb_arch}-cross"
        OUTPUT_VARIABLE murn_deb_cross ERROR_QUIET)
    string(REPLACE "\n" ";" murn_deb_cross "${murn_deb_cross}")
    foreach(package IN LISTS murn_deb_cross)
        execute_process(COMMAND ${MURN_DPKG_QUERY} --control-path ${package} shlibs
            OUTPUT_VARIABLE shlibs RESULT_VARIABLE result ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(result EQUAL 0 AND EXISTS "${shlibs}")
            file(READ "${shlibs}" entries)
            string(STRIP "${entries}" entries)
            string(REPLACE ":${murn_deb_arch}" "" entries "${entries}")
            string(APPEND murn_deb_local "${entries}\n")
        endif()
    endforeach()
endif()
file(WRITE ${murn_deb_work}/shlibs.local "${murn_deb_local}")

set(murn_deb_options -O -L${murn_deb_work}/shlibs.local -x${CPACK_MURN_DEB_RUNTIME_PACKAGE})
foreach(dir IN LISTS CPACK_MURN_DEB_LIBRARY_DIRS)
    list(APPEND murn_deb_options -l${dir})
endforeach()
if(CPACK_MURN_DEB_SYSTEM_MTRACK)
    # The platform's allocator may come with the platform rather than in a
    # Debian package: then it adds no Depends.
    list(APPEND murn_deb_options --ignore-missing-info)
endif()

include(${CPACK_MURN_DEB_DIR}/binaries.cmake)
foreach(component IN ITEMS RUNTIME TOOLS)
    execute_process(
        COMMAND ${MURN_DPKG_SHLIBDEPS} ${murn_deb_options} ${murn_deb_binaries_${component}}
        WORKING_DIRECTORY ${murn_deb_work}
        OUTPUT_VARIABLE depends ERROR_VARIABLE error RESULT_VARIABLE result
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0 OR NOT depends MATCHES "^shlibs:Depends=")
        message(FATAL_ERROR "dpkg-shlibdeps for ${CPACK_DEBIAN_${component}_PACKAGE_NAME} failed: ${error}")
    endif()
    string(REGEX REPLACE "^shlibs:Depends=([^\n]*).*" "\\1" CPACK_DEBIAN_${component}_PACKAGE_DEPENDS "${depends}")
endforeach()
