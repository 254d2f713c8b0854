/*
 * A small host in plain C: creates a narrow and a wide phonebook, adds two
 * individuals to each, reads one back by slot and one by name and number,
 * and walks a name search. It closes each handle's file itself and releases
 * what the library allocated, as every host does.
 *
 * usage: phonebk_example [narrow-path [wide-path]]   (neither may exist yet)
 * Exit status 0 when every step gave what it should.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <phonebk/phonebk.h>

#if defined(_WIN32)
#include <windows.h>
/* On Windows the two families hold different kinds of handle, so each needs its own call: an HFILE
   goes to _lclose and a HANDLE to CloseHandle. Elsewhere both are descriptors for close. */
static void close_narrow(PHONEBOOK *pb) { _lclose((HFILE)pb->file); }
static void close_wide(WPHONEBOOK *pb) { CloseHandle(pb->file); }
#else
#include <unistd.h>
static void close_narrow(PHONEBOOK *pb) { close(pb->file); }
static void close_wide(WPHONEBOOK *pb) { close(pb->file); }
#endif

#define FIELD_COUNT 5
#define FIELD_UNITS 60
#define PATH_UNITS 1024

/* Raised by check and read by main at the end, so one failed step does not hide the result of
   later ones. */
static int failures = 0;

/* Reports and counts a failure but returns either way, so a caller must still test a pointer for
   null before using it. */
static void check(int ok, const char *what, PB_STATUS status) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s (status %u)\n", what, (unsigned)status);
        ++failures;
    }
}

/* UTF-16 of an ASCII text. */
static void widen(PB_WCHAR *out, size_t units, const char *text) {
    /* One unit is kept for the terminator: with units 16, at most 15 are copied. The final 0 is
       written even for an empty text, so units must be at least 1. */
    size_t i = 0;
    for (; text[i] != 0 && i + 1 < units; ++i) out[i] = (PB_WCHAR)(unsigned char)text[i];
    out[i] = 0;
}

/* The ASCII part of a UTF-16 text, for printing. */
static const char *narrowed(const PB_WCHAR *text, size_t units) {
    /* The result lives in one static buffer that the next call overwrites, so print or copy it
       before calling again. */
    static char out[64];
    size_t i = 0;
    /* The units limit matters because a name that fills its field may have no NUL. A 32-unit name
       gives at most 32 characters here, and out holds up to 63 plus the terminator. */
    for (; i < units && i + 1 < sizeof out && text[i] != 0; ++i) {
        out[i] = text[i] < 0x80 ? (char)text[i] : '?';
    }
    out[i] = 0;
    return out;
}

static int narrow_book(const char *path) {
    PB_STATUS status = 0;
    /* With a null handle the library allocates one, which is why this function ends with free(pb).
       wide_book passes its own struct and has nothing to free. */
    PHONEBOOK *pb = PbCreatePhonebook(NULL, path, &status);
    check(pb != NULL && status == PB_OK, "narrow create", status);
    if (pb == NULL) return 1;

    /* An individual that the host builds: name, number and five field buffers. */
    char buffers[FIELD_COUNT][FIELD_UNITS];
    char *fields[FIELD_COUNT];
    PBE entry;
    memset(&entry, 0, sizeof entry);
    memset(buffers, 0, sizeof buffers);
    /* The entry holds pointers to the host's buffers, so buffers and fields must stay alive
       through every add that uses them. */
    for (int k = 0; k < FIELD_COUNT; ++k) fields[k] = buffers[k];
    entry.entryType = PBE_INDIVIDUAL;
    entry.mark = 1;
    entry.fields = fields;

    const char *people[][3] = {{"Ann Smith", "555 0100", "Acme Ltd"},
                               {"Bob Jones", "555 0199", "Jones & Co"}};
    /* The same entry serves both adds. Just the name, number and first field change; the other
       four fields stay empty. */
    for (int i = 0; i < 2; ++i) {
        strcpy(entry.name, people[i][0]);
        strcpy(entry.number, people[i][1]);
        strcpy(buffers[0], people[i][2]);
        int32_t added = PbAddEntry(pb, &entry, &status);
        /* The add reports the slot it took in entry.index. A new book fills from slot 0, so Ann
           gets 0 and Bob 1, and the lookups below rely on that. */
        check(added == 1 && status == PB_OK && entry.index == i, "narrow add", status);
    }

    PBE *got = PbGetEntry(pb, NULL, NULL, NULL, 0, &status);
    check(got != NULL && status == PB_OK, "narrow get by slot", status);
    if (got != NULL) {
        /* The precisions stop printf at the field sizes, 32 and 47, in case a full field has no
           NUL. */
        printf("narrow slot 0: \"%.32s\" \"%.47s\" company \"%s\"\n", got->name, got->number,
               got->fields[0]);
        check(strcmp(got->name, "Ann Smith") == 0, "narrow get gives the name", status);
        PbFreePBE(pb, got, &status);
    }
    /* Slot 0xFFFF names no slot, so the entry is chosen by name and number. Upper case still finds
       "Bob Jones" because the comparison ignores case. */
    got = PbGetEntry(pb, NULL, "BOB JONES", "555 0199", 0xFFFF, &status);
    check(got != NULL && status == PB_OK && got->index == 1, "narrow get by name", status);
    if (got != NULL) PbFreePBE(pb, got, &status);

    /* A writable array, not a pointer to a literal, because the search lower-cases the pattern in
       place. */
    char pattern[] = "*SMITH";
    int16_t cursor = -1;
    PBE *hit = PbFindFirstOrNext(pb, NULL, pattern, &cursor, &status);
    /* "*SMITH" fits "Ann Smith" but not "Bob Jones", so the first hit is also the last and the
       status is PB_S_LASTMATCH, not PB_OK. */
    check(hit != NULL && status == PB_S_LASTMATCH && hit->index == 0, "narrow search", status);
    if (hit != NULL) {
        printf("narrow search \"*smith\": slot %u \"%.32s\"\n", hit->index, hit->name);
        PbFreePBE(pb, hit, &status);
    }
    /* Close before free: the file handle is stored inside the struct. */
    close_narrow(pb);
    free(pb);

    /* Opening the file again through a fresh handle shows that the count of two was written to it,
       not just kept in the first handle. */
    PHONEBOOK book;
    check(PbOpenPhonebook(&book, path, 1, &status) == &book, "narrow open read-only", status);
    if (status == PB_OK) {
        printf("%s: signature %02X %02X, version %u.%u, %u entries, %u fields\n", path,
               book.header.signature[0], book.header.signature[1], book.header.versionMajor,
               book.header.versionMinor, book.header.entryCount, book.header.fieldCount);
        check(book.header.entryCount == 2, "narrow file counts two entries", status);
        close_narrow(&book);
    }
    return 0;
}

/* narrowPath is the wide book's own path in narrow text, widened here because the wide calls take
   UTF-16. */
static int wide_book(const char *narrowPath) {
    PB_STATUS status = 0;
    PB_WCHAR path[PATH_UNITS];
    widen(path, PATH_UNITS, narrowPath);
    WPHONEBOOK book;
    WPHONEBOOK *pb = WPbCreatePhonebook(&book, path, &status);
    check(pb == &book && status == PB_OK, "wide create", status);
    if (pb == NULL) return 1;

    PB_WCHAR buffers[FIELD_COUNT][FIELD_UNITS];
    PB_WCHAR *fields[FIELD_COUNT];
    WPBE entry;
    memset(&entry, 0, sizeof entry);
    memset(buffers, 0, sizeof buffers);
    for (int k = 0; k < FIELD_COUNT; ++k) fields[k] = buffers[k];
    entry.entryType = PBE_INDIVIDUAL;
    entry.mark = 0;
    entry.fields = fields;

    const char *people[][2] = {{"Carla Smith", "555 0200"}, {"Dan Smithers", "555 0300"}};
    for (int i = 0; i < 2; ++i) {
        widen(entry.name, 32, people[i][0]);
        widen(entry.number, 47, people[i][1]);
        int32_t added = WPbAddEntry(pb, &entry, &status);
        check(added == 1 && status == PB_OK, "wide add", status);
    }

    WPBE *got = WPbGetEntry(pb, NULL, NULL, NULL, 1, &status);
    check(got != NULL && status == PB_OK, "wide get by slot", status);
    if (got != NULL) {
        printf("wide slot 1: \"%s\"\n", narrowed(got->name, 32));
        WPbFreePBE(pb, got, &status);
    }

    /* Both names match; the first call says another follows, the second is the last. */
    PB_WCHAR pattern[16];
    widen(pattern, 16, "*smith*");
    int16_t cursor = -1;
    /* The cursor carries the position between calls: the first finds Carla in slot 0 with PB_OK,
       the second goes on to Dan in slot 1, where "smith" lies inside "Smithers", with
       PB_S_LASTMATCH. */
    PB_STATUS expected[] = {PB_OK, PB_S_LASTMATCH};
    for (int i = 0; i < 2; ++i) {
        WPBE *hit = WPbFindFirstOrNext(pb, NULL, pattern, &cursor, &status);
        /* Check before releasing the hit, since WPbFreePBE is given the same status variable. */
        check(hit != NULL && status == expected[i], "wide search", status);
        if (hit == NULL) break;
        printf("wide search \"*smith*\": slot %u \"%s\"\n", hit->index, narrowed(hit->name, 32));
        WPbFreePBE(pb, hit, &status);
    }
    close_wide(pb);
    return 0;
}

int main(int argc, char **argv) {
    const char *narrowPath = argc > 1 ? argv[1] : "example.pb";
    const char *widePath = argc > 2 ? argv[2] : "example-wide.pb";
    /* The return values are not needed, as every failed step is already in failures; the wide book
       is tried even when the narrow one fails. Neither file is deleted, so a second run needs
       other paths or the old files removed. */
    narrow_book(narrowPath);
    wide_book(widePath);
    if (failures != 0) {
        fprintf(stderr, "%d step(s) failed\n", failures);
        return 1;
    }
    printf("all steps passed\n");
    return 0;
}
