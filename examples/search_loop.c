/*
 * Walks a phonebook with both searches. The name search lets the library
 * allocate each hit, which the host releases; the word search reuses one
 * entry of the host's own, sized for any record of the book.
 *
 * usage: search_loop path   (the path must not exist yet)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <phonebk/phonebk.h>

#if defined(_WIN32)
#include <windows.h>
#define CLOSE_BOOK(pb) _lclose((HFILE)(pb)->file)
#else
#include <unistd.h>
#define CLOSE_BOOK(pb) close((pb)->file)
#endif

static int add_person(PHONEBOOK *pb, const char *name, const char *number) {
    char buffers[5][60];
    char *fields[5];
    PBE entry;
    PB_STATUS status;
    memset(buffers, 0, sizeof buffers);
    memset(&entry, 0, sizeof entry);
    for (int k = 0; k < 5; ++k) fields[k] = buffers[k];
    entry.entryType = PBE_INDIVIDUAL;
    entry.mark = 1;
    strncpy(entry.name, name, sizeof entry.name - 1);
    strncpy(entry.number, number, sizeof entry.number - 1);
    entry.fields = fields;
    return PbAddEntry(pb, &entry, &status) == 1 ? 0 : (int)status;
}

/* Every entry whose name matches the pattern, in slot order. */
static int walk_by_name(PHONEBOOK *pb, const char *text) {
    char pattern[64];
    int16_t cursor = -1; /* -1 or 0: start at slot 0 */
    PB_STATUS status = PB_OK;
    int found = 0;
    strncpy(pattern, text, sizeof pattern - 1); /* lower-cased in place */
    pattern[sizeof pattern - 1] = 0;
    do {
        PBE *hit = PbFindFirstOrNext(pb, NULL, pattern, &cursor, &status);
        if (hit == NULL) break; /* 14: nothing (more); 2, 5, 28: a failure */
        printf("  name \"%s\": slot %u %.32s\n", text, hit->index, hit->name);
        ++found;
        PbFreePBE(pb, hit, &status); /* leaves a status of 0 or 15 as it is */
    } while (status == PB_OK);       /* 15: that hit was the last */
    if (status != PB_S_LASTMATCH && !(status == PB_E_NOTFOUND && found == 0)) return -1;
    return found;
}

/* Every entry with a word for each pattern; one entry of the host's reused. */
static int walk_by_words(PHONEBOOK *pb, const char *first, const char *second) {
    const char *texts[3] = {first, second, NULL};
    const char *const *list[3] = {&texts[0], &texts[1], &texts[2]};
    uint16_t count = pb->header.fieldCount;
    char(*buffers)[60] = calloc(count ? count : 1, sizeof *buffers);
    char **fields = calloc(count ? count : 1, sizeof *fields);
    uint16_t *links = calloc(2500, sizeof *links); /* room for any record */
    PBE entry;
    int16_t cursor = 0;
    PB_STATUS status = PB_OK;
    int found = 0;
    if (buffers == NULL || fields == NULL || links == NULL) return -1;
    for (uint16_t k = 0; k < count; ++k) fields[k] = buffers[k];
    memset(&entry, 0, sizeof entry);
    entry.fields = fields;
    entry.links = links;
    while (PbFindFirstOrNext2(pb, &entry, list, &cursor, &status) != NULL) {
        printf("  words \"%s\" \"%s\": slot %u %.32s\n", first, second, entry.index, entry.name);
        ++found;
        if (status == PB_S_LASTMATCH) break;
    }
    if (status == PB_E_NOTFOUND && found == 0) status = PB_S_LASTMATCH;
    free(links);
    free(fields);
    free(buffers);
    return status == PB_S_LASTMATCH ? found : -1;
}

int main(int argc, char **argv) {
    PB_STATUS status;
    PHONEBOOK book;
    if (argc != 2) return 2;
    if (PbCreatePhonebook(&book, argv[1], &status) == NULL) {
        fprintf(stderr, "create: status %u\n", (unsigned)status);
        return 1;
    }
    int failed = add_person(&book, "Blue Sky Travel", "555 0101") ||
                 add_person(&book, "Ann Smith", "555 0102") ||
                 add_person(&book, "Sky Blue Paints", "555 0103");
    int byName = walk_by_name(&book, "*SKY*");
    int byWords = walk_by_words(&book, "sky", "b*");
    int none = walk_by_name(&book, "nobody");
    CLOSE_BOOK(&book);
    printf("%d by name, %d by words, %d for nobody\n", byName, byWords, none);
    return failed || byName != 2 || byWords != 2 || none != 0;
}
