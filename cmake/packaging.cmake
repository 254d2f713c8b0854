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
# Each package has a synopsis of its own, the first line of its
# CPACK_DEBIAN_<component>_DESCRIPTION. CPack puts the summary in front of
# that unless the summary is CPack's own default, so it is set to that.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install runs with the prefix /usr into a scratch root, so that what is
# written at install time (the pkg-config file) names /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PHONEBK_STRIP ${CMAKE_STRIP})
# Before packing: the static library stripped of its debugging sections, man
# pages and changelogs compressed. After: the control fields that CPack does
# not write (cmake/deb_control.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/strip_archives.cmake
                            ${PROJECT_SOURCE_DIR}/cmake/package_files.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_control.cmake)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tool)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# shlibs: a host built against this version needs at least this version.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${PHONEBK_SONAME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "fax phonebook library: shared library
The 22 calls of phonebk over the narrow and the wide phonebook file: create,
open, read, add, modify, remove, group membership and two searches.")
# The symbols file (every export from the version PHONEBK_1 on) and the
# ldconfig trigger, in place of maintainer scripts that call ldconfig.
file(STRINGS ${PROJECT_SOURCE_DIR}/tests/exports.txt PHONEBK_EXPORTS REGEX "^[A-Za-z]")
set(PHONEBK_SYMBOLS "libphonebk.so.${PROJECT_VERSION_MAJOR} ${PHONEBK_SONAME_PACKAGE} #MINVER#\n")
string(APPEND PHONEBK_SYMBOLS "* Build-Depends-Package: libphonebk-dev\n")
string(APPEND PHONEBK_SYMBOLS " PHONEBK_1@PHONEBK_1 1.0.0\n")
foreach(name IN LISTS PHONEBK_EXPORTS)
  string(APPEND PHONEBK_SYMBOLS " ${name}@PHONEBK_1 1.0.0\n")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/debian/runtime/symbols "${PHONEBK_SYMBOLS}")
file(WRITE ${PROJECT_BINARY_DIR}/debian/runtime/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/runtime/symbols
                                               ${PROJECT_BINARY_DIR}/debian/runtime/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PHONEBK_MULTIARCH_SAME ${PHONEBK_SONAME_PACKAGE})

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libphonebk-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${PHONEBK_SONAME_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "fax phonebook library: development files
The C header, the C++ layer, the static library, the CMake package, the
pkg-config file, the man pages of section 3 and the manual of phonebk.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME phonebk)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOL_DESCRIPTION
    "command-line tool for fax phonebook files
Creates, inspects, edits, checks, compacts, repairs, dumps, imports and
exports phonebooks of either family, and serves one to a browser.")

include(${CMAKE_CURRENT_LIST_DIR}/packaging_python.cmake)
include(CPack)
