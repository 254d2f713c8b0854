// A record whose counts change in place stays readable after any single
// write fails: its linkCount and recordLength never disagree in the file.
#include <gtest/gtest.h>

#include "support/entries_fixture.h"

namespace pb::test {
namespace {

template <class L>
class CountsInPlace : public ::testing::Test {};
TYPED_TEST_SUITE(CountsInPlace, Widths, WidthNames);

TYPED_TEST(CountsInPlace, EveryRecordStaysReadableWhateverWriteOfALeaveFails) {
    using L = TypeParam;
    using A = Api<L>;
    // Both members at 0 with the group at 0: the leave writes the group's
    // mark too, before the links.
    BookImage image = OpenBook<L>::image();
    image.addIndividual(10, "A", "1", 0, {"", "", "", "", ""}, {0});
    image.addIndividual(11, "B", "2", 1, {"", "", "", "", ""}, {0});
    image.addGroup(0, "G", 0, {10, 11});

    OpenBook<L> book;
    book.lay(image);
    PB_STATUS status = 99;
    fault::reset();
    ASSERT_EQ(A::removeFromGroup(book.pb(), 0, 10, &status), 1);
    const uint64_t writes = fault::counts().writes;

    for (fault::Kind kind : {fault::Kind::Write, fault::Kind::ShortWrite}) {
        for (uint64_t k = 1; k <= writes; ++k) {
            SCOPED_TRACE(std::string(fault::kindName(kind)) + " " + std::to_string(k));
            book.lay(image);
            fault::reset();
            fault::failNth(kind, k);
            EXPECT_EQ(A::removeFromGroup(book.pb(), 0, 10, &status), 0);
            EXPECT_EQ(status, PB_E_WRITE);
            fault::reset();
            for (uint16_t slot : {0, 10, 11}) {
                typename A::Entry *e = A::get(book.pb(), nullptr, nullptr, nullptr, slot, &status);
                EXPECT_NE(e, nullptr) << "slot " << slot << ", status " << status;
                if (e != nullptr) A::freeEntry(book.pb(), e, &status);
            }
        }
    }
}

}  // namespace
}  // namespace pb::test
