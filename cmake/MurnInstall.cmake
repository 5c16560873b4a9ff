# SPDX-License-Identifier: MIT
# Installation: the libraries with their version links, the public headers,
# murnctl, murn-run and murn-sweep with their man pages, murn-check-order, an exported
# CMake package (murn::murn, murn::ctl, murn::mtrack) and pkg-config files,
# plus Debian packages through CPack. Components: runtime (the shared
# libraries), development (headers, .so links, CMake package, .pc files,
# murn-check-order), tools (murnctl, murn-run and its preloaded library, murn-sweep),
# documentation (the guide's pages).
include(CMakePackageConfigHelpers)

set(MURN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/murn)

find_program(MURN_GZIP gzip REQUIRED)

# FILE compressed, built with everything else, its path in OUT_VAR: gzip -9n,
# so that no name or time stamp makes two builds differ.
function(murn_gzip file out_var)
    get_filename_component(name ${file} NAME)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/gzipped)
    add_custom_command(OUTPUT ${dir}/${name}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${file} ${dir}/${name}
        COMMAND ${MURN_GZIP} -9nf ${dir}/${name}
        DEPENDS ${file}
        COMMENT "Compressing ${name}"
        VERBATIM)
    add_custom_target(murn_gzip_${name} ALL DEPENDS ${dir}/${name}.gz)
    set(${out_var} ${dir}/${name}.gz PARENT_SCOPE)
endfunction()

set_target_properties(murn_ctl PROPERTIES EXPORT_NAME ctl)
# The libraries find each other where they are installed together.
set_target_properties(murn murn_ctl PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS murn mtrack murn_ctl EXPORT murnTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# murn-sweep beside murn-run, where it finds it.
install(TARGETS murnctl murn-run murn-sweep RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(TARGETS murn_run_preload murn_libc_preload LIBRARY DESTINATION ${MURN_RUN_PRELOAD_DIR} COMPONENT tools)
install(PROGRAMS scripts/murn-check-order DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT development)
install(FILES include/murn.h include/murn_ctl.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
if(MURN_MTRACK STREQUAL "bundled")
    install(FILES platform/mtrack.h DESTINATION ${MURN_MTRACK_INSTALL_INCLUDEDIR} COMPONENT development)
endif()
murn_gzip(${PROJECT_SOURCE_DIR}/docs/murnctl.1 murn_man_page)
install(FILES ${murn_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
murn_gzip(${PROJECT_SOURCE_DIR}/docs/murn-run.1 murn_run_man_page)
install(FILES ${murn_run_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
murn_gzip(${PROJECT_SOURCE_DIR}/docs/murn-sweep.1 murn_sweep_man_page)
install(FILES ${murn_sweep_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
murn_gzip(${PROJECT_SOURCE_DIR}/docs/murn-check-order.1 murn_check_order_man_page)
install(FILES ${murn_check_order_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT development)
# The guide's pages, which link to each other: installed together, and
# packaged together (MurnDebian.cmake). docs/architecture.md is the
# developers'.
set(MURN_GUIDE_PAGES docs/user-guide.md docs/testing-from-start.md docs/sweeping-faults.md
    docs/driving-faults-from-tests.md docs/faults-in-any-program.md)
install(FILES ${MURN_GUIDE_PAGES} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documentation)

install(EXPORT murnTargets NAMESPACE murn:: DESTINATION ${MURN_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(cmake/templates/murnConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/murnConfig.cmake
    INSTALL_DESTINATION ${MURN_INSTALL_CMAKEDIR}
    PATH_VARS CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/murnConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/murnConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/murnConfigVersion.cmake
    DESTINATION ${MURN_INSTALL_CMAKEDIR} COMPONENT development)

# The .pc files name the prefix they are installed under (cmake --install
# --prefix, or the packages' /usr), known only when they are installed, so
# that pkg-config prints clean paths (-I/usr/include, which it then leaves
# out, rather than a path through pkgconfig/../../..).
set(MURN_PC_PREFIX "@MURN_PC_PREFIX@")
foreach(pc IN ITEMS murn murn-ctl)
    configure_file(cmake/templates/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc.in @ONLY)
    install(CODE "
        file(READ \"${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc.in\" text)
        string(REPLACE \"@MURN_PC_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" text \"\${text}\")
        set(pc_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
        message(STATUS \"Installing: \${pc_dir}/${pc}.pc\")
        file(MAKE_DIRECTORY \"\${pc_dir}\")
        file(WRITE \"\${pc_dir}/${pc}.pc\" \"\${text}\")
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc_dir}/${pc}.pc\")
    " COMPONENT development)
endforeach()

include(cmake/MurnDebian.cmake)
