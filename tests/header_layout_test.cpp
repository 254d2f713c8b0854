// The public structures begin with the file's header and record-head bytes:
// every offset and size that a host or the file relies on.
#include <gtest/gtest.h>

#include <cstddef>

#include "phonebk/phonebk.h"

namespace {

// Pins the memory layout of the narrow and wide phonebook structures to literal byte positions, so
// that a reordered member, a changed array length or lost packing shows up as a failed row. Each
// Place pairs an offset or size computed by the compiler with the number expected of it, and one
// loop compares them. Separate checks cover the arrays behind the record heads and two scalar
// types.
struct Place {
    const char *field;
    size_t actual;
    size_t expected;
};

TEST(HeaderLayout, HeadersAndHeadsHaveTheFileOffsets) {
    // Narrow labels start at 10, and ten of 15 bytes end at 160. A 32-byte name from 8 puts the
    // number at 40, and its 47 bytes end the head at 87. That end is taken from the last head
    // member because sizeof(PBE) would also count the arrays.
    const Place places[] = {
        {"PB_HEADER size", sizeof(PB_HEADER), 160},
        {"PB_HEADER.signature", offsetof(PB_HEADER, signature), 0},
        {"PB_HEADER.versionMajor", offsetof(PB_HEADER, versionMajor), 2},
        {"PB_HEADER.versionMinor", offsetof(PB_HEADER, versionMinor), 3},
        {"PB_HEADER.entryCount", offsetof(PB_HEADER, entryCount), 4},
        {"PB_HEADER.packedWord", offsetof(PB_HEADER, packedWord), 6},
        {"PB_HEADER.fieldCount", offsetof(PB_HEADER, fieldCount), 8},
        {"PB_HEADER.fieldLabels", offsetof(PB_HEADER, fieldLabels), 10},
        {"PB_HEADER label size", sizeof(PB_HEADER::fieldLabels[0]), 15},
        {"WPB_HEADER size", sizeof(WPB_HEADER), 310},
        {"WPB_HEADER.versionMinor", offsetof(WPB_HEADER, versionMinor), 3},
        {"WPB_HEADER.entryCount", offsetof(WPB_HEADER, entryCount), 4},
        {"WPB_HEADER.packedWord", offsetof(WPB_HEADER, packedWord), 6},
        {"WPB_HEADER.fieldCount", offsetof(WPB_HEADER, fieldCount), 8},
        {"WPB_HEADER.fieldLabels", offsetof(WPB_HEADER, fieldLabels), 10},
        {"WPB_HEADER label size", sizeof(WPB_HEADER::fieldLabels[0]), 30},
        {"PHONEBOOK.header", offsetof(PHONEBOOK, header), 0},
        {"WPHONEBOOK.header", offsetof(WPHONEBOOK, header), 0},
        {"PBE.index", offsetof(PBE, index), 0},
        {"PBE.linkCount", offsetof(PBE, linkCount), 2},
        {"PBE.recordLength", offsetof(PBE, recordLength), 4},
        {"PBE.entryType", offsetof(PBE, entryType), 6},
        {"PBE.mark", offsetof(PBE, mark), 7},
        {"PBE.name", offsetof(PBE, name), 8},
        {"PBE.number", offsetof(PBE, number), 40},
        {"PBE head end", offsetof(PBE, number) + sizeof(PBE::number), 87},
        {"WPBE.index", offsetof(WPBE, index), 0},
        {"WPBE.linkCount", offsetof(WPBE, linkCount), 2},
        {"WPBE.recordLength", offsetof(WPBE, recordLength), 4},
        {"WPBE.entryType", offsetof(WPBE, entryType), 6},
        {"WPBE.mark", offsetof(WPBE, mark), 7},
        {"WPBE.name", offsetof(WPBE, name), 8},
        {"WPBE.number", offsetof(WPBE, number), 72},
        {"WPBE head end", offsetof(WPBE, number) + sizeof(WPBE::number), 166},
    };
    // EXPECT rather than ASSERT, so one run reports every row that is off.
    for (const Place &p : places) EXPECT_EQ(p.actual, p.expected) << p.field;

    // The arrays follow the head; nothing of the head is shared with them.
    EXPECT_GE(offsetof(PBE, fields), 87u);
    EXPECT_GT(offsetof(PBE, links), offsetof(PBE, fields));
    EXPECT_GE(offsetof(WPBE, fields), 166u);
    EXPECT_GT(offsetof(WPBE, links), offsetof(WPBE, fields));
    // The wide offsets rest on 2-byte units: 8 + 32 * 2 = 72 for the number, and 72 + 47 * 2 = 166
    // for the head end.
    EXPECT_EQ(sizeof(PB_WCHAR), 2u);
    EXPECT_EQ(sizeof(PB_STATUS), 4u);
}

}  // namespace
