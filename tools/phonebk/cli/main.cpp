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

#include <string>
#include <vector>

#include "app.h"
#include "host_file.h"

int main(int argc, char **argv) {
#if defined(_WIN32)
    // The arguments are taken as UTF-16 from the system, whether or not the
    // manifest's UTF-8 code page holds; the console is told that the output
    // is UTF-8.
    SetConsoleOutputCP(CP_UTF8);
#endif
    const std::vector<std::string> args = pbcli::host::utf8Arguments(argc, argv);
    std::vector<const char *> pointers;
    for (const std::string &a : args) pointers.push_back(a.c_str());
    return pbcli::run(static_cast<int>(pointers.size()), pointers.data(), std::cout, std::cerr,
                      PHONEBK_ISATTY(2) != 0);
}
