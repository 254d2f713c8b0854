// A book with one individual, byte for byte: a phonebook made by create and
// one add of Ann / 555 / Acme.
#include <gtest/gtest.h>

#include "support/entries_fixture.h"

namespace pb::test {
namespace {

// The expected file, written out byte by byte: the header as
// create makes it with entryCount 1, slot 0 at the end of the index, and the
// record of Ann in text units of `unit` bytes.
Bytes expectedFile(bool wide) {
    const size_t unit = wide ? 2 : 1;
    const uint32_t header = wide ? 310 : 160;
    const uint32_t record = header + 4000;
    Bytes b(record, 0);
    b[0] = wide ? 0x47 : 0x1A;
    b[1] = wide ? 0x53 : 0xBB;
    b[2] = wide ? 0x02 : 0x01;
    b[3] = wide ? 0x01 : 0x0B;
    b[4] = 0x01;  // entryCount 1
    b[8] = 0x05;  // fieldCount 5
    const char *labels[] = {"COMPANY: ", "BILL: ", "DTMF:", "VOICE:", "EMAIL"};
    for (size_t k = 0; k < 5; ++k) {
        for (size_t i = 0; labels[k][i] != 0; ++i) b[10 + unit * (15 * k + i)] = labels[k][i];
    }
    b[header + 0] = static_cast<uint8_t>(record);
    b[header + 1] = static_cast<uint8_t>(record >> 8);
    auto text = [&](const char *t, size_t units) {
        for (size_t i = 0; i < units; ++i) {
            const uint8_t c = i < std::strlen(t) ? static_cast<uint8_t>(t[i]) : 0;
            b.push_back(c);
            if (wide) b.push_back(0);
        }
    };
    const uint16_t length = wide ? 184 : 96;
    // index 0, linkCount 0, recordLength, an individual, mark 1
    const uint8_t head[] = {0x00, 0x00, 0x00, 0x00, uint8_t(length), 0x00, 0x01, 0x01};
    b.insert(b.end(), std::begin(head), std::end(head));
    text("Ann", 32);
    text("555", 47);
    text("Acme", 5);
    text("", 4);  // fields 1 to 4, empty
    return b;
}

template <class L>
class OneIndividualBytes : public ::testing::Test {};
TYPED_TEST_SUITE(OneIndividualBytes, Widths, WidthNames);

TYPED_TEST(OneIndividualBytes, CreateAndOneAddGiveTheseBytes) {
    using A = Api<TypeParam>;
    const bool wide = TypeParam::kUnitBytes == 2;
    TempDir dir;
    const std::string path = dir.file("example.pb");
    PB_STATUS status = 99;
    typename A::Book *pb = A::create(nullptr, A::text(path), &status);
    ASSERT_NE(pb, nullptr);

    CallerEntry<TypeParam> ann;
    CallerEntry<TypeParam>::individual(ann, "Ann", "555", 1, {"Acme"});
    ann.e.index = 77;        // add stores the slot it takes
    ann.e.recordLength = 3;  // and the length it computes
    EXPECT_EQ(A::add(pb, &ann.e, &status), 1);
    EXPECT_EQ(status, PB_OK);
    EXPECT_EQ(ann.e.index, 0);
    EXPECT_EQ(ann.e.recordLength, wide ? 184 : 96);
    EXPECT_EQ(pb->header.entryCount, 1);
    closeBook(pb);
    freeHandle(pb);

    const Bytes file = readFile(path);
    const Bytes expected = expectedFile(wide);
    EXPECT_EQ(file.size(), wide ? 4310u + 184u : 4256u);
    EXPECT_EQ(u32At(file, wide ? 310 : 160), wide ? 4310u : 4160u);
    EXPECT_EQ(file, expected);
    EXPECT_EQ(invariantViolations(file, wide), std::vector<std::string>{});
}

}  // namespace
}  // namespace pb::test
