# The `docs` target: the reference of the public headers by Doxygen (Debian:
# doxygen), warnings as errors and every undocumented item reported. Without
# Doxygen the target stops and names the package.
find_package(Doxygen QUIET)
set(PHONEBK_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs)
file(GLOB PHONEBK_DOCS_HEADERS ${PROJECT_SOURCE_DIR}/include/phonebk/*.h
     ${PROJECT_SOURCE_DIR}/include/phonebk/*.hpp)
list(JOIN PHONEBK_DOCS_HEADERS " " PHONEBK_DOCS_INPUT)
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
if(DOXYGEN_FOUND)
  add_custom_target(docs
                    COMMAND ${CMAKE_COMMAND} -E make_directory ${PHONEBK_DOCS_OUTPUT}
                    COMMAND Doxygen::doxygen ${PROJECT_BINARY_DIR}/Doxyfile
                    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
                    COMMENT "Doxygen: the reference of the public headers in ${PHONEBK_DOCS_OUTPUT}/html"
                    VERBATIM)
else()
  add_custom_target(docs
                    COMMAND ${CMAKE_COMMAND} -E echo "the docs target needs Doxygen (Debian: apt-get install doxygen)"
                    COMMAND ${CMAKE_COMMAND} -E false
                    VERBATIM)
endif()
