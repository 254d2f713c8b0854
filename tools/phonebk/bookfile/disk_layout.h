// The phonebook file's layout as the tool reads it on its own: the sizes and
// offsets of the header, the slot index and a record head, written out here
// instead of taken from the library, so that check, dump, repair and compact
// are a second reading of the bytes and can catch a library that places them
// wrongly. Only the public structures of phonebk.h are shared, and their sizes
// are tested against this reading.
#ifndef PHONEBK_CLI_DISK_LAYOUT_H
#define PHONEBK_CLI_DISK_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "phonebk/phonebk.h"

namespace pbcli::disk {

// Widths of the fixed texts, in text units.
inline constexpr size_t kNameUnits = 32;
inline constexpr size_t kNumberUnits = 47;
inline constexpr size_t kFieldUnits = 60;  // a field's room: text of 59 at most and a NUL
inline constexpr size_t kLabelUnits = 15;
inline constexpr size_t kLabelCount = 10;
inline constexpr uint16_t kDefaultFieldCount = 5;
inline constexpr uint16_t kSmallCapacity = 1000;
inline constexpr uint16_t kLargeCapacity = 2500;

// Offsets inside the header and inside a record head, alike in both families.
inline constexpr uint32_t kEntryCountOffset = 4;
inline constexpr uint32_t kPackedWordOffset = 6;
inline constexpr uint32_t kLinkCountOffset = 2;
inline constexpr uint32_t kRecordLengthOffset = 4;
inline constexpr uint32_t kEntryTypeOffset = 6;
inline constexpr uint32_t kMarkOffset = 7;
inline constexpr uint32_t kNameOffset = 8;        // the name, then the number, then the body
inline constexpr uint32_t kFieldCountOffset = 8;  // in the header
inline constexpr uint32_t kLabelsOffset = 10;     // the ten labels follow fieldCount

// The library takes a path holding this as a request for the large size.
inline constexpr char kLargeMarker[] = ".qdb2";

// The labels of a newly made file.
inline constexpr const char *kDefaultLabels[] = {"COMPANY: ", "BILL: ", "DTMF:", "VOICE:", "EMAIL"};

struct Narrow {
    using Char = char;
    using Header = PB_HEADER;
    static constexpr uint32_t kUnitBytes = 1;
    static constexpr uint32_t kHeaderSize = 160;
    static constexpr uint32_t kHeadSize = 87;
    static constexpr uint8_t kSignature[2] = {0x1A, 0xBB};
    static constexpr uint8_t kVersionMajor = 1;
    static constexpr uint8_t versionMinor(bool /*large*/) { return 11; }
};

struct Wide {
    using Char = PB_WCHAR;
    using Header = WPB_HEADER;
    static constexpr uint32_t kUnitBytes = 2;
    static constexpr uint32_t kHeaderSize = 310;
    static constexpr uint32_t kHeadSize = 166;
    static constexpr uint8_t kSignature[2] = {0x47, 0x53};
    static constexpr uint8_t kVersionMajor = 2;
    static constexpr uint8_t versionMinor(bool large) { return large ? 2 : 1; }
};

static_assert(sizeof(Narrow::Header) == Narrow::kHeaderSize);
static_assert(sizeof(Wide::Header) == Wide::kHeaderSize);

// 2500 slots for version 2.2, 1000 for every other pair.
template <class Header>
constexpr uint16_t capacityOf(const Header &header) {
    return header.versionMajor == 2 && header.versionMinor == 2 ? kLargeCapacity : kSmallCapacity;
}

// File offset of slot s in the index.
template <class L>
constexpr uint32_t slotOffset(uint32_t slot) {
    return L::kHeaderSize + 4u * slot;
}

// Length of a fixed field's text: up to its first NUL, or the whole field.
template <class Char>
size_t fieldTextLength(const Char *field, size_t units) {
    size_t n = 0;
    while (n < units && field[n] != 0) ++n;
    return n;
}

// The file's numbers are little-endian.
inline uint16_t loadU16(const unsigned char *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t loadU32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void storeU16(unsigned char *p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void storeU32(unsigned char *p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}

}  // namespace pbcli::disk

#endif
