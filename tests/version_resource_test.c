/* The version resource of each file named (the DLL, the tool): its fixed
 * file version and its FileVersion text are the project's version.
 *
 * usage: version_resource_test FILE...   (Windows only) */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static int check(const char *file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
    static char data[16384];
    VS_FIXEDFILEINFO *fixed = NULL;
    char *text = NULL;
    UINT length = 0;
    char expected[64];
    /* The size is held against the buffer before anything is read into it; an oversized resource
       ends here with the same message as an absent one. */
    if (size == 0 || size > sizeof data || !GetFileVersionInfoA(file, 0, size, data)) {
        printf("version_resource_test: %s has no version resource\n", file);
        return 1;
    }
    /* MAKELONG takes the low half first, so version 2.3.1 must read 0x00020003 and 0x00010000,
       with a fourth number of zero. `fixed` and `text` point into `data` and hold only until the
       next file is loaded. */
    if (!VerQueryValueA(data, "\\", (void **)&fixed, &length) || length < sizeof *fixed ||
        fixed->dwFileVersionMS != MAKELONG(EXPECTED_MINOR, EXPECTED_MAJOR) ||
        fixed->dwFileVersionLS != MAKELONG(0, EXPECTED_PATCH)) {
        printf("version_resource_test: %s: the fixed file version is not %s\n", file,
               EXPECTED_STRING);
        return 1;
    }
    if (!VerQueryValueA(data, "\\StringFileInfo\\040904B0\\FileVersion", (void **)&text, &length) ||
        strcmp(text, EXPECTED_STRING) != 0) {
        printf("version_resource_test: %s: FileVersion is not %s\n", file, EXPECTED_STRING);
        return 1;
    }
    snprintf(expected, sizeof expected, "%s", EXPECTED_STRING);
    printf("version_resource_test: %s: version %s\n", file, expected);
    return 0;
}

int main(int argc, char **argv) {
    int failures = 0, k;
    if (argc < 2) return 2;
    /* A failing file does not stop the loop, so one run reports on every file named. */
    for (k = 1; k < argc; ++k) failures += check(argv[k]);
    return failures == 0 ? 0 : 1;
}
