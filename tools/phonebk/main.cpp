#include <cstdio>
#include <iostream>

#if defined(_WIN32)
#include <io.h>
#define PHONEBK_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define PHONEBK_ISATTY(fd) isatty(fd)
#endif

#include "app.h"

int main(int argc, char **argv) {
    return pbcli::run(argc, argv, std::cout, std::cerr, PHONEBK_ISATTY(2) != 0);
}
