/*
 * Installs a window of the slot index in a handle, so that scans over the
 * slots read the index in one piece instead of four bytes a slot. The window
 * here covers the whole index; it is the host's memory and must outlive
 * every call made through the handle while the handle points at it.
 *
 * usage: window path   (the path must not exist yet)
 */
#include <stdio.h>
#include <string.h>

#include <phonebk/phonebk.h>

#if defined(_WIN32)
#include <windows.h>
#define CLOSE_BOOK(pb) _lclose((HFILE)(pb)->file)
#else
#include <unistd.h>
#define CLOSE_BOOK(pb) close((pb)->file)
#endif

/* Large enough for the largest capacity, 2500 slots. */
static uint32_t window[2500];

static void install_window(PHONEBOOK *pb) {
    /* Capacity: 2500 slots for version 2.2, 1000 for every other version. */
    unsigned capacity =
        pb->header.versionMajor == 2 && pb->header.versionMinor == 2 ? 2500u : 1000u;
    pb->cache = window;
    pb->cacheBytes = (uint16_t)(capacity * 4u); /* a multiple of 4, at most 65532 */
    pb->cacheFirst = 0xFFFF;                    /* past every slot: the first lookup fills it */
}

int main(int argc, char **argv) {
    PB_STATUS status;
    PHONEBOOK book;
    char buffers[5][60];
    char *fields[5];
    PBE entry;
    if (argc != 2) return 2;
    if (PbCreatePhonebook(&book, argv[1], &status) == NULL) return 1;
    install_window(&book);

    memset(buffers, 0, sizeof buffers);
    memset(&entry, 0, sizeof entry);
    for (int k = 0; k < 5; ++k) fields[k] = buffers[k];
    entry.entryType = PBE_INDIVIDUAL;
    entry.fields = fields;
    for (int i = 0; i < 20; ++i) {
        snprintf(entry.name, sizeof entry.name, "Person %02d", i);
        snprintf(entry.number, sizeof entry.number, "555 01%02d", i);
        if (PbAddEntry(&book, &entry, &status) != 1) break;
    }
    /* The library keeps the window equal to the file for every change made
       through this handle: the slot of the last add is already in it. */
    printf("%u entries, slot 19 at offset %u, window from slot %u\n", book.header.entryCount,
           (unsigned)window[19], book.cacheFirst);
    int ok = book.header.entryCount == 20 && window[19] != 0 && book.cacheFirst == 0;

    /* A handle without the window reads the same entry. */
    book.cache = NULL;
    book.cacheBytes = 0;
    PBE *got = PbGetEntry(&book, NULL, "person 07", "555 0107", 0xFFFF, &status);
    ok = ok && got != NULL && got->index == 7;
    if (got != NULL) PbFreePBE(&book, got, &status);
    CLOSE_BOOK(&book);
    return ok ? 0 : 1;
}
