# Installs the header, both libraries, a CMake package (find_package(phonebk)
# gives phonebk::phonebk and phonebk::phonebk_static), a pkg-config file and
# the manual. Components: `runtime` (the shared library), `development`
# (everything a host builds with) and `tool` (tools/); cmake/packaging.cmake
# makes one Debian package of each.
include(CMakePackageConfigHelpers)

install(FILES ${PROJECT_SOURCE_DIR}/include/phonebk/phonebk.h
              ${PROJECT_SOURCE_DIR}/include/phonebk/phonebk.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/phonebk COMPONENT development)
# On Windows the DLL's import libraries and its .def file lie beside it.
if(WIN32)
  set(PHONEBK_IMPORT_DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
  set(PHONEBK_IMPORT_DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(TARGETS phonebk EXPORT phonebk-targets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${PHONEBK_IMPORT_DESTINATION} COMPONENT development)
install(TARGETS phonebk_static EXPORT phonebk-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/src/phonebk.def DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT development)
  if(PHONEBK_DLLTOOL)
    install(FILES $<TARGET_FILE_DIR:phonebk>/phonebk.lib DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT development)
  endif()
  # The DLL as shipped carries no symbols or debugging sections, whatever
  # the build type; the build tree keeps them for the tests.
  install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/phonebk.dll\"
                  COMMAND_ERROR_IS_FATAL ANY)" COMPONENT runtime)
endif()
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

# The .pc file names the prefix of the install, absolute, as it is when the
# install runs (`cmake --install --prefix`, CPack's /usr), written then.
set(PHONEBK_PC_IN ${PROJECT_SOURCE_DIR}/cmake/phonebk.pc.in)
install(CODE "
  set(PROJECT_DESCRIPTION \"${PROJECT_DESCRIPTION}\")
  set(PROJECT_VERSION ${PROJECT_VERSION})
  set(CMAKE_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
  set(PHONEBK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/phonebk.pc\")
  configure_file(${PHONEBK_PC_IN} \"\${pc}\" @ONLY)
  message(STATUS \"Installing: \${pc}\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc}\")
" COMPONENT development)

# What each Debian package carries in its folder of /usr/share/doc: the
# copyright and the changelog (compressed when packed, cmake/package_files.cmake).
if(NOT WIN32 AND NOT APPLE)
  foreach(component_package IN ITEMS runtime:libphonebk${PROJECT_VERSION_MAJOR}
                                     development:libphonebk-dev tool:phonebk)
    string(REPLACE ":" ";" component_package ${component_package})
    list(GET component_package 0 component)
    list(GET component_package 1 package)
    if(component STREQUAL tool AND NOT PHONEBK_BUILD_TOOLS)
      continue()
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
                  ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  endforeach()
endif()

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
