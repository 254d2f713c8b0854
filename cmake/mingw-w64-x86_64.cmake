# Cross-compiles for 64-bit Windows with mingw-w64 (the POSIX-threads
# flavour of the compilers). Programs that CMake builds for Windows run here
# through Wine, so CTest can run the tests as they are.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PHONEBK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PHONEBK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PHONEBK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PHONEBK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PHONEBK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian puts the 64-bit Wine loader here; `wine` on PATH may be a wrapper
# that asks for a 32-bit installation.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(PHONEBK_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  if(NOT PHONEBK_WINE64)
    find_program(PHONEBK_WINE64 NAMES wine64 wine)
  endif()
  if(PHONEBK_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PHONEBK_WINE64})
  endif()
endif()
