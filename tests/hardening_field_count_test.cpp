// A header that claims more fields than it has labels is damaged: no call
// sizes, reads or writes fields by it, so neither the library's buffers nor
// a host's five-field entry are run past.
#include <gtest/gtest.h>

#include <functional>

#include "support/entries_fixture.h"

namespace pb::test {
namespace {

template <class L>
class FieldCount : public ::testing::Test {};
TYPED_TEST_SUITE(FieldCount, Widths, WidthNames);

// Byte position of the header's 16-bit field count. Both tests patch it only after the records are
// added, so the builder lays the records out before the header's count changes.
constexpr uint32_t kFieldCountOffset = 8;

// Each case runs one call against a book whose only damage is the field count, and expects a
// result of 0, its own status, no allocation and an unchanged file.
TYPED_TEST(FieldCount, MoreFieldsThanLabelsIsDamagedForEveryCall) {
    using L = TypeParam;
    using A = Api<L>;
    using Book = typename A::Book;
    using Entry = typename A::Entry;

    CallerEntry<L> host;  // sized for the five fields of every created file
    CallerEntry<L>::individual(host, "New", "9", 1, {"f"});
    CallerEntry<L> receiver;
    receiver.setFields({});
    const auto name = A::text("A");
    const auto number = A::text("1");
    auto pattern = A::text("*");
    const typename A::Char *words[] = {pattern.c_str(), nullptr};
    // The elements point at entries of words, so the second one is not null itself but points at a
    // null pointer.
    const typename A::Char *const *list[] = {&words[0], &words[1]};

    // Turns a returned entry into the 1 or 0 that the writing calls give, so that readers and
    // writers share one signature in the table.
    auto found = [](Entry *e) { return e == nullptr ? 0 : 1; };
    struct Case {
        const char *what;
        std::function<int32_t(Book *, PB_STATUS *)> run;
        // The code differs by call for the same damage: modify reports PB_E_NOENTRY and remove
        // PB_E_NOMEM, while the others give PB_E_READ.
        PB_STATUS status;
    };
    const Case cases[] = {
        {"get by slot",
         [&](Book *pb, PB_STATUS *st) {
             return found(A::get(pb, nullptr, nullptr, nullptr, 0, st));
         },
         PB_E_READ},
        {"get by slot into a host's entry",
         [&](Book *pb, PB_STATUS *st) {
             return found(A::get(pb, &receiver.e, nullptr, nullptr, 0, st));
         },
         PB_E_READ},
        {"get of a group",
         [&](Book *pb, PB_STATUS *st) {
             return found(A::get(pb, nullptr, nullptr, nullptr, 1, st));
         },
         PB_E_READ},
        {"get by name and number",
         [&](Book *pb, PB_STATUS *st) {
             return found(A::get(pb, nullptr, name.c_str(), number.c_str(), 0xFFFF, st));
         },
         PB_E_READ},
        {"name search",
         [&](Book *pb, PB_STATUS *st) {
             int16_t cursor = -1;
             return found(A::find(pb, nullptr, pattern.data(), &cursor, st));
         },
         PB_E_READ},
        {"word search",
         [&](Book *pb, PB_STATUS *st) {
             int16_t cursor = -1;
             return found(A::findWords(pb, nullptr, list, &cursor, st));
         },
         PB_E_READ},
        {"add", [&](Book *pb, PB_STATUS *st) { return A::add(pb, &host.e, st); }, PB_E_READ},
        {"modify", [&](Book *pb, PB_STATUS *st) { return A::modify(pb, 0, &host.e, st); },
         PB_E_NOENTRY},
        {"add to group", [](Book *pb, PB_STATUS *st) { return A::addToGroup(pb, 1, 0, st); },
         PB_E_READ},
        {"remove from group",
         [](Book *pb, PB_STATUS *st) { return A::removeFromGroup(pb, 1, 2, st); }, PB_E_READ},
        {"remove", [](Book *pb, PB_STATUS *st) { return A::remove(pb, 2, st); }, PB_E_NOMEM},
    };
    // 11 is the first count above the ten labels, and 65535 is the largest the 16-bit header value
    // can hold.
    for (uint16_t fieldCount : {uint16_t(11), uint16_t(65535)}) {
        BookImage image = OpenBook<L>::image();
        image.addIndividual(0, "A", "1", 1);
        // Group 1 and individual 2 name each other, and slot 0 is in no group, so adding 0 or
        // removing 2 has a proper target and the field count is left as the reason to refuse.
        image.addGroup(1, "G", 1, {2});
        image.addIndividual(2, "B", "2", 1, {"", "", "", "", ""}, {1});
        image.setU16(kFieldCountOffset, fieldCount);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", fieldCount " + std::to_string(fieldCount));
            OpenBook<L> book;
            book.lay(image);
            // A start value that differs from the expected codes shows that the call itself set
            // the status.
            PB_STATUS status = 99;
            // Reset after the book is laid, so that the allocation count below covers the call
            // alone.
            fault::reset();
            EXPECT_EQ(c.run(book.pb(), &status), 0);
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(fault::counts().allocs, 0u);  // refused before any buffer is sized
            EXPECT_EQ(book.bytes(), image.bytes());
        }
    }
}

// Ten fields, one per label, is the most a header may name.
TYPED_TEST(FieldCount, TenFieldsAreRead) {
    using L = TypeParam;
    using A = Api<L>;
    const std::vector<std::string> ten = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "last"};
    BookImage image = OpenBook<L>::image();
    image.addIndividual(0, "A", "1", 1, ten);
    // Raises the header's count to match the ten fields just written into the record.
    image.setU16(kFieldCountOffset, 10);
    OpenBook<L> book;
    book.lay(image);
    PB_STATUS status = 99;
    typename A::Entry *e = A::get(book.pb(), nullptr, nullptr, nullptr, 0, &status);
    ASSERT_NE(e, nullptr) << status;
    // Index 9 is the tenth field, the last one the limit admits.
    EXPECT_EQ(e->fields[9], A::text("last"));
    A::freeEntry(book.pb(), e, &status);
    EXPECT_EQ(status, PB_OK);
}

}  // namespace
}  // namespace pb::test
