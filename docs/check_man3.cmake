# Checks that every export (tests/exports.txt) has its page in the man pages
# of section 3 made from the manual, beside phonebk(3), and that man reads
# each without a warning when `man` is there.
#   cmake -DDIR=build/default/man3 -DEXPORTS=tests/exports.txt -P docs/check_man3.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${EXPORTS}" names REGEX "^[A-Za-z]")
find_program(MAN man)
foreach(name IN ITEMS phonebk ${names})
  if(NOT EXISTS "${DIR}/${name}.3")
    message(FATAL_ERROR "no man page ${name}(3) in ${DIR}")
  endif()
  if(MAN)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=120 MANROFFSEQ=
                            ${MAN} --warnings -E UTF-8 -l -Tutf8 -Z "${DIR}/${name}.3"
                    OUTPUT_QUIET ERROR_VARIABLE warnings)
    if(NOT warnings STREQUAL "")
      message(FATAL_ERROR "${name}(3): ${warnings}")
    endif()
  endif()
endforeach()
list(LENGTH names count)
message(STATUS "phonebk(3) and ${count} pages of the calls, read without a warning")
