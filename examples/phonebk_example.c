/* A small host: creates a phonebook, opens it again and prints its header. */
#include <stdio.h>
#include <stdlib.h>

#include <phonebk/phonebk.h>

#if defined(_WIN32)
#include <windows.h>
static void close_file(PHONEBOOK *pb) { _lclose((HFILE)pb->file); }
#else
#include <unistd.h>
static void close_file(PHONEBOOK *pb) { close(pb->file); }
#endif

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : "example.pb";
    PB_STATUS status = 0;
    PHONEBOOK *pb = PbCreatePhonebook(NULL, path, &status);
    if (pb == NULL) {
        fprintf(stderr, "create %s: status %u\n", path, (unsigned)status);
        return 1;
    }
    close_file(pb);
    free(pb);

    PHONEBOOK book;
    if (PbOpenPhonebook(&book, path, 1, &status) == NULL) {
        fprintf(stderr, "open %s: status %u\n", path, (unsigned)status);
        return 1;
    }
    printf("%s: signature %02X %02X, version %u.%u, %u entries, %u fields\n", path,
           book.header.signature[0], book.header.signature[1], book.header.versionMajor,
           book.header.versionMinor, book.header.entryCount, book.header.fieldCount);
    for (int k = 0; k < book.header.fieldCount; ++k) {
        printf("  field %d: \"%.15s\"\n", k, book.header.fieldLabels[k]);
    }
    close_file(&book);
    return 0;
}
