/**
 * @file phonebk.h
 * @brief phonebk: a fax phonebook kept in one binary file.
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
 *
 * Rules that hold for every call:
 * - The library does not coordinate handles. Each handle keeps its own copy
 *   of the header and its own window; two read-write handles on one file (the
 *   wide read-write open lets another writer in) adding at once can leave a
 *   damaged file. A host that shares a book between writers must lock it
 *   itself.
 * - The library never syncs: every call has written its changes to the file
 *   when it returns, but flushing them to the disk (fsync, FlushFileBuffers)
 *   is the host's call.
 * - The calling convention is C's (PB_CALL: __cdecl on 32-bit Windows, written
 *   out so that a host compiled with another default still matches) and the
 *   names are exported undecorated, on every build. PFN_<name> is the type of
 *   a pointer to each call, for hosts that look the calls up at run time.
 * - Each call uses at most 16 KiB of the calling thread's stack.
 * - One handle serves one call at a time; calls on different handles may run
 *   on different threads at once.
 *
 * docs/api.md is the manual: every call's outcomes, the search cursor, the
 * window, sharing, limits, locale and Windows.
 */
#ifndef PHONEBK_PHONEBK_H
#define PHONEBK_PHONEBK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#include <wchar.h>
#endif

/**
 * @def PB_API
 * @brief Marks the 22 exported calls: imported from the DLL on Windows (unless
 * PHONEBK_STATIC is defined, for the static library), visible in the shared
 * library elsewhere.
 */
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

/**
 * @def PB_CALL
 * @brief The calling convention of the 22 calls and of their pointer types:
 * the C convention, written out as __cdecl on 32-bit Windows so that a host
 * compiled with another default (-mrtd, /Gz, /Gr) still calls them as the
 * DLL defines them; empty elsewhere, where there is one convention.
 */
#if defined(_WIN32) && !defined(_WIN64)
#define PB_CALL __cdecl
#else
#define PB_CALL
#endif

/** @brief The major version of the library and of this header: 1. */
#define PHONEBK_VERSION_MAJOR 1
/** @brief The minor version: 0. */
#define PHONEBK_VERSION_MINOR 0
/** @brief The patch version: 0. */
#define PHONEBK_VERSION_PATCH 0
/** @brief The version as one number, major * 10000 + minor * 100 + patch. */
#define PHONEBK_VERSION_NUMBER \
    (PHONEBK_VERSION_MAJOR * 10000 + PHONEBK_VERSION_MINOR * 100 + PHONEBK_VERSION_PATCH)
/** @brief The version as text: "1.0.0". */
#define PHONEBK_VERSION_STRING "1.0.0"

#ifdef __cplusplus
extern "C" {
#endif

/**
 * @brief The status word that every call writes; the numbers are the contract.
 *
 * Every call takes its address last and, except PbFreePBE / WPbFreePBE,
 * writes 0 there first. A failed call returns null or 0 and leaves the code of
 * its first failure here.
 */
typedef uint32_t PB_STATUS;

/** @brief The status codes. Numbers that are not listed are never reported. */
enum {
    PB_OK = 0,                    /**< success */
    PB_E_SEEK = 1,                /**< positioning in the file failed */
    PB_E_NOMEM = 2,               /**< out of memory; remove: the entry could not be read */
    PB_E_OPEN = 3,                /**< opening or creating the file failed */
    PB_E_WRITE = 4,               /**< a write failed or wrote fewer bytes than asked */
    PB_E_READ = 5,                /**< a read failed or read fewer bytes than asked */
    PB_E_EXISTS = 9,              /**< create: a file already exists at the path */
    PB_E_NOFILE = 10,             /**< open: no file exists at the path */
    PB_E_NOENTRY = 13,            /**< no entry at the slot */
    PB_E_NOTFOUND = 14,           /**< nothing found */
    PB_S_LASTMATCH = 15,          /**< search: the entry returned is the last match */
    PB_E_FULL = 16,               /**< add: every slot is in use */
    PB_E_INVALID = 17,            /**< add, modify: the entry breaks a rule */
    PB_E_DUPLICATE = 18,          /**< another entry has the same name and number */
    PB_E_SEEKEND = 19,            /**< positioning at the end of the file failed */
    PB_E_TOOLONG = 22,            /**< add to group: the records would become too long */
    PB_E_FIRST_TYPE = 23,         /**< add to group: member not an individual;
                                     remove from group: group not a group */
    PB_E_SECOND_TYPE = 24,        /**< add to group: group not a group;
                                     remove from group: member not an individual */
    PB_E_ALREADY_MEMBER = 25,     /**< add to group: the member is already in the group */
    PB_E_GROUP_LACKS_MEMBER = 26, /**< remove from group: the group does not list the member */
    PB_E_MEMBER_LACKS_GROUP = 27, /**< remove from group: the member does not list the group */
    PB_E_ARGUMENT = 28,           /**< an argument was refused */
    PB_E_MISSING_BUFFER = 30      /**< release: a buffer that the entry calls for is missing */
};

/** @brief Entry types (PBE::entryType, WPBE::entryType). */
enum {
    PBE_INDIVIDUAL = 1, /**< a name, a number, a mark and fieldCount text fields */
    PBE_GROUP = 2       /**< a name, an empty number, a mark and its members */
};

#if defined(_WIN32)
/** @brief A 16-bit UTF-16 text unit of the wide family: wchar_t on Windows. */
typedef wchar_t PB_WCHAR;
#elif defined(__cplusplus)
/** @brief A 16-bit UTF-16 text unit of the wide family: char16_t in C++. */
typedef char16_t PB_WCHAR;
#else
/** @brief A 16-bit UTF-16 text unit of the wide family: uint16_t in C. */
typedef uint16_t PB_WCHAR;
#endif

#if defined(_WIN32)
/** @brief The wide family's file: a HANDLE (close with CloseHandle);
 *  INVALID_HANDLE_VALUE when there is none. */
typedef void *PB_WFILE;
#else
/** @brief The wide family's file: a file descriptor (close with close());
 *  -1 when there is none. */
typedef int32_t PB_WFILE;
#endif

/** @brief The narrow file header: 160 bytes at file offset 0. */
typedef struct PB_HEADER {
    uint8_t signature[2];     /**< 1A BB */
    uint8_t versionMajor;     /**< 1 */
    uint8_t versionMinor;     /**< 11 */
    uint16_t entryCount;      /**< slots in use */
    uint16_t packedWord;      /**< 0; set to 0 again whenever dead bytes are left */
    uint16_t fieldCount;      /**< extra text fields of every individual */
    char fieldLabels[10][15]; /**< ten labels of 15 characters, label k names field k */
} PB_HEADER;

/** @brief The wide file header: 310 bytes at file offset 0. */
typedef struct WPB_HEADER {
    uint8_t signature[2];         /**< 47 53 */
    uint8_t versionMajor;         /**< 2 */
    uint8_t versionMinor;         /**< 2 for a 2500-slot phonebook, 1 for 1000 slots */
    uint16_t entryCount;          /**< slots in use */
    uint16_t packedWord;          /**< 0; set to 0 again whenever dead bytes are left */
    uint16_t fieldCount;          /**< extra text fields of every individual */
    PB_WCHAR fieldLabels[10][15]; /**< ten labels of 15 units, label k names field k */
} WPB_HEADER;

/**
 * @brief An open narrow phonebook, made by PbCreatePhonebook or
 * PbOpenPhonebook.
 *
 * A host reads every field, sets only the three window fields (after create
 * or open), and ends the handle by closing `file` (close(); _lclose on
 * Windows) and, when the library allocated the handle, free().
 */
typedef struct PHONEBOOK {
    PB_HEADER header;    /**< the file's header, byte for byte */
    int32_t file;        /**< the open file; -1 when there is none */
    uint16_t cacheBytes; /**< size of the slot window in bytes, a multiple of 4 (below 4: no
                              window); 0 without one */
    uint32_t *cache;     /**< the host's slot window: cacheBytes / 4 slot values, or null */
    uint16_t cacheFirst; /**< the first slot held in the window; 0xFFFF to have the first
                              lookup fill it */
    int32_t isVersion2;  /**< set by open: 1 for version 2.1 or 2.2 */
} PHONEBOOK;

/**
 * @brief An open wide phonebook, made by WPbCreatePhonebook or
 * WPbOpenPhonebook; used as PHONEBOOK is.
 */
typedef struct WPHONEBOOK {
    WPB_HEADER header;   /**< the file's header, byte for byte */
    PB_WFILE file;       /**< the open file (see PB_WFILE) */
    uint16_t cacheBytes; /**< size of the slot window in bytes; 0 without one */
    uint32_t *cache;     /**< the host's slot window: cacheBytes / 4 slot values, or null */
    uint16_t cacheFirst; /**< the first slot held in the window */
    int32_t isVersion2;  /**< set by open: 1 for version 2.1 or 2.2 */
} WPHONEBOOK;

/**
 * @brief A narrow entry: bytes 0 to 86 are the record head as stored.
 *
 * Made by the host (for add and modify; the host disposes of it), or filled
 * or allocated by get and the searches (an allocated one is released with
 * PbFreePBE).
 */
typedef struct PBE {
    uint16_t index;        /**< the entry's slot */
    uint16_t linkCount;    /**< elements of links in use */
    uint16_t recordLength; /**< length of the stored record, head and body */
    uint8_t entryType;     /**< PBE_INDIVIDUAL or PBE_GROUP */
    uint8_t mark;          /**< 0 or 1; a group's is the AND of its members' */
    char name[32];         /**< the name; ends at its first NUL or fills all 32 */
    char number[47];       /**< the dialling number; all NUL for a group */
    char **fields;         /**< fieldCount pointers to 60-character buffers */
    uint16_t *links;       /**< an individual's groups, or a group's members */
} PBE;

/** @brief A wide entry: bytes 0 to 165 are the record head as stored; used as
 *  PBE is. */
typedef struct WPBE {
    uint16_t index;        /**< the entry's slot */
    uint16_t linkCount;    /**< elements of links in use */
    uint16_t recordLength; /**< length of the stored record, head and body */
    uint8_t entryType;     /**< PBE_INDIVIDUAL or PBE_GROUP */
    uint8_t mark;          /**< 0 or 1; a group's is the AND of its members' */
    PB_WCHAR name[32];     /**< the name; ends at its first NUL or fills all 32 */
    PB_WCHAR number[47];   /**< the dialling number; all NUL for a group */
    PB_WCHAR **fields;     /**< fieldCount pointers to 60-unit buffers */
    uint16_t *links;       /**< an individual's groups, or a group's members */
} WPBE;

/**
 * @brief Create a new, empty phonebook file and return its handle, open for
 * reading and writing (other opens may read, not write), with no window.
 *
 * A path that contains ".qdb2" (case-sensitive) makes a large book: a wide
 * one of version 2.2 with 2500 slots; a narrow one keeps 1000 usable slots.
 *
 * @param buffer the caller's handle to fill, or null to have one allocated
 *               (the host closes its file and releases it with free())
 * @param path   the file to create: 8-bit, or UTF-16 for the wide twin
 * @param status receives the status
 * @return the handle, or null:
 * - PB_E_ARGUMENT: path null; nothing changed
 * - PB_E_EXISTS: something exists at the path; it is left untouched
 * - PB_E_NOMEM: no memory for the handle or the index; no file is left
 * - PB_E_OPEN: the file cannot be created; no file is made
 * - PB_E_WRITE: the header or index could not be written; the file is removed
 * After a failure a caller's buffer holds no open file and an allocated
 * handle has been released.
 */
PB_API PHONEBOOK *PB_CALL PbCreatePhonebook(PHONEBOOK *buffer, const char *path, PB_STATUS *status);
/**
 * @copydoc PbCreatePhonebook
 *
 * The wide twin: a UTF-16 path, a wide book.
 */
PB_API WPHONEBOOK *PB_CALL WPbCreatePhonebook(WPHONEBOOK *buffer, const PB_WCHAR *path,
                                              PB_STATUS *status);

/**
 * @brief Open an existing phonebook file.
 *
 * Access and sharing: narrow read-only lets others read and write; narrow
 * read-write lets others read; wide read-only lets others read; wide
 * read-write lets others read and write, so a second writer gets in and the
 * host must lock a shared book itself.
 *
 * @param buffer   the caller's handle to fill, or null to have one allocated
 * @param path     the file to open
 * @param readOnly other than 0: open for reading only (writing calls then
 *                 fail with PB_E_WRITE and change nothing)
 * @param status   receives the status
 * @return the handle, with the header read and no window, or null:
 * - PB_E_ARGUMENT: path null
 * - PB_E_NOFILE: nothing exists at the path
 * - PB_E_NOMEM: no memory for the handle
 * - PB_E_OPEN: the open failed, was refused by another open's sharing, or
 *   the file is not of this family
 * - PB_E_READ: the file is shorter than the header
 * Nothing is left open after a failure; an allocated handle is released.
 */
PB_API PHONEBOOK *PB_CALL PbOpenPhonebook(PHONEBOOK *buffer, const char *path, int32_t readOnly,
                                          PB_STATUS *status);
/**
 * @copydoc PbOpenPhonebook
 *
 * The wide twin: UTF-16 text, a wide book.
 */
PB_API WPHONEBOOK *PB_CALL WPbOpenPhonebook(WPHONEBOOK *buffer, const PB_WCHAR *path,
                                            int32_t readOnly, PB_STATUS *status);

/**
 * @brief Read the entry of a slot, or with slot 0xFFFF the first entry whose
 * name and number equal these, without regard to case.
 *
 * @param pb     the open book
 * @param entry  the caller's entry to fill in place (for an individual it
 *               needs fieldCount buffers of 60 units; its links array must
 *               hold the record's linkCount), or null to have one allocated,
 *               released with PbFreePBE
 * @param name   read only with slot 0xFFFF
 * @param number read only with slot 0xFFFF
 * @param slot   0 to capacity - 1, or 0xFFFF
 * @param status receives the status
 * @return the entry, or null; the file is never changed:
 * - PB_E_ARGUMENT: pb null; 0xFFFF with a null name or number; a slot above
 *   capacity - 1; an individual for a caller's entry with null fields
 * - PB_E_NOENTRY: by slot, the slot is free or its head cannot be read
 * - PB_E_NOTFOUND: by name, no entry matches
 * - PB_E_SEEK, PB_E_READ: by name, a slot could not be read
 * - PB_E_NOMEM: no memory (an allocated entry is released)
 * - PB_E_READ: the record is damaged or its body cannot be read (a caller's
 *   entry may hold the new head)
 * The wide twin sets the process's locale to the user's default
 * (setlocale(LC_ALL, "")) when it compares names.
 */
PB_API PBE *PB_CALL PbGetEntry(PHONEBOOK *pb, PBE *entry, const char *name, const char *number,
                               uint16_t slot, PB_STATUS *status);
/**
 * @copydoc PbGetEntry
 *
 * The wide twin: UTF-16 text, a wide book.
 */
PB_API WPBE *PB_CALL WPbGetEntry(WPHONEBOOK *pb, WPBE *entry, const PB_WCHAR *name,
                                 const PB_WCHAR *number, uint16_t slot, PB_STATUS *status);

/**
 * @brief Release an entry that get or a search allocated, with its buffers.
 *
 * The status is written only on a fault, so a release on the way out keeps
 * what the call before it reported.
 *
 * @param pb     the book it was read from (only fieldCount is used)
 * @param entry  the entry to release; never one the host made or passed in
 * @param status PB_E_ARGUMENT when pb or entry is null (nothing released);
 *               PB_E_MISSING_BUFFER when a buffer that the entry calls for
 *               is null (the rest is still released); otherwise unchanged
 */
PB_API void PB_CALL PbFreePBE(PHONEBOOK *pb, PBE *entry, PB_STATUS *status);
/**
 * @copydoc PbFreePBE
 *
 * The wide twin: UTF-16 text, a wide book.
 */
PB_API void PB_CALL WPbFreePBE(WPHONEBOOK *pb, WPBE *entry, PB_STATUS *status);

/**
 * @brief Add an individual, or a group with its members, in the lowest free
 * slot.
 *
 * An individual needs a name (not empty, not blanks only), linkCount 0 and
 * fieldCount field buffers each holding a NUL in its first 60 units. A group
 * needs a name, an all-NUL number, and in links the slots of existing
 * individuals; each then joins as by PbAddToGroup. The caller's entry
 * receives index (the slot), recordLength and, for a group, linkCount 0; it is
 * never released.
 *
 * @param pb     the open book
 * @param entry  the new entry
 * @param status receives the status
 * @return 1 when added (status 0), else 0:
 * - PB_E_ARGUMENT: pb or entry null; nothing changed
 * - PB_E_FULL: no free slot; nothing changed
 * - PB_E_INVALID: a rule broken, or a member that is free or not an
 *   individual; the file unchanged
 * - PB_E_DUPLICATE: same name and number as an entry; the file unchanged
 * - PB_E_NOMEM, PB_E_SEEKEND: the file unchanged
 * - PB_E_SEEK, PB_E_READ, PB_E_WRITE: a lookup or a write failed; a record
 *   written is left as dead bytes, and a failed header or slot write leaves
 *   the handle out of step with the file (reopen)
 * - a PbAddToGroup code: the group is added, the members before that one
 *   joined
 */
PB_API int32_t PB_CALL PbAddEntry(PHONEBOOK *pb, PBE *entry, PB_STATUS *status);
/**
 * @copydoc PbAddEntry
 *
 * The wide twin: UTF-16 text, a wide book. It sets the process's locale to
 * the user's default (setlocale(LC_ALL, "")) when it compares names.
 */
PB_API int32_t PB_CALL WPbAddEntry(WPHONEBOOK *pb, WPBE *entry, PB_STATUS *status);

/**
 * @brief Remove the entry of a slot, undoing its links first.
 *
 * The record stays as dead bytes; the slot becomes free, entryCount drops by
 * one and packedWord becomes 0.
 *
 * @param pb     the open book
 * @param slot   0 to capacity - 1
 * @param status receives the status
 * @return 1 when removed (status 0, or PB_E_SEEK / PB_E_READ when reading
 * another member's mark failed on the way), else 0:
 * - PB_E_ARGUMENT: pb null or the slot out of range; nothing changed
 * - PB_E_NOMEM: the entry cannot be read, also for a free slot; nothing
 *   changed
 * - a PbRemoveFromGroup code: the links before that one are undone
 * - PB_E_SEEK, PB_E_WRITE: a header or slot write failed; reopen
 */
PB_API int32_t PB_CALL PbRemoveEntry(PHONEBOOK *pb, int16_t slot, PB_STATUS *status);
/**
 * @copydoc PbRemoveEntry
 *
 * The wide twin: UTF-16 text, a wide book.
 */
PB_API int32_t PB_CALL WPbRemoveEntry(WPHONEBOOK *pb, int16_t slot, PB_STATUS *status);

/**
 * @brief Replace the stored record of a slot by a new version of the entry.
 *
 * Start from what get returned: an individual may change its name, number
 * (not empty), mark and fields; a group its name. Type and links must stay,
 * and a group's mark, number and recordLength. A record not longer than the
 * stored one is written in place, a longer one appended. A changed mark is
 * passed on to the individual's groups.
 *
 * @param pb     the open book
 * @param slot   0 to capacity - 1
 * @param entry  the new version; an individual's recordLength is set
 * @param status receives the status
 * @return 1 when written (status 0, or PB_E_SEEK / PB_E_READ when reading
 * another member's mark failed), else 0:
 * - PB_E_ARGUMENT: pb or entry null, the slot out of range; nothing changed
 * - PB_E_NOENTRY: the stored entry cannot be read; nothing changed
 * - PB_E_INVALID: a rule broken; nothing changed
 * - PB_E_DUPLICATE: another entry has the new name and number
 * - PB_E_NOMEM: the file unchanged
 * - PB_E_SEEKEND, PB_E_SEEK, PB_E_READ, PB_E_WRITE: a positioning, lookup or
 *   write failed; what was written stays (docs/api.md says what)
 */
PB_API int32_t PB_CALL PbModifyEntry(PHONEBOOK *pb, int16_t slot, PBE *entry, PB_STATUS *status);
/**
 * @copydoc PbModifyEntry
 *
 * The wide twin: UTF-16 text, a wide book. It compares in the current
 * locale and never sets it.
 */
PB_API int32_t PB_CALL WPbModifyEntry(WPHONEBOOK *pb, int16_t slot, WPBE *entry, PB_STATUS *status);

/**
 * @brief Make an individual a member of a group, on both sides.
 *
 * Both records are appended anew with the link, then both slots point at
 * them; the former records become dead bytes and packedWord 0. The group's
 * mark follows the rule: its first member's mark, 0 when a member with mark 0
 * joins.
 *
 * @param pb     the open book
 * @param group  the group's slot
 * @param member the individual's slot
 * @param status receives the status
 * @return 1 when joined, else 0:
 * - PB_E_ARGUMENT: pb null or a slot above capacity - 1
 * - PB_E_NOENTRY, PB_E_NOMEM, PB_E_READ: an entry cannot be read
 * - PB_E_FIRST_TYPE: the member is not an individual
 * - PB_E_SECOND_TYPE: the group is not a group
 * - PB_E_ALREADY_MEMBER: the group lists the member already
 * - PB_E_TOOLONG: the two records and packedWord exceed 32766 bytes
 * - PB_E_SEEKEND: positioning at the end failed
 * All of those leave the file unchanged.
 * - PB_E_SEEK, PB_E_WRITE: a write failed; the records written are dead
 *   bytes, and a failed group slot write leaves the link on the member's
 *   side only
 */
PB_API int32_t PB_CALL PbAddToGroup(PHONEBOOK *pb, uint16_t group, uint16_t member,
                                    PB_STATUS *status);
/**
 * @copydoc PbAddToGroup
 *
 * The wide twin: UTF-16 text, a wide book.
 */
PB_API int32_t PB_CALL WPbAddToGroup(WPHONEBOOK *pb, uint16_t group, uint16_t member,
                                     PB_STATUS *status);

/**
 * @brief Take an individual out of a group, on both sides, in place.
 *
 * In each record the last link is written over the removed one, so the
 * order of the remaining links changes. The group's mark becomes 1 when a
 * member with mark 0 leaves and all others have mark 1.
 *
 * @param pb     the open book
 * @param group  the group's slot, 0 to capacity - 1
 * @param member the individual's slot, 0 to capacity - 1
 * @param status receives the status
 * @return 1 when removed (status 0, or PB_E_SEEK / PB_E_READ when reading
 * another member's mark failed), else 0:
 * - PB_E_ARGUMENT: pb null or a slot out of range
 * - PB_E_NOENTRY, PB_E_NOMEM, PB_E_READ, PB_E_SEEK: an entry or slot cannot
 *   be read
 * - PB_E_FIRST_TYPE: the group is not a group
 * - PB_E_SECOND_TYPE: the member is not an individual
 * - PB_E_GROUP_LACKS_MEMBER: the group does not list the member
 * - PB_E_MEMBER_LACKS_GROUP: the member does not list the group
 * All of those leave the file unchanged (the handle's packedWord is 0).
 * - PB_E_SEEK, PB_E_WRITE: a write failed part way; docs/api.md says what the
 *   two records then hold
 */
PB_API int32_t PB_CALL PbRemoveFromGroup(PHONEBOOK *pb, int16_t group, int16_t member,
                                         PB_STATUS *status);
/**
 * @copydoc PbRemoveFromGroup
 *
 * The wide twin: UTF-16 text, a wide book.
 */
PB_API int32_t PB_CALL WPbRemoveFromGroup(WPHONEBOOK *pb, int16_t group, int16_t member,
                                          PB_STATUS *status);

/**
 * @brief Walk the entries whose name matches a wildcard pattern, without
 * regard to case (the pattern is lower-cased in place).
 *
 * '*' matches any run, '?' one unit; the whole name must match. Start with
 * the cursor at -1 or 0 and call again while the status is 0; the hit's slot
 * is its index.
 *
 * @param pb      the open book
 * @param entry   the caller's entry (fieldCount buffers, links for
 *                capacity - 1 elements), or null to have each hit allocated
 *                (release it with PbFreePBE)
 * @param pattern a writable NUL-terminated pattern
 * @param cursor  the caller's cursor: where the scan starts, and afterwards
 *                where the next call goes on
 * @param status  receives the status
 * @return the hit, or null:
 * - PB_OK with a hit: another match follows; the cursor is on it
 * - PB_S_LASTMATCH with a hit: it was the last; the cursor is -1
 * - PB_E_NOTFOUND: no match; the cursor is the capacity
 * - PB_E_ARGUMENT: pb, pattern or cursor null, or the cursor below -1 or
 *   above capacity - 1; or a caller's entry with null fields for an individual
 * - PB_E_NOMEM, PB_E_READ: the hit could not be read; the cursor is on it
 * The file is never changed.
 */
PB_API PBE *PB_CALL PbFindFirstOrNext(PHONEBOOK *pb, PBE *entry, char *pattern, int16_t *cursor,
                                      PB_STATUS *status);
/**
 * @copydoc PbFindFirstOrNext
 *
 * The wide twin: UTF-16 text, a wide book.
 */
PB_API WPBE *PB_CALL WPbFindFirstOrNext(WPHONEBOOK *pb, WPBE *entry, PB_WCHAR *pattern,
                                        int16_t *cursor, PB_STATUS *status);

/**
 * @brief Walk the entries whose name words match a list of word patterns,
 * each pattern taking a word of its own.
 *
 * The name is lower-cased and cut at blanks; the patterns are not
 * lower-cased. Cursor, entry and statuses are those of PbFindFirstOrNext.
 *
 * @param pb       the open book
 * @param entry    as for PbFindFirstOrNext
 * @param patterns an array of pointers to locations that hold the patterns'
 *                 addresses, ending at an element whose location holds null
 * @param cursor   as for PbFindFirstOrNext
 * @param status   receives the status
 * @return the hit, or null, as for PbFindFirstOrNext
 */
PB_API PBE *PB_CALL PbFindFirstOrNext2(PHONEBOOK *pb, PBE *entry,
                                       const char *const *const *patterns, int16_t *cursor,
                                       PB_STATUS *status);
/**
 * @copydoc PbFindFirstOrNext2
 *
 * The wide twin: UTF-16 text, a wide book.
 */
PB_API WPBE *PB_CALL WPbFindFirstOrNext2(WPHONEBOOK *pb, WPBE *entry,
                                         const PB_WCHAR *const *const *patterns, int16_t *cursor,
                                         PB_STATUS *status);

/**
 * @name Pointer types
 * @brief PFN_<call> is the type of a pointer to each call, with its calling
 * convention, for hosts that look the calls up at run time (GetProcAddress,
 * dlsym).
 * @{
 */
typedef PHONEBOOK *(PB_CALL *PFN_PbCreatePhonebook)(PHONEBOOK *, const char *,
                                                    PB_STATUS *); /**< PbCreatePhonebook */
typedef WPHONEBOOK *(PB_CALL *PFN_WPbCreatePhonebook)(WPHONEBOOK *, const PB_WCHAR *,
                                                      PB_STATUS *); /**< WPbCreatePhonebook */
typedef PHONEBOOK *(PB_CALL *PFN_PbOpenPhonebook)(PHONEBOOK *, const char *, int32_t,
                                                  PB_STATUS *); /**< PbOpenPhonebook */
typedef WPHONEBOOK *(PB_CALL *PFN_WPbOpenPhonebook)(WPHONEBOOK *, const PB_WCHAR *, int32_t,
                                                    PB_STATUS *); /**< WPbOpenPhonebook */
typedef PBE *(PB_CALL *PFN_PbGetEntry)(PHONEBOOK *, PBE *, const char *, const char *, uint16_t,
                                       PB_STATUS *); /**< PbGetEntry */
typedef WPBE *(PB_CALL *PFN_WPbGetEntry)(WPHONEBOOK *, WPBE *, const PB_WCHAR *, const PB_WCHAR *,
                                         uint16_t, PB_STATUS *);              /**< WPbGetEntry */
typedef void(PB_CALL *PFN_PbFreePBE)(PHONEBOOK *, PBE *, PB_STATUS *);        /**< PbFreePBE */
typedef void(PB_CALL *PFN_WPbFreePBE)(WPHONEBOOK *, WPBE *, PB_STATUS *);     /**< WPbFreePBE */
typedef int32_t(PB_CALL *PFN_PbAddEntry)(PHONEBOOK *, PBE *, PB_STATUS *);    /**< PbAddEntry */
typedef int32_t(PB_CALL *PFN_WPbAddEntry)(WPHONEBOOK *, WPBE *, PB_STATUS *); /**< WPbAddEntry */
typedef int32_t(PB_CALL *PFN_PbRemoveEntry)(PHONEBOOK *, int16_t,
                                            PB_STATUS *); /**< PbRemoveEntry */
typedef int32_t(PB_CALL *PFN_WPbRemoveEntry)(WPHONEBOOK *, int16_t,
                                             PB_STATUS *); /**< WPbRemoveEntry */
typedef int32_t(PB_CALL *PFN_PbModifyEntry)(PHONEBOOK *, int16_t, PBE *,
                                            PB_STATUS *); /**< PbModifyEntry */
typedef int32_t(PB_CALL *PFN_WPbModifyEntry)(WPHONEBOOK *, int16_t, WPBE *,
                                             PB_STATUS *); /**< WPbModifyEntry */
typedef int32_t(PB_CALL *PFN_PbAddToGroup)(PHONEBOOK *, uint16_t, uint16_t,
                                           PB_STATUS *); /**< PbAddToGroup */
typedef int32_t(PB_CALL *PFN_WPbAddToGroup)(WPHONEBOOK *, uint16_t, uint16_t,
                                            PB_STATUS *); /**< WPbAddToGroup */
typedef int32_t(PB_CALL *PFN_PbRemoveFromGroup)(PHONEBOOK *, int16_t, int16_t,
                                                PB_STATUS *); /**< PbRemoveFromGroup */
typedef int32_t(PB_CALL *PFN_WPbRemoveFromGroup)(WPHONEBOOK *, int16_t, int16_t,
                                                 PB_STATUS *); /**< WPbRemoveFromGroup */
typedef PBE *(PB_CALL *PFN_PbFindFirstOrNext)(PHONEBOOK *, PBE *, char *, int16_t *,
                                              PB_STATUS *); /**< PbFindFirstOrNext */
typedef WPBE *(PB_CALL *PFN_WPbFindFirstOrNext)(WPHONEBOOK *, WPBE *, PB_WCHAR *, int16_t *,
                                                PB_STATUS *); /**< WPbFindFirstOrNext */
typedef PBE *(PB_CALL *PFN_PbFindFirstOrNext2)(PHONEBOOK *, PBE *, const char *const *const *,
                                               int16_t *, PB_STATUS *); /**< PbFindFirstOrNext2 */
typedef WPBE *(PB_CALL *PFN_WPbFindFirstOrNext2)(WPHONEBOOK *, WPBE *,
                                                 const PB_WCHAR *const *const *, int16_t *,
                                                 PB_STATUS *); /**< WPbFindFirstOrNext2 */
/** @} */

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The layout is the contract: check every size and offset where the header is used.
   (Not part of the documented interface.) */
/** @cond */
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
/** @endcond */

#endif /* PHONEBK_PHONEBK_H */
