/*
 * Moves a narrow phonebook into a new wide one through the calls alone:
 * individuals first, in slot order, then each group with its members named
 * by their new slots. Narrow text is taken as Latin-1 here, where every byte
 * is the UTF-16 unit of the same value; a host whose narrow text is in
 * another code page converts it with that code page instead.
 *
 * usage: narrow_to_wide narrow-path wide-path
 *   With no file at narrow-path, a small narrow book is made there first.
 *   wide-path must not exist; both paths are taken as ASCII.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <phonebk/phonebk.h>

#if defined(_WIN32)
#include <windows.h>
#define CLOSE_NARROW(pb) _lclose((HFILE)(pb)->file)
#define CLOSE_WIDE(pb) CloseHandle((pb)->file)
#else
#include <unistd.h>
#define CLOSE_NARROW(pb) close((pb)->file)
#define CLOSE_WIDE(pb) close((pb)->file)
#endif

#define NO_SLOT 0xFFFFu

static void widen(PB_WCHAR *out, const char *in, size_t units) {
    for (size_t i = 0; i < units; ++i) out[i] = (PB_WCHAR)(unsigned char)in[i];
}

/* A small narrow book: two individuals and a group of both. */
static int make_sample(const char *path) {
    PB_STATUS status;
    PHONEBOOK pb;
    char buffers[5][60] = {{0}};
    char *fields[5] = {buffers[0], buffers[1], buffers[2], buffers[3], buffers[4]};
    uint16_t members[2] = {0, 1};
    PBE entry;
    int ok = 1;
    if (PbCreatePhonebook(&pb, path, &status) == NULL) return 0;
    memset(&entry, 0, sizeof entry);
    entry.entryType = PBE_INDIVIDUAL;
    entry.mark = 1;
    entry.fields = fields;
    strcpy(entry.name, "Ann Smith");
    strcpy(entry.number, "555 0100");
    strcpy(buffers[0], "Acme Ltd");
    ok = ok && PbAddEntry(&pb, &entry, &status);
    strcpy(entry.name, "Bj\xF6rn Berg"); /* o with diaeresis in Latin-1 */
    strcpy(entry.number, "555 0199");
    strcpy(buffers[0], "");
    ok = ok && PbAddEntry(&pb, &entry, &status);
    memset(&entry, 0, sizeof entry);
    entry.entryType = PBE_GROUP;
    strcpy(entry.name, "Sales");
    entry.linkCount = 2;
    entry.links = members;
    ok = ok && PbAddEntry(&pb, &entry, &status);
    CLOSE_NARROW(&pb);
    return ok;
}

/* Copies every entry of one type; newSlot maps old slots to new ones. */
static int copy_entries(PHONEBOOK *from, WPHONEBOOK *to, uint8_t type, uint16_t *newSlot) {
    PB_STATUS status;
    PB_WCHAR buffers[5][60];
    PB_WCHAR *fields[5];
    uint16_t links[2500];
    for (int k = 0; k < 5; ++k) fields[k] = buffers[k];
    for (uint16_t slot = 0; slot < 1000; ++slot) {
        PBE *old = PbGetEntry(from, NULL, NULL, NULL, slot, &status);
        if (old == NULL) {
            if (status == PB_E_NOENTRY) continue; /* a free slot */
            return 0;
        }
        WPBE entry;
        memset(&entry, 0, sizeof entry);
        memset(buffers, 0, sizeof buffers);
        if (old->entryType == type) {
            entry.entryType = type;
            entry.mark = old->mark;
            widen(entry.name, old->name, 32);
            widen(entry.number, old->number, 47);
            if (type == PBE_INDIVIDUAL) {
                for (int k = 0; k < 5; ++k) widen(buffers[k], old->fields[k], 60);
                entry.fields = fields;
            } else {
                for (uint16_t k = 0; k < old->linkCount; ++k) links[k] = newSlot[old->links[k]];
                entry.linkCount = old->linkCount;
                entry.links = links;
            }
            if (!WPbAddEntry(to, &entry, &status)) {
                fprintf(stderr, "add of slot %u: status %u\n", slot, (unsigned)status);
                PbFreePBE(from, old, &status);
                return 0;
            }
            newSlot[slot] = entry.index;
        }
        PbFreePBE(from, old, &status);
    }
    return 1;
}

int main(int argc, char **argv) {
    PB_STATUS status;
    PHONEBOOK from;
    WPHONEBOOK to;
    PB_WCHAR widePath[1024];
    uint16_t newSlot[1000];
    if (argc != 3 || strlen(argv[2]) >= 1024) return 2;
    if (PbOpenPhonebook(&from, argv[1], 1, &status) == NULL &&
        !(status == PB_E_NOFILE && make_sample(argv[1]) &&
          PbOpenPhonebook(&from, argv[1], 1, &status) != NULL)) {
        fprintf(stderr, "open %s: status %u\n", argv[1], (unsigned)status);
        return 1;
    }
    if (from.header.fieldCount != 5) { /* new wide books carry five fields */
        CLOSE_NARROW(&from);
        return 1;
    }
    widen(widePath, argv[2], strlen(argv[2]) + 1);
    if (WPbCreatePhonebook(&to, widePath, &status) == NULL) {
        fprintf(stderr, "create %s: status %u\n", argv[2], (unsigned)status);
        CLOSE_NARROW(&from);
        return 1;
    }
    for (int s = 0; s < 1000; ++s) newSlot[s] = NO_SLOT;
    /* Individuals first, so that every group's members have new slots. */
    int ok = copy_entries(&from, &to, PBE_INDIVIDUAL, newSlot) &&
             copy_entries(&from, &to, PBE_GROUP, newSlot);
    printf("%u narrow entries, %u wide entries\n", from.header.entryCount, to.header.entryCount);
    ok = ok && from.header.entryCount == to.header.entryCount;
    CLOSE_NARROW(&from);
    CLOSE_WIDE(&to);
    return ok ? 0 : 1;
}
