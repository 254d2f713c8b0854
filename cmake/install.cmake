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

# The man pages of section 3, made by pandoc from the manual (docs/man3.cmake):
# phonebk(3) and a page for each call. Without pandoc they are left out.
if(NOT WIN32)
  find_program(PHONEBK_PANDOC pandoc)
  if(PHONEBK_PANDOC)
    set(PHONEBK_MAN3_DIR ${PROJECT_BINARY_DIR}/man3)
    add_custom_command(OUTPUT ${PHONEBK_MAN3_DIR}/phonebk.3
                       COMMAND ${CMAKE_COMMAND} -DMANUAL=${PROJECT_SOURCE_DIR}/docs/api.md
                               -DPANDOC=${PHONEBK_PANDOC} -DVERSION=${PROJECT_VERSION}
                               -DOUT=${PHONEBK_MAN3_DIR} -P ${PROJECT_SOURCE_DIR}/docs/man3.cmake
                       DEPENDS ${PROJECT_SOURCE_DIR}/docs/api.md ${PROJECT_SOURCE_DIR}/docs/man3.cmake
                       COMMENT "man pages of section 3 from docs/api.md" VERBATIM)
    add_custom_target(phonebk_man3 ALL DEPENDS ${PHONEBK_MAN3_DIR}/phonebk.3)
    install(DIRECTORY ${PHONEBK_MAN3_DIR}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
            COMPONENT development)
    if(PHONEBK_BUILD_TESTS)
      add_test(NAME man3_pages
               COMMAND ${CMAKE_COMMAND} -DDIR=${PHONEBK_MAN3_DIR}
                       -DEXPORTS=${PROJECT_SOURCE_DIR}/tests/exports.txt
                       -P ${PROJECT_SOURCE_DIR}/docs/check_man3.cmake)
    endif()
  else()
    message(STATUS "the man pages of section 3 left out: pandoc is not installed (Debian: "
                   "pandoc, which `scripts/setup.sh ci` installs)")
  endif()
endif()
