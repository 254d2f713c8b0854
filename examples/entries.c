/*
 * Changes entries and groups and reads each outcome from the result and the
 * status: an add refused as a duplicate, a group added with a member, a
 * second member joining, a modify that carries a cleared mark to the group,
 * a member leaving, and a remove that undoes the removed entry's links.
 *
 * usage: entries path   (the path must not exist yet)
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

static int failures = 0;

/* Compares a call's outcome with what it should give; the status is read
   through its address, after the call. */
static void expect(const char *what, int32_t result, const PB_STATUS *status, int32_t wantResult,
                   PB_STATUS wantStatus) {
    int ok = result == wantResult && *status == wantStatus;
    printf("%-28s result %d, status %2u%s\n", what, result, (unsigned)*status, ok ? "" : " WRONG");
    failures += !ok;
}

/* The mark of the entry at a slot, or -1 when it cannot be read. */
static int mark_of(PHONEBOOK *pb, uint16_t slot) {
    PB_STATUS status;
    PBE *entry = PbGetEntry(pb, NULL, NULL, NULL, slot, &status);
    if (entry == NULL) return -1;
    int mark = entry->mark;
    PbFreePBE(pb, entry, &status);
    return mark;
}

int main(int argc, char **argv) {
    PB_STATUS status;
    PHONEBOOK book;
    char buffers[5][60];
    char *fields[5];
    PBE person, group;
    uint16_t members[1] = {0};
    if (argc != 2 || PbCreatePhonebook(&book, argv[1], &status) == NULL) return 1;

    memset(buffers, 0, sizeof buffers);
    memset(&person, 0, sizeof person);
    for (int k = 0; k < 5; ++k) fields[k] = buffers[k];
    person.entryType = PBE_INDIVIDUAL;
    person.mark = 1;
    person.fields = fields;
    strcpy(person.name, "Ann Smith");
    strcpy(person.number, "555 0100");
    expect("add Ann (slot 0)", PbAddEntry(&book, &person, &status), &status, 1, PB_OK);
    strcpy(person.name, "ANN SMITH"); /* names and numbers compare without case */
    expect("add ANN SMITH again", PbAddEntry(&book, &person, &status), &status, 0, PB_E_DUPLICATE);
    strcpy(person.name, "Bob Jones");
    strcpy(person.number, "555 0199");
    expect("add Bob (slot 1)", PbAddEntry(&book, &person, &status), &status, 1, PB_OK);

    /* A group's number stays empty; its members are existing individuals. */
    memset(&group, 0, sizeof group);
    group.entryType = PBE_GROUP;
    strcpy(group.name, "Sales");
    group.linkCount = 1;
    group.links = members;
    expect("add Sales with Ann (slot 2)", PbAddEntry(&book, &group, &status), &status, 1, PB_OK);
    expect("Bob joins Sales", PbAddToGroup(&book, 2, 1, &status), &status, 1, PB_OK);
    expect("Bob joins Sales again", PbAddToGroup(&book, 2, 1, &status), &status, 0,
           PB_E_ALREADY_MEMBER);
    expect("Sales joins Bob", PbAddToGroup(&book, 1, 2, &status), &status, 0, PB_E_FIRST_TYPE);

    /* Modify starts from the stored entry: links and type must not change. */
    PBE *bob = PbGetEntry(&book, NULL, NULL, NULL, 1, &status);
    if (bob == NULL) return 1;
    bob->mark = 0;
    strcpy(bob->fields[0], "Jones & Co");
    expect("modify Bob, mark 0", PbModifyEntry(&book, 1, bob, &status), &status, 1, PB_OK);
    PbFreePBE(&book, bob, &status);
    printf("Sales mark after Bob's is cleared: %d\n", mark_of(&book, 2));
    failures += mark_of(&book, 2) != 0;

    expect("Bob leaves Sales", PbRemoveFromGroup(&book, 2, 1, &status), &status, 1, PB_OK);
    printf("Sales mark with Ann (mark 1) alone: %d\n", mark_of(&book, 2));
    expect("Bob leaves Sales again", PbRemoveFromGroup(&book, 2, 1, &status), &status, 0,
           PB_E_GROUP_LACKS_MEMBER);
    expect("remove Ann", PbRemoveEntry(&book, 0, &status), &status, 1, PB_OK);
    expect("remove Ann again", PbRemoveEntry(&book, 0, &status), &status, 0, PB_E_NOMEM);
    PBE *sales = PbGetEntry(&book, NULL, NULL, NULL, 2, &status);
    expect("Sales has no members left", sales != NULL && sales->linkCount == 0, &status, 1, PB_OK);
    if (sales != NULL) PbFreePBE(&book, sales, &status);
    expect("get free slot 0", PbGetEntry(&book, NULL, NULL, NULL, 0, &status) != NULL, &status, 0,
           PB_E_NOENTRY);
    expect("remove slot 1000", PbRemoveEntry(&book, 1000, &status), &status, 0, PB_E_ARGUMENT);
    CLOSE_BOOK(&book);
    return failures != 0;
}
