# SPDX-License-Identifier: MIT
# Installation: the libraries with their version links, the public headers,
# murnctl and its man page, murn-check-order, an exported CMake package (murn::murn, murn::ctl,
# murn::mtrack) and pkg-config files, plus a Debian package through CPack.
include(CMakePackageConfigHelpers)

set(MURN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/murn)

set_target_properties(murn_ctl PROPERTIES EXPORT_NAME ctl)
# The libraries find each other where they are installed together.
set_target_properties(murn murn_ctl PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS murn mtrack murn_ctl EXPORT murnTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS murnctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(PROGRAMS scripts/murn-check-order DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT development)
install(FILES include/murn.h include/murn_ctl.h platform/mtrack.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(FILES docs/murnctl.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
install(FILES docs/user-guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT development)

install(EXPORT murnTargets NAMESPACE murn:: DESTINATION ${MURN_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(cmake/templates/murnConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/murnConfig.cmake
    INSTALL_DESTINATION ${MURN_INSTALL_CMAKEDIR}
    PATH_VARS CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/murnConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/murnConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/murnConfigVersion.cmake
    DESTINATION ${MURN_INSTALL_CMAKEDIR} COMPONENT development)

# Relocatable: the prefix is found from the .pc file's own place.
file(RELATIVE_PATH MURN_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
foreach(pc IN ITEMS murn murn-ctl)
    configure_file(cmake/templates/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endforeach()

set(CPACK_PACKAGE_NAME murn)
set(CPACK_PACKAGE_VENDOR "murn developers")
set(CPACK_PACKAGE_CONTACT "murn developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6")
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
