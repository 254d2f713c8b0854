# The Python binding as the Debian package python3-phonebk: the pure-Python
# package in Debian's place for it, depending on the shared library's
# package. Only packaging installs it (a plain install has no Python
# folder of its own to put it in).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/python/phonebk
        DESTINATION lib/python3/dist-packages COMPONENT python EXCLUDE_FROM_ALL
        PATTERN __pycache__ EXCLUDE)

list(APPEND CPACK_COMPONENTS_ALL python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-phonebk)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "${PHONEBK_SONAME_PACKAGE} (>= ${PROJECT_VERSION}), python3:any (>= 3.8)")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
# A synopsis and a body wrapped as Debian reads it, like the other packages'.
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "fax phonebook files: Python 3 binding
The phonebk package for Python 3: books of either family, their entries,
both searches, and the library's statuses as exceptions, over the shared
library libphonebk through ctypes.")
# Its folder of /usr/share/doc holds what the other packages' do: the
# copyright and the changelog (compressed when packed, package_files.cmake).
install(FILES ${PROJECT_SOURCE_DIR}/docs/python.md ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
              ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
        DESTINATION share/doc/python3-phonebk COMPONENT python EXCLUDE_FROM_ALL)
