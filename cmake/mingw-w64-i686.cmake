# Cross-compiles for 32-bit Windows with mingw-w64. A 32-bit program runs
# under the 32-bit Wine loader, in a prefix made with WINEARCH=win32.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PHONEBK_MINGW_PREFIX i686-w64-mingw32)
set(PHONEBK_WINE_LOADER wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
