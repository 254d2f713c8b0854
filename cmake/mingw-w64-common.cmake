# What the mingw-w64 toolchain files share. The including file sets
# CMAKE_SYSTEM_PROCESSOR, PHONEBK_MINGW_PREFIX (the compilers' target triple)
# and PHONEBK_WINE_LOADER (the Wine loader that runs programs of that width).
# The compilers are the POSIX-threads flavour. Programs that CMake builds for
# Windows run here through Wine, so CTest can run the tests as they are.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${PHONEBK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PHONEBK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PHONEBK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PHONEBK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian keeps both loaders in /usr/lib/wine; `wine` on PATH is a wrapper
# that picks one of them for itself, whatever the program's width.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(PHONEBK_WINE NAMES ${PHONEBK_WINE_LOADER}
               PATHS /usr/lib/wine NO_DEFAULT_PATH)
  if(NOT PHONEBK_WINE)
    find_program(PHONEBK_WINE NAMES ${PHONEBK_WINE_LOADER} wine)
  endif()
  if(PHONEBK_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PHONEBK_WINE})
  endif()
endif()
