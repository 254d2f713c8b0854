// The exported calls of one family under one name, so a fuzz target is
// written once for both widths.
#ifndef PHONEBK_FUZZ_BOOK_API_H
#define PHONEBK_FUZZ_BOOK_API_H

#include <unistd.h>

#include <string>

#include "phonebk/phonebk.h"
#include "store/layout.h"

namespace pb::fuzz {

// Left undefined on purpose of the type system: a layout with no specialization below fails to
// compile instead of picking a wrong family.
template <class L>
struct BookApi;

// Stateless forwarding to the Pb calls. Code templated on L works for both widths as long as the
// two specializations keep the same member names and parameter order, so change them together.
template <>
struct BookApi<Narrow> {
    using Char = char;
    using Book = PHONEBOOK;
    using Entry = PBE;
    static constexpr const char *kName = "narrow";

    // Callers pass the path in both forms and each width uses its own; here the UTF-16 one is
    // ignored.
    static Book *create(Book *b, const std::string &path, const std::u16string &, PB_STATUS *st) {
        return PbCreatePhonebook(b, path.c_str(), st);
    }
    static Book *open(Book *b, const std::string &path, const std::u16string &, bool readOnly,
                      PB_STATUS *st) {
        return PbOpenPhonebook(b, path.c_str(), readOnly ? 1 : 0, st);
    }
    // A null e asks the library to allocate the entry, which then goes back through freeEntry.
    // Slot 0xFFFF selects by name and number instead.
    static Entry *get(Book *b, Entry *e, const Char *name, const Char *number, uint16_t slot,
                      PB_STATUS *st) {
        return PbGetEntry(b, e, name, number, slot, st);
    }
    static void freeEntry(Book *b, Entry *e, PB_STATUS *st) { PbFreePBE(b, e, st); }
    static int32_t add(Book *b, Entry *e, PB_STATUS *st) { return PbAddEntry(b, e, st); }
    // The slot is signed here but unsigned in get, so a caller's 0xFFFF arrives as -1.
    static int32_t remove(Book *b, int16_t slot, PB_STATUS *st) {
        return PbRemoveEntry(b, slot, st);
    }
    static int32_t modify(Book *b, int16_t slot, Entry *e, PB_STATUS *st) {
        return PbModifyEntry(b, slot, e, st);
    }
    // The group comes first, then the member; an individual in first place is refused with
    // PB_E_FIRST_TYPE.
    static int32_t addToGroup(Book *b, uint16_t g, uint16_t m, PB_STATUS *st) {
        return PbAddToGroup(b, g, m, st);
    }
    static int32_t removeFromGroup(Book *b, int16_t g, int16_t m, PB_STATUS *st) {
        return PbRemoveFromGroup(b, g, m, st);
    }
    // The pattern is not const because the search lower-cases it in place; pass a writable copy.
    // The cursor is updated for the next call.
    static Entry *find(Book *b, Entry *e, Char *pattern, int16_t *cursor, PB_STATUS *st) {
        return PbFindFirstOrNext(b, e, pattern, cursor, st);
    }
    // Each list element points to a pattern pointer, and an element pointing to a null pattern
    // ends the list: two words need three elements.
    static Entry *findWords(Book *b, Entry *e, const Char *const *const *patterns, int16_t *cursor,
                            PB_STATUS *st) {
        return PbFindFirstOrNext2(b, e, patterns, cursor, st);
    }
    // The :: is needed: a plain close would find this member, which takes a Book, not a
    // descriptor. The struct itself is not freed, so one that create allocated remains the
    // caller's to free.
    static void close(Book *b) { ::close(b->file); }
};

template <>
struct BookApi<Wide> {
    using Char = PB_WCHAR;
    using Book = WPHONEBOOK;
    using Entry = WPBE;
    static constexpr const char *kName = "wide";

    // The UTF-16 path is passed without conversion, which relies on the library's path unit being
    // char16_t in C++.
    static Book *create(Book *b, const std::string &, const std::u16string &path, PB_STATUS *st) {
        return WPbCreatePhonebook(b, path.c_str(), st);
    }
    static Book *open(Book *b, const std::string &, const std::u16string &path, bool readOnly,
                      PB_STATUS *st) {
        return WPbOpenPhonebook(b, path.c_str(), readOnly ? 1 : 0, st);
    }
    static Entry *get(Book *b, Entry *e, const Char *name, const Char *number, uint16_t slot,
                      PB_STATUS *st) {
        return WPbGetEntry(b, e, name, number, slot, st);
    }
    static void freeEntry(Book *b, Entry *e, PB_STATUS *st) { WPbFreePBE(b, e, st); }
    static int32_t add(Book *b, Entry *e, PB_STATUS *st) { return WPbAddEntry(b, e, st); }
    static int32_t remove(Book *b, int16_t slot, PB_STATUS *st) {
        return WPbRemoveEntry(b, slot, st);
    }
    static int32_t modify(Book *b, int16_t slot, Entry *e, PB_STATUS *st) {
        return WPbModifyEntry(b, slot, e, st);
    }
    static int32_t addToGroup(Book *b, uint16_t g, uint16_t m, PB_STATUS *st) {
        return WPbAddToGroup(b, g, m, st);
    }
    // As in the narrow version, both slots are signed here while addToGroup takes them unsigned.
    static int32_t removeFromGroup(Book *b, int16_t g, int16_t m, PB_STATUS *st) {
        return WPbRemoveFromGroup(b, g, m, st);
    }
    static Entry *find(Book *b, Entry *e, Char *pattern, int16_t *cursor, PB_STATUS *st) {
        return WPbFindFirstOrNext(b, e, pattern, cursor, st);
    }
    static Entry *findWords(Book *b, Entry *e, const Char *const *const *patterns, int16_t *cursor,
                            PB_STATUS *st) {
        return WPbFindFirstOrNext2(b, e, patterns, cursor, st);
    }
    // The wide handle also holds a plain descriptor on the POSIX systems this header is for, so
    // the same ::close serves.
    static void close(Book *b) { ::close(b->file); }
};

}  // namespace pb::fuzz

#endif
