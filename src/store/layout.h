// The two file layouts and what differs between them.
//
// Every operation is written once as a template over a layout traits type,
// Narrow or Wide, whose members are exactly what differs between the twins:
// the text unit, header and head sizes, signature and version, where the slot
// index starts, the file family, and whether the wide rules about the locale
// and the word search apply.
#ifndef PHONEBK_STORE_LAYOUT_H
#define PHONEBK_STORE_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "phonebk/phonebk.h"
#include "platform/file.h"
#include "store/coding.h"  // the byte codecs, for code that reads a file image

namespace pb {

// Widths shared by both layouts, counted in text units.
inline constexpr size_t kNameUnits = 32;
inline constexpr size_t kNumberUnits = 47;
inline constexpr size_t kFieldUnits = 60;  // a field buffer; text at most 59 and a NUL
inline constexpr size_t kLabelUnits = 15;
inline constexpr size_t kLabelCount = 10;
inline constexpr uint16_t kDefaultFieldCount = 5;
inline constexpr uint16_t kSmallCapacity = 1000;
inline constexpr uint16_t kLargeCapacity = 2500;
inline constexpr uint16_t kGetByNameSlot = 0xFFFF;  // get: look the entry up by name and number

// Offsets inside the header and inside a record head, equal in both layouts.
inline constexpr uint32_t kEntryCountOffset = 4;
inline constexpr uint32_t kPackedWordOffset = 6;
inline constexpr uint32_t kLinkCountOffset = 2;
inline constexpr uint32_t kRecordLengthOffset = 4;
inline constexpr uint32_t kMarkOffset = 7;

// Path part that makes create build a 2500-slot phonebook (case-sensitive).
inline constexpr char kLargeMarker[] = ".qdb2";

// The labels that every created file carries.
inline constexpr const char *kDefaultLabels[] = {"COMPANY: ", "BILL: ", "DTMF:", "VOICE:", "EMAIL"};

// The handle's file field is a descriptor or a platform handle (a pointer on
// Windows); the file roles take either as a FileRef.
template <class File>
platform::FileRef toFileRef(File file) {
    if constexpr (std::is_pointer_v<File>) {
        return reinterpret_cast<platform::FileRef>(file);
    } else {
        return static_cast<platform::FileRef>(file);
    }
}

template <class File>
File fromFileRef(platform::FileRef file) {
    if constexpr (std::is_pointer_v<File>) {
        return reinterpret_cast<File>(file);
    } else {
        return static_cast<File>(file);
    }
}

struct Narrow {
    using Char = char;
    using Header = PB_HEADER;
    using Book = PHONEBOOK;
    using Entry = PBE;
    static constexpr platform::Family kFamily = platform::Family::Narrow;
    static constexpr uint32_t kUnitBytes = 1;
    static constexpr uint32_t kHeaderSize = 160;
    static constexpr uint32_t kHeadSize = 87;
    static constexpr uint8_t kSignature[2] = {0x1A, 0xBB};
    static constexpr uint8_t kVersionMajor = 1;
    static constexpr uint8_t versionMinor(bool /*large*/) { return 11; }
    // The wide get by name and the wide add set the user's default locale
    // before comparing; the narrow twins leave the locale alone.
    static constexpr bool kSetsUserLocale = false;
    // The wide word search passes over a record whose stored index is 0 in
    // any slot but 0; the narrow one examines it.
    static constexpr bool kSkipsStrayIndexZero = false;

    static platform::FileRef fileOf(const Book &book) { return book.file; }
    static void setFile(Book &book, platform::FileRef file) {
        book.file = static_cast<int32_t>(file);
    }
};

struct Wide {
    using Char = PB_WCHAR;
    using Header = WPB_HEADER;
    using Book = WPHONEBOOK;
    using Entry = WPBE;
    static constexpr platform::Family kFamily = platform::Family::Wide;
    static constexpr uint32_t kUnitBytes = 2;
    static constexpr uint32_t kHeaderSize = 310;
    static constexpr uint32_t kHeadSize = 166;
    static constexpr uint8_t kSignature[2] = {0x47, 0x53};
    static constexpr uint8_t kVersionMajor = 2;
    static constexpr uint8_t versionMinor(bool large) { return large ? 2 : 1; }
    static constexpr bool kSetsUserLocale = true;
    static constexpr bool kSkipsStrayIndexZero = true;

    static platform::FileRef fileOf(const Book &book) { return toFileRef(book.file); }
    static void setFile(Book &book, platform::FileRef file) {
        book.file = fromFileRef<PB_WFILE>(file);
    }
};

static_assert(sizeof(Narrow::Header) == Narrow::kHeaderSize);
static_assert(sizeof(Wide::Header) == Wide::kHeaderSize);
static_assert(offsetof(PBE, number) + kNumberUnits * Narrow::kUnitBytes == Narrow::kHeadSize);
static_assert(offsetof(WPBE, number) + kNumberUnits * Wide::kUnitBytes == Wide::kHeadSize);

// The capacity follows from the version bytes alone: 2500 slots for 2.2,
// 1000 for every other pair.
template <class Header>
constexpr uint16_t capacityOf(const Header &header) {
    return header.versionMajor == 2 && header.versionMinor == 2 ? kLargeCapacity : kSmallCapacity;
}

template <class L>
constexpr uint16_t capacityOf(const typename L::Book &book) {
    return capacityOf(book.header);
}

// File offset of slot s in the index.
template <class L>
constexpr uint32_t slotOffset(uint32_t slot) {
    return L::kHeaderSize + 4u * slot;
}

// Length of a text in a fixed field of `units` units: up to its first NUL, or
// the whole field. Never reads past the field.
template <class Char>
size_t fieldTextLength(const Char *field, size_t units) {
    size_t n = 0;
    while (n < units && field[n] != 0) ++n;
    return n;
}

// Length of a NUL-terminated text.
template <class Char>
size_t textLength(const Char *text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// The structures mirror the file's bytes, which are little-endian.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "phonebk keeps the file's little-endian bytes in its structures"
#endif

}  // namespace pb

#endif
