// The exported calls of one family under one name, so that code over both
// widths (the behaviour tests, the fuzz targets) is written once. Nothing of
// the test framework here: the fuzz targets include it too.
#ifndef PHONEBK_TESTS_SUPPORT_BOOK_API_H
#define PHONEBK_TESTS_SUPPORT_BOOK_API_H

#include <string>

#include "phonebk/phonebk.h"
#include "store/layout.h"

namespace pb::test {

// Declared without a definition, so Api<L> compiles only for the two widths specialised below.
template <class L>
struct Api;

// Templated code names these types and calls through Api<L>, so a member added here needs a twin
// of the same name and parameters in Api<Wide>; without it, a template that uses it compiles for
// one width only.
template <>
struct Api<Narrow> {
    using Char = char;
    using Str = std::string;
    using Book = PHONEBOOK;
    using Entry = PBE;
    static constexpr const char *kName = "narrow";

    // Text of this width from ASCII (or bytes, for narrow).
    static Str text(const std::string &s) { return s; }

    // Of a path given in both forms, the one this family's calls take.
    static const Str &pathOf(const std::string &narrow, const std::basic_string<PB_WCHAR> &) {
        // The result refers to the caller's string, not to a copy, so that string must outlive the
        // use of the reference.
        return narrow;
    }

    // Only the pointer goes to the library, not the length, so a NUL inside path cannot be told
    // from its end.
    static Book *create(Book *b, const Str &path, PB_STATUS *st) {
        return PbCreatePhonebook(b, path.c_str(), st);
    }
    static Book *open(Book *b, const Str &path, bool readOnly, PB_STATUS *st) {
        return PbOpenPhonebook(b, path.c_str(), readOnly ? 1 : 0, st);
    }
    static Entry *get(Book *b, Entry *e, const Char *name, const Char *number, uint16_t slot,
                      PB_STATUS *st) {
        return PbGetEntry(b, e, name, number, slot, st);
    }
    static void freeEntry(Book *b, Entry *e, PB_STATUS *st) { PbFreePBE(b, e, st); }
    static int32_t add(Book *b, Entry *e, PB_STATUS *st) { return PbAddEntry(b, e, st); }
    // The slot is signed here and in modify but unsigned in get. A uint16_t slot converts
    // implicitly and keeps its value up to 32767.
    static int32_t remove(Book *b, int16_t slot, PB_STATUS *st) {
        return PbRemoveEntry(b, slot, st);
    }
    static int32_t modify(Book *b, int16_t slot, Entry *e, PB_STATUS *st) {
        return PbModifyEntry(b, slot, e, st);
    }
    static int32_t addToGroup(Book *b, uint16_t g, uint16_t m, PB_STATUS *st) {
        return PbAddToGroup(b, g, m, st);
    }
    // Both numbers are signed here, while addToGroup takes them unsigned; the same slot variable
    // can serve both calls as long as it stays within 0 to 32767.
    static int32_t removeFromGroup(Book *b, int16_t g, int16_t m, PB_STATUS *st) {
        return PbRemoveFromGroup(b, g, m, st);
    }
    // The pattern is not const, so a caller needs a writable buffer; a string literal does not
    // compile here.
    static Entry *find(Book *b, Entry *e, Char *pattern, int16_t *cursor, PB_STATUS *st) {
        return PbFindFirstOrNext(b, e, pattern, cursor, st);
    }
    // Two pointer levels stand above the texts and each is const, so unlike in find the texts may
    // be literals.
    static Entry *findWords(Book *b, Entry *e, const Char *const *const *patterns, int16_t *cursor,
                            PB_STATUS *st) {
        return PbFindFirstOrNext2(b, e, patterns, cursor, st);
    }
};

// Mirrors Api<Narrow> member by member over the W-prefixed calls; only the character, string, book
// and entry types differ in the signatures.
template <>
struct Api<Wide> {
    using Char = PB_WCHAR;
    using Str = std::basic_string<PB_WCHAR>;
    using Book = WPHONEBOOK;
    using Entry = WPBE;
    static constexpr const char *kName = "wide";

    // UTF-16 of an ASCII text; bytes above 0x7F are taken as Latin-1.
    static Str text(const std::string &s) {
        Str out;
        // The loop variable is unsigned so that a byte such as 0xE9 becomes 0x00E9. Through a
        // signed char it would be sign-extended to 0xFFE9.
        for (unsigned char c : s) out.push_back(static_cast<PB_WCHAR>(c));
        return out;
    }

    // The counterpart of the narrow pathOf: callers pass both forms in the same order, and each
    // width picks its own.
    static const Str &pathOf(const std::string &, const Str &wide) { return wide; }

    static Book *create(Book *b, const Str &path, PB_STATUS *st) {
        return WPbCreatePhonebook(b, path.c_str(), st);
    }
    static Book *open(Book *b, const Str &path, bool readOnly, PB_STATUS *st) {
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
};

}  // namespace pb::test

#endif
