# Debian packages by CPack, one per install component (cmake/install.cmake):
#   libphonebk<SONAME>  the shared library
#   libphonebk-dev      headers, static library, CMake package, pkg-config
#                       file, the manual
#   phonebk             the command-line tool
# Binaries are stripped, the static library of its debugging sections. Build them with
#   cmake --build build/default --target package   (or: cpack in build/default)
if(WIN32 OR APPLE)
  return()
endif()

set(PHONEBK_SONAME_PACKAGE libphonebk${PROJECT_VERSION_MAJOR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME phonebk)
set(CPACK_PACKAGE_VENDOR "phonebk")
set(CPACK_PACKAGE_CONTACT "phonebk developers <dev@phonebk.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PHONEBK_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/strip_archives.cmake)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tool)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${PHONEBK_SONAME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "fax phonebook files: shared library\nThe 22 calls of phonebk over the narrow and the wide phonebook file.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libphonebk-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${PHONEBK_SONAME_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "fax phonebook files: development files\nThe C header, the C++ layer, the static library, the CMake package, the pkg-config file and the manual.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME phonebk)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOL_DESCRIPTION
    "fax phonebook files: command-line tool\nCreates, inspects, edits, checks, compacts, dumps, imports and exports phonebooks.")

include(${CMAKE_CURRENT_LIST_DIR}/packaging_python.cmake)
include(CPack)
