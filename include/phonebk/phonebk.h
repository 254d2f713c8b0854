/*
 * phonebk: a fax phonebook kept in one binary file.
 *
 * Two families of calls work on two file layouts: the narrow family (Pb...)
 * takes 8-bit text and keeps the older layout, the wide family (WPb...) takes
 * UTF-16 text and keeps the newer one. Every call reports by its result and by
 * a status code written into the caller's PB_STATUS, whose address it takes
 * last. The structures below begin with the exact bytes of the file's header
 * or record head, so the library reads and writes those as one block.
 *
 * There is no close call: a host closes the handle's `file` with the
 * platform's close and releases a handle that the library allocated with the
 * C runtime's free(). Entries that the library allocated are released with
 * PbFreePBE / WPbFreePBE.
 */
#ifndef PHONEBK_PHONEBK_H
#define PHONEBK_PHONEBK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#include <wchar.h>
#endif

#if defined(_WIN32)
#if defined(PHONEBK_BUILDING)
#define PB_API __declspec(dllexport)
#elif defined(PHONEBK_STATIC)
#define PB_API
#else
#define PB_API __declspec(dllimport)
#endif
#elif defined(PHONEBK_BUILDING)
#define PB_API __attribute__((visibility("default")))
#else
#define PB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The status word that every call writes; the numbers are the contract. */
typedef uint32_t PB_STATUS;

enum {
    PB_OK = 0,                    /* success */
    PB_E_SEEK = 1,                /* positioning in the file failed */
    PB_E_NOMEM = 2,               /* out of memory; remove: the entry could not be read */
    PB_E_OPEN = 3,                /* opening or creating the file failed */
    PB_E_WRITE = 4,               /* a write failed or wrote fewer bytes than asked */
    PB_E_READ = 5,                /* a read failed or read fewer bytes than asked */
    PB_E_EXISTS = 9,              /* create: a file already exists at the path */
    PB_E_NOFILE = 10,             /* open: no file exists at the path */
    PB_E_NOENTRY = 13,            /* no entry at the slot */
    PB_E_NOTFOUND = 14,           /* nothing found */
    PB_S_LASTMATCH = 15,          /* search: the entry returned is the last match */
    PB_E_FULL = 16,               /* add: every slot is in use */
    PB_E_INVALID = 17,            /* add, modify: the entry breaks a rule */
    PB_E_DUPLICATE = 18,          /* another entry has the same name and number */
    PB_E_SEEKEND = 19,            /* positioning at the end of the file failed */
    PB_E_TOOLONG = 22,            /* add to group: the records would become too long */
    PB_E_FIRST_TYPE = 23,         /* add to group: member not an individual;
                                     remove from group: group not a group */
    PB_E_SECOND_TYPE = 24,        /* add to group: group not a group;
                                     remove from group: member not an individual */
    PB_E_ALREADY_MEMBER = 25,     /* add to group: the member is already in the group */
    PB_E_GROUP_LACKS_MEMBER = 26, /* remove from group: the group does not list the member */
    PB_E_MEMBER_LACKS_GROUP = 27, /* remove from group: the member does not list the group */
    PB_E_ARGUMENT = 28,           /* an argument was refused */
    PB_E_MISSING_BUFFER = 30      /* release: a buffer that the entry calls for is missing */
};

/* Entry types (PBE.entryType). */
enum { PBE_INDIVIDUAL = 1, PBE_GROUP = 2 };

/* A 16-bit text unit of the wide family. */
#if defined(_WIN32)
typedef wchar_t PB_WCHAR;
#elif defined(__cplusplus)
typedef char16_t PB_WCHAR;
#else
typedef uint16_t PB_WCHAR;
#endif

/* The wide family's file: the platform's handle on Windows, a descriptor elsewhere. */
#if defined(_WIN32)
typedef void *PB_WFILE; /* HANDLE; INVALID_HANDLE_VALUE when there is none */
#else
typedef int32_t PB_WFILE; /* file descriptor; -1 when there is none */
#endif

/* The narrow file header: 160 bytes at file offset 0. */
typedef struct PB_HEADER {
    uint8_t signature[2]; /* 1A BB */
    uint8_t versionMajor; /* 1 */
    uint8_t versionMinor; /* 11 */
    uint16_t entryCount;  /* slots in use */
    uint16_t packedWord;  /* 0; set to 0 again whenever dead bytes are left */
    uint16_t fieldCount;  /* extra text fields of every individual */
    char fieldLabels[10][15];
} PB_HEADER;

/* The wide file header: 310 bytes at file offset 0. */
typedef struct WPB_HEADER {
    uint8_t signature[2]; /* 47 53 */
    uint8_t versionMajor; /* 2 */
    uint8_t versionMinor; /* 2 for a 2500-slot phonebook, 1 for 1000 slots */
    uint16_t entryCount;
    uint16_t packedWord;
    uint16_t fieldCount;
    PB_WCHAR fieldLabels[10][15];
} WPB_HEADER;

/* An open narrow phonebook. */
typedef struct PHONEBOOK {
    PB_HEADER header;   /* the file's header, byte for byte */
    int32_t file;       /* the open file; -1 when there is none */
    uint16_t cacheBytes; /* size of the slot window in bytes; 0 without one */
    uint32_t *cache;    /* the host's slot window: cacheBytes / 4 slot values, or null */
    uint16_t cacheFirst; /* the first slot held in the window */
    int32_t isVersion2; /* set by open: 1 for version 2.1 or 2.2 */
} PHONEBOOK;

/* An open wide phonebook. */
typedef struct WPHONEBOOK {
    WPB_HEADER header;
    PB_WFILE file;
    uint16_t cacheBytes;
    uint32_t *cache;
    uint16_t cacheFirst;
    int32_t isVersion2;
} WPHONEBOOK;

/* A narrow entry: bytes 0 to 86 are the record head as stored. */
typedef struct PBE {
    uint16_t index;        /* the entry's slot */
    uint16_t linkCount;    /* elements of links in use */
    uint16_t recordLength; /* length of the stored record, head and body */
    uint8_t entryType;     /* PBE_INDIVIDUAL or PBE_GROUP */
    uint8_t mark;          /* 0 or 1; a group's is the AND of its members' */
    char name[32];
    char number[47];       /* all NUL for a group */
    char **fields;         /* fieldCount pointers to 60-character buffers */
    uint16_t *links;       /* an individual's groups, or a group's members */
} PBE;

/* A wide entry: bytes 0 to 165 are the record head as stored. */
typedef struct WPBE {
    uint16_t index;
    uint16_t linkCount;
    uint16_t recordLength;
    uint8_t entryType;
    uint8_t mark;
    PB_WCHAR name[32];
    PB_WCHAR number[47];
    PB_WCHAR **fields; /* fieldCount pointers to 60-unit buffers */
    uint16_t *links;
} WPBE;

/* Create a new, empty phonebook file and return its handle. */
PB_API PHONEBOOK *PbCreatePhonebook(PHONEBOOK *buffer, const char *path, PB_STATUS *status);
PB_API WPHONEBOOK *WPbCreatePhonebook(WPHONEBOOK *buffer, const PB_WCHAR *path, PB_STATUS *status);

/* Open an existing phonebook file; readOnly other than 0 opens it for reading only. */
PB_API PHONEBOOK *PbOpenPhonebook(PHONEBOOK *buffer, const char *path, int32_t readOnly,
                                  PB_STATUS *status);
PB_API WPHONEBOOK *WPbOpenPhonebook(WPHONEBOOK *buffer, const PB_WCHAR *path, int32_t readOnly,
                                    PB_STATUS *status);

/* Read the entry of a slot, or with slot 0xFFFF the entry with this name and number. */
PB_API PBE *PbGetEntry(PHONEBOOK *pb, PBE *entry, const char *name, const char *number,
                       uint16_t slot, PB_STATUS *status);
PB_API WPBE *WPbGetEntry(WPHONEBOOK *pb, WPBE *entry, const PB_WCHAR *name,
                         const PB_WCHAR *number, uint16_t slot, PB_STATUS *status);

/* Release an entry that the library allocated. */
PB_API void PbFreePBE(PHONEBOOK *pb, PBE *entry, PB_STATUS *status);
PB_API void WPbFreePBE(WPHONEBOOK *pb, WPBE *entry, PB_STATUS *status);

/* Add an individual, or a group with its members, in the lowest free slot. */
PB_API int32_t PbAddEntry(PHONEBOOK *pb, PBE *entry, PB_STATUS *status);
PB_API int32_t WPbAddEntry(WPHONEBOOK *pb, WPBE *entry, PB_STATUS *status);

/* Remove the entry of a slot, undoing its links first. */
PB_API int32_t PbRemoveEntry(PHONEBOOK *pb, int16_t slot, PB_STATUS *status);
PB_API int32_t WPbRemoveEntry(WPHONEBOOK *pb, int16_t slot, PB_STATUS *status);

/* Replace the stored record of a slot by a new version of the entry. */
PB_API int32_t PbModifyEntry(PHONEBOOK *pb, int16_t slot, PBE *entry, PB_STATUS *status);
PB_API int32_t WPbModifyEntry(WPHONEBOOK *pb, int16_t slot, WPBE *entry, PB_STATUS *status);

/* Make an individual a member of a group, on both sides. */
PB_API int32_t PbAddToGroup(PHONEBOOK *pb, uint16_t group, uint16_t member, PB_STATUS *status);
PB_API int32_t WPbAddToGroup(WPHONEBOOK *pb, uint16_t group, uint16_t member, PB_STATUS *status);

/* Take an individual out of a group, on both sides. */
PB_API int32_t PbRemoveFromGroup(PHONEBOOK *pb, int16_t group, int16_t member, PB_STATUS *status);
PB_API int32_t WPbRemoveFromGroup(WPHONEBOOK *pb, int16_t group, int16_t member,
                                  PB_STATUS *status);

/* Walk the entries whose name matches a wildcard pattern (lower-cased in place). */
PB_API PBE *PbFindFirstOrNext(PHONEBOOK *pb, PBE *entry, char *pattern, int16_t *cursor,
                              PB_STATUS *status);
PB_API WPBE *WPbFindFirstOrNext(WPHONEBOOK *pb, WPBE *entry, PB_WCHAR *pattern, int16_t *cursor,
                                PB_STATUS *status);

/* Walk the entries whose name words match a list of word patterns. */
PB_API PBE *PbFindFirstOrNext2(PHONEBOOK *pb, PBE *entry, const char *const *const *patterns,
                               int16_t *cursor, PB_STATUS *status);
PB_API WPBE *WPbFindFirstOrNext2(WPHONEBOOK *pb, WPBE *entry,
                                 const PB_WCHAR *const *const *patterns, int16_t *cursor,
                                 PB_STATUS *status);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The layout is the contract: check every size and offset where the header is used. */
#if defined(__cplusplus)
#define PB_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define PB_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else /* C99: a negative array size stops the build */
#define PB_STATIC_ASSERT_JOIN2(a, b) a##b
#define PB_STATIC_ASSERT_JOIN(a, b) PB_STATIC_ASSERT_JOIN2(a, b)
#define PB_STATIC_ASSERT(cond, msg) \
    typedef char PB_STATIC_ASSERT_JOIN(pb_static_assert_, __LINE__)[(cond) ? 1 : -1]
#endif

PB_STATIC_ASSERT(sizeof(PB_WCHAR) == 2, "a wide text unit is 16 bits");
PB_STATIC_ASSERT(sizeof(PB_STATUS) == 4, "the status word is 32 bits");
PB_STATIC_ASSERT(sizeof(PB_HEADER) == 160, "narrow header is 160 bytes");
PB_STATIC_ASSERT(sizeof(WPB_HEADER) == 310, "wide header is 310 bytes");
PB_STATIC_ASSERT(offsetof(PB_HEADER, signature) == 0, "signature at 0");
PB_STATIC_ASSERT(offsetof(PB_HEADER, versionMajor) == 2, "versionMajor at 2");
PB_STATIC_ASSERT(offsetof(PB_HEADER, versionMinor) == 3, "versionMinor at 3");
PB_STATIC_ASSERT(offsetof(PB_HEADER, entryCount) == 4, "entryCount at 4");
PB_STATIC_ASSERT(offsetof(PB_HEADER, packedWord) == 6, "packedWord at 6");
PB_STATIC_ASSERT(offsetof(PB_HEADER, fieldCount) == 8, "fieldCount at 8");
PB_STATIC_ASSERT(offsetof(PB_HEADER, fieldLabels) == 10, "labels at 10");
PB_STATIC_ASSERT(sizeof(((PB_HEADER *)0)->fieldLabels[0]) == 15, "narrow label is 15 bytes");
PB_STATIC_ASSERT(offsetof(WPB_HEADER, signature) == 0, "signature at 0");
PB_STATIC_ASSERT(offsetof(WPB_HEADER, versionMajor) == 2, "versionMajor at 2");
PB_STATIC_ASSERT(offsetof(WPB_HEADER, versionMinor) == 3, "versionMinor at 3");
PB_STATIC_ASSERT(offsetof(WPB_HEADER, entryCount) == 4, "entryCount at 4");
PB_STATIC_ASSERT(offsetof(WPB_HEADER, packedWord) == 6, "packedWord at 6");
PB_STATIC_ASSERT(offsetof(WPB_HEADER, fieldCount) == 8, "fieldCount at 8");
PB_STATIC_ASSERT(offsetof(WPB_HEADER, fieldLabels) == 10, "labels at 10");
PB_STATIC_ASSERT(sizeof(((WPB_HEADER *)0)->fieldLabels[0]) == 30, "wide label is 30 bytes");
PB_STATIC_ASSERT(offsetof(PHONEBOOK, header) == 0, "handle begins with the header");
PB_STATIC_ASSERT(offsetof(WPHONEBOOK, header) == 0, "handle begins with the header");
PB_STATIC_ASSERT(offsetof(PBE, index) == 0, "index at 0");
PB_STATIC_ASSERT(offsetof(PBE, linkCount) == 2, "linkCount at 2");
PB_STATIC_ASSERT(offsetof(PBE, recordLength) == 4, "recordLength at 4");
PB_STATIC_ASSERT(offsetof(PBE, entryType) == 6, "entryType at 6");
PB_STATIC_ASSERT(offsetof(PBE, mark) == 7, "mark at 7");
PB_STATIC_ASSERT(offsetof(PBE, name) == 8, "narrow name at 8");
PB_STATIC_ASSERT(offsetof(PBE, number) == 40, "narrow number at 40");
PB_STATIC_ASSERT(offsetof(PBE, number) + sizeof(((PBE *)0)->number) == 87,
                 "narrow head ends at 87");
PB_STATIC_ASSERT(offsetof(PBE, fields) >= 87, "narrow head is 87 bytes");
PB_STATIC_ASSERT(offsetof(PBE, links) > offsetof(PBE, fields), "links after fields");
PB_STATIC_ASSERT(offsetof(WPBE, index) == 0, "index at 0");
PB_STATIC_ASSERT(offsetof(WPBE, linkCount) == 2, "linkCount at 2");
PB_STATIC_ASSERT(offsetof(WPBE, recordLength) == 4, "recordLength at 4");
PB_STATIC_ASSERT(offsetof(WPBE, entryType) == 6, "entryType at 6");
PB_STATIC_ASSERT(offsetof(WPBE, mark) == 7, "mark at 7");
PB_STATIC_ASSERT(offsetof(WPBE, name) == 8, "wide name at 8");
PB_STATIC_ASSERT(offsetof(WPBE, number) == 72, "wide number at 72");
PB_STATIC_ASSERT(offsetof(WPBE, number) + sizeof(((WPBE *)0)->number) == 166,
                 "wide head ends at 166");
PB_STATIC_ASSERT(offsetof(WPBE, fields) >= 166, "wide head is 166 bytes");
PB_STATIC_ASSERT(offsetof(WPBE, links) > offsetof(WPBE, fields), "links after fields");

#undef PB_STATIC_ASSERT

#endif /* PHONEBK_PHONEBK_H */
