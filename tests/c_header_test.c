/* The C header from a C host: its version macros agree with the package's
 * version, and the pointer types of the calls serve a host that looks the
 * calls up at run time (dlsym, GetProcAddress). On 32-bit Windows this
 * program is also built with stdcall as the compiler's default (-mrtd): the
 * header's own convention keeps the direct calls and the pointers right, so
 * the stack stays where it was over many calls.
 *
 * usage: c_header_test LIBRARY BOOK   (BOOK and BOOK.2 are removed first) */
#include <phonebk/phonebk.h>

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#define LOOKUP(lib, name) ((void *)GetProcAddress((HMODULE)(lib), name))
/* The books stay open until the program ends: under -mrtd the system's own
 * stdcall calls would need the linker's stdcall fix-ups. */
#define CLOSE_BOOK(pb) ((void)(pb))
#else
#include <dlfcn.h>
#include <unistd.h>
#define LOOKUP(lib, name) dlsym(lib, name)
#define CLOSE_BOOK(pb) close((pb)->file)
#endif

#if PHONEBK_VERSION_MAJOR != EXPECTED_MAJOR || PHONEBK_VERSION_MINOR != EXPECTED_MINOR || \
    PHONEBK_VERSION_PATCH != EXPECTED_PATCH
#error "the header's version is not the package's"
#endif
#if PHONEBK_VERSION_NUMBER != EXPECTED_MAJOR * 10000 + EXPECTED_MINOR * 100 + EXPECTED_PATCH
#error "PHONEBK_VERSION_NUMBER does not join the three parts"
#endif

/* The calls as the pointer types name them; a mismatch of a type with its
 * call stops the build. */
static const PFN_PbCreatePhonebook direct_create = PbCreatePhonebook;
static const PFN_WPbCreatePhonebook direct_wcreate = WPbCreatePhonebook;
static const PFN_PbOpenPhonebook direct_open = PbOpenPhonebook;
static const PFN_WPbOpenPhonebook direct_wopen = WPbOpenPhonebook;
static const PFN_PbGetEntry direct_get = PbGetEntry;
static const PFN_WPbGetEntry direct_wget = WPbGetEntry;
static const PFN_PbFreePBE direct_free = PbFreePBE;
static const PFN_WPbFreePBE direct_wfree = WPbFreePBE;
static const PFN_PbAddEntry direct_add = PbAddEntry;
static const PFN_WPbAddEntry direct_wadd = WPbAddEntry;
static const PFN_PbRemoveEntry direct_remove = PbRemoveEntry;
static const PFN_WPbRemoveEntry direct_wremove = WPbRemoveEntry;
static const PFN_PbModifyEntry direct_modify = PbModifyEntry;
static const PFN_WPbModifyEntry direct_wmodify = WPbModifyEntry;
static const PFN_PbAddToGroup direct_join = PbAddToGroup;
static const PFN_WPbAddToGroup direct_wjoin = WPbAddToGroup;
static const PFN_PbRemoveFromGroup direct_leave = PbRemoveFromGroup;
static const PFN_WPbRemoveFromGroup direct_wleave = WPbRemoveFromGroup;
static const PFN_PbFindFirstOrNext direct_find = PbFindFirstOrNext;
static const PFN_WPbFindFirstOrNext direct_wfind = WPbFindFirstOrNext;
static const PFN_PbFindFirstOrNext2 direct_find2 = PbFindFirstOrNext2;
static const PFN_WPbFindFirstOrNext2 direct_wfind2 = WPbFindFirstOrNext2;

static int fail(const char *what, PB_STATUS status) {
    printf("c_header_test: %s failed, status %u\n", what, (unsigned)status);
    return 1;
}

/* Create, many adds and gets by name, removes, a search: through the
 * pointers that a run-time lookup gave. */
static int run(PFN_PbCreatePhonebook create, PFN_PbAddEntry add, PFN_PbGetEntry get,
               PFN_PbRemoveEntry remove_entry, PFN_PbFindFirstOrNext find, PFN_PbFreePBE release,
               const char *path) {
    char fields[5][60];
    char *pointers[5];
    uint16_t links[1000];
    PHONEBOOK book;
    PBE entry;
    PB_STATUS status = PB_OK;
    int i, hits = 0;
    int16_t cursor = -1;
    char pattern[] = "Host*";
    PBE *hit;

    memset(fields, 0, sizeof fields);
    for (i = 0; i < 5; ++i) pointers[i] = fields[i];
    remove(path);
    if (create(&book, path, &status) == NULL) return fail("create", status);
    for (i = 0; i < 200; ++i) {
        memset(&entry, 0, sizeof entry);
        entry.entryType = PBE_INDIVIDUAL;
        entry.fields = pointers;
        entry.links = links;
        snprintf(entry.name, sizeof entry.name, "Host %d", i);
        snprintf(entry.number, sizeof entry.number, "%d", i);
        if (add(&book, &entry, &status) != 1) return fail("add", status);
        hit = get(&book, NULL, entry.name, entry.number, 0xFFFF, &status);
        if (hit == NULL || hit->index != (uint16_t)i) return fail("get by name", status);
        release(&book, hit, &status);
    }
    for (i = 0; i < 200; i += 2) {
        if (remove_entry(&book, (int16_t)i, &status) != 1) return fail("remove", status);
    }
    do {
        hit = find(&book, NULL, pattern, &cursor, &status);
        if (hit == NULL) break;
        ++hits;
        release(&book, hit, &status);
        strcpy(pattern, "Host*");
    } while (status == PB_OK);
    CLOSE_BOOK(&book);
    if (hits != 100 || status != PB_S_LASTMATCH) return fail("search", status);
    return 0;
}

int PB_CALL main(int argc, char **argv) { /* C's convention also under -mrtd */
    void *library;
    PFN_PbCreatePhonebook create;
    PFN_PbAddEntry add;
    PFN_PbGetEntry get;
    PFN_PbRemoveEntry remove_entry;
    PFN_PbFindFirstOrNext find;
    PFN_PbFreePBE release;
    const void *all[] = {
        (const void *)direct_create, (const void *)direct_wcreate, (const void *)direct_open,
        (const void *)direct_wopen,  (const void *)direct_get,     (const void *)direct_wget,
        (const void *)direct_free,   (const void *)direct_wfree,   (const void *)direct_add,
        (const void *)direct_wadd,   (const void *)direct_remove,  (const void *)direct_wremove,
        (const void *)direct_modify, (const void *)direct_wmodify, (const void *)direct_join,
        (const void *)direct_wjoin,  (const void *)direct_leave,   (const void *)direct_wleave,
        (const void *)direct_find,   (const void *)direct_wfind,   (const void *)direct_find2,
        (const void *)direct_wfind2};
    size_t k;
    char second[1024];

    if (argc != 3) return 2;
    if (strcmp(PHONEBK_VERSION_STRING, EXPECTED_STRING) != 0) return fail("the version text", 0);
    for (k = 0; k < sizeof all / sizeof all[0]; ++k) {
        if (all[k] == NULL) return fail("a call's address", 0);
    }
    /* The direct calls, through the import library. */
    if (run(direct_create, direct_add, direct_get, direct_remove, direct_find, direct_free,
            argv[2]) != 0) {
        return 1;
    }
#if defined(_WIN32)
    library = (void *)LoadLibraryA(argv[1]);
#else
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
#endif
    if (library == NULL) return fail("loading the library", 0);
    create = (PFN_PbCreatePhonebook)LOOKUP(library, "PbCreatePhonebook");
    add = (PFN_PbAddEntry)LOOKUP(library, "PbAddEntry");
    get = (PFN_PbGetEntry)LOOKUP(library, "PbGetEntry");
    remove_entry = (PFN_PbRemoveEntry)LOOKUP(library, "PbRemoveEntry");
    find = (PFN_PbFindFirstOrNext)LOOKUP(library, "PbFindFirstOrNext");
    release = (PFN_PbFreePBE)LOOKUP(library, "PbFreePBE");
    if (!create || !add || !get || !remove_entry || !find || !release) {
        return fail("looking up the calls", 0);
    }
    strncpy(second, argv[2], sizeof second - 3);
    second[sizeof second - 3] = 0;
    strcat(second, ".2");
    if (run(create, add, get, remove_entry, find, release, second) != 0) return 1;
    printf("c_header_test: version %d.%d.%d, direct and looked-up calls agree\n",
           PHONEBK_VERSION_MAJOR, PHONEBK_VERSION_MINOR, PHONEBK_VERSION_PATCH);
    return 0;
}
