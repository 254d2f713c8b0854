// The host's window after a slot write that fails: whatever the file holds
// then, no slot the window covers says otherwise, so the handle goes on
// seeing the file as it is.
#include <gtest/gtest.h>

#include <functional>

#include "support/entries_fixture.h"
#include "support/window.h"

namespace pb::test {
namespace {

template <class L>
class FailedSlotWrite : public ::testing::Test {};
TYPED_TEST_SUITE(FailedSlotWrite, Widths, WidthNames);

// The number, counted from 1 among the writes of `calls`, of the write that
// follows the positioning at `offset`; 0 when there is none.
uint64_t writeAfterSeek(const std::vector<fault::Call> &calls, uint64_t offset) {
    uint64_t writes = 0;
    bool armed = false;
    for (const fault::Call &call : calls) {
        if (call.kind == fault::Kind::Seek) {
            armed = call.arg == offset;
        } else if (call.kind == fault::Kind::Write) {
            ++writes;
            if (armed) return writes;
        }
    }
    return 0;
}

// Each slot the window covers holds the file's value.
template <class L>
void expectWindowAgrees(const typename Api<L>::Book *pb, const std::vector<uint32_t> &window,
                        const Bytes &file) {
    if (pb->cacheFirst == 0xFFFF) return;
    for (uint32_t k = 0; k < window.size() && pb->cacheFirst + k < 1000; ++k) {
        ASSERT_EQ(window[k], u32At(file, L::kHeaderSize + 4u * (pb->cacheFirst + k)))
            << "slot " << pb->cacheFirst + k;
    }
}

TYPED_TEST(FailedSlotWrite, LeavesNoWindowSlotAheadOfTheFile) {
    using L = TypeParam;
    using A = Api<L>;
    using Book = typename A::Book;
    BookImage image = OpenBook<L>::image();
    image.addIndividual(0, "A", "1", 1);
    image.addIndividual(1, "B", "2", 1);
    image.addGroup(2, "G", 1);

    CallerEntry<L> added;
    CallerEntry<L>::individual(added, "C", "3", 1);
    CallerEntry<L> longer;
    CallerEntry<L>::individual(longer, "B", "2", 1, {"a field that makes the record move"});

    struct Case {
        const char *what;
        std::function<int32_t(Book *, PB_STATUS *)> run;
        uint16_t slot;  // whose slot write fails
    };
    const Case cases[] = {
        {"add", [&](Book *pb, PB_STATUS *st) { return A::add(pb, &added.e, st); }, 3},
        {"add to group, the member's slot",
         [](Book *pb, PB_STATUS *st) { return A::addToGroup(pb, 2, 0, st); }, 0},
        {"add to group, the group's slot",
         [](Book *pb, PB_STATUS *st) { return A::addToGroup(pb, 2, 0, st); }, 2},
        {"modify that moves the record",
         [&](Book *pb, PB_STATUS *st) { return A::modify(pb, 1, &longer.e, st); }, 1},
    };
    for (const Case &c : cases) {
        for (fault::Kind kind : {fault::Kind::Write, fault::Kind::ShortWrite}) {
            SCOPED_TRACE(std::string(c.what) + ", " + fault::kindName(kind));
            OpenBook<L> book;
            std::vector<uint32_t> window;
            PB_STATUS status = 99;

            book.lay(image);
            installWindow(book.pb(), window, 1000);
            fault::reset();
            ASSERT_EQ(c.run(book.pb(), &status), 1) << status;
            const uint64_t n = writeAfterSeek(fault::trace(), L::kHeaderSize + 4u * c.slot);
            ASSERT_NE(n, 0u);

            book.lay(image);
            installWindow(book.pb(), window, 1000);
            fault::reset();
            fault::failNth(kind, n);
            EXPECT_EQ(c.run(book.pb(), &status), 0);
            ASSERT_TRUE(fault::fired());
            EXPECT_EQ(status, PB_E_WRITE);
            fault::reset();
            expectWindowAgrees<L>(book.pb(), window, book.bytes());

            // The handle answers as the file does: the slot that add could
            // not write is still free (a short write leaves 3 of its bytes).
            if (c.slot == 3 && kind == fault::Kind::Write) {
                EXPECT_EQ(A::get(book.pb(), nullptr, nullptr, nullptr, 3, &status), nullptr);
                EXPECT_EQ(status, PB_E_NOENTRY);
            }
            book.pb()->cache = nullptr;
        }
    }
}

}  // namespace
}  // namespace pb::test
