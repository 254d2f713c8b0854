#include <cstdio>
#include <iostream>

#if defined(_WIN32)
#include <windows.h>
#include <io.h>
#define PHONEBK_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define PHONEBK_ISATTY(fd) isatty(fd)
#endif

#include "app.h"

int main(int argc, char **argv) {
#if defined(_WIN32)
    // The manifest (windows/phonebk.rc) makes arguments and paths UTF-8; the
    // console is told that the output is too.
    SetConsoleOutputCP(CP_UTF8);
#endif
    return pbcli::run(argc, argv, std::cout, std::cerr, PHONEBK_ISATTY(2) != 0);
}
