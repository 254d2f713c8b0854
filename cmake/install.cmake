# Installs the header, both libraries, a CMake package (find_package(phonebk)
# gives phonebk::phonebk and phonebk::phonebk_static), a pkg-config file and
# the manual. Components: `runtime` (the shared library), `development`
# (everything a host builds with) and `tool` (tools/); cmake/packaging.cmake
# makes one Debian package of each.
include(CMakePackageConfigHelpers)

install(FILES ${PROJECT_SOURCE_DIR}/include/phonebk/phonebk.h
              ${PROJECT_SOURCE_DIR}/include/phonebk/phonebk.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/phonebk COMPONENT development)
install(TARGETS phonebk phonebk_static EXPORT phonebk-targets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT phonebk-targets NAMESPACE phonebk::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/phonebk COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/docs/api.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libphonebk-dev COMPONENT development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/phonebk-config.cmake.in
                              ${PROJECT_BINARY_DIR}/phonebk-config.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/phonebk)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/phonebk-config-version.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/phonebk-config.cmake
              ${PROJECT_BINARY_DIR}/phonebk-config-version.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/phonebk COMPONENT development)

# The .pc file finds the prefix from its own place, so an install moved with
# --prefix or DESTDIR still points at itself.
file(RELATIVE_PATH PHONEBK_PC_TO_PREFIX
     /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" PHONEBK_PC_TO_PREFIX "${PHONEBK_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/phonebk.pc.in ${PROJECT_BINARY_DIR}/phonebk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/phonebk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)
