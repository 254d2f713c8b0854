// Release: everything an entry holds goes back to the heap, the status is
// written only with PB_E_ARGUMENT or PB_E_MISSING_BUFFER, and a missing
// buffer never stops the release.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/heap.h"
#include "support/api.h"
#include "support/book_image.h"
#include "support/fault.h"
#include "support/files.h"
#include "support/open_image.h"

namespace pb::test {
namespace {

// Frees entries through A::freeEntry for each character width and compares the count of live heap
// blocks before and after. The fixture opens a fresh four-slot book for each test; entries come
// from a slot through get() or are pieced together by handMade(). A test reads the live count,
// makes the entry, presets the status, frees the entry, then checks both. The count must be read
// before the entry is made, or its blocks would be part of the baseline.
template <class L>
class FreeEntryTest : public ::testing::Test {
protected:
    using A = Api<L>;
    using Char = typename A::Char;
    using Entry = typename A::Entry;

    // The cases pick slots by shape: slot 0 has five field buffers and a link, slot 1 is the group
    // with a link to lose, and slot 3 is an individual without links.
    FreeEntryTest() {
        BookImage image = BookImage::of<L>();
        image.addIndividual(0, "Ann", "1", 1, {"a", "b", "", "", "e"}, {1});
        image.addGroup(1, "Team", 1, {0});
        image.addGroup(2, "Empty", 1);
        image.addIndividual(3, "Loner", "2", 0);
        open_ = std::make_unique<OpenImage<L>>(image);
    }

    typename A::Book *book() { return open_->book(); }

    // A null result is reported and still returned, since a GoogleTest ASSERT cannot leave a
    // function that returns a value.
    Entry *get(uint16_t slot) {
        PB_STATUS status = 77;
        Entry *e = A::get(book(), nullptr, nullptr, nullptr, slot, &status);
        EXPECT_NE(e, nullptr) << "slot " << slot << ", status " << status;
        return e;
    }

    // An entry shaped as a search returns one: field buffers whatever the
    // type, here with none of the buffers present.
    Entry *handMade(uint8_t type, bool fieldsArray, uint16_t linkCount, bool linksArray) {
        // The blocks come from heap:: because A::freeEntry gives them back there. Zeroing leaves
        // fields and links null unless a flag sets them.
        auto *e = static_cast<Entry *>(heap::allocateZeroed(1, sizeof(Entry)));
        e->entryType = type;
        e->linkCount = linkCount;
        if (fieldsArray) e->fields = static_cast<Char **>(heap::allocateZeroed(5, sizeof(Char *)));
        if (linksArray) e->links = static_cast<uint16_t *>(heap::allocate(2u * linkCount));
        return e;
    }

    uint64_t live() const { return fault::counts().liveBlocks; }

private:
    // Kept open for the whole test, as a release needs the book's handle too.
    std::unique_ptr<OpenImage<L>> open_;
};
TYPED_TEST_SUITE(FreeEntryTest, Widths, WidthNames);

TYPED_TEST(FreeEntryTest, ReleasingAnOwnEntryLeavesTheStatusAlone) {
    using A = Api<TypeParam>;
    for (uint16_t slot : {0, 1, 2, 3}) {
        // With 0 alone, a release that wrote PB_OK would go unnoticed; 42 shows it.
        for (PB_STATUS held : {PB_STATUS(0), PB_STATUS(42)}) {
            SCOPED_TRACE(testing::Message() << "slot " << slot << ", status " << held);
            const uint64_t before = this->live();
            typename A::Entry *e = this->get(slot);
            ASSERT_NE(e, nullptr);
            // Without this growth the equal counts at the end would prove nothing.
            ASSERT_GT(this->live(), before);
            PB_STATUS status = held;
            A::freeEntry(this->book(), e, &status);
            EXPECT_EQ(status, held);
            EXPECT_EQ(this->live(), before) << "fields, links and the entry are released";
        }
    }
}

TYPED_TEST(FreeEntryTest, ANullHandleOrEntryIsRefusedAndNothingReleased) {
    using A = Api<TypeParam>;
    PB_STATUS status = 77;
    A::freeEntry(this->book(), nullptr, &status);
    EXPECT_EQ(status, PB_E_ARGUMENT);

    typename A::Entry *e = this->get(0);
    const uint64_t held = this->live();
    status = 77;
    A::freeEntry(nullptr, e, &status);
    EXPECT_EQ(status, PB_E_ARGUMENT);
    EXPECT_EQ(this->live(), held);
    // The refused call left the entry whole, so it is released here with a real handle. The status
    // starts at 0 because a good release does not write it.
    status = 0;
    A::freeEntry(this->book(), e, &status);
    EXPECT_EQ(status, PB_OK);
}

TYPED_TEST(FreeEntryTest, AMissingBufferIsReportedAndTheRestReleased) {
    using A = Api<TypeParam>;
    struct Case {
        const char *what;
        // A function, so that the entry is built inside the loop, after the live count is read.
        std::function<typename A::Entry *()> make;
        PB_STATUS status;  // PB_OK: the status stays as it was
    };
    const Case cases[] = {
        {"individual without fields",
         [&] {
             typename A::Entry *e = this->get(0);
             // The buffers go before the array, which holds the pointers to them.
             for (int i = 0; i < 5; ++i) heap::release(e->fields[i]);
             heap::release(e->fields);
             e->fields = nullptr;
             return e;
         },
         PB_E_MISSING_BUFFER},
        {"individual missing one field buffer",
         [&] {
             typename A::Entry *e = this->get(3);
             heap::release(e->fields[2]);
             // Set to null so that A::freeEntry sees a missing buffer and does not release the
             // block a second time.
             e->fields[2] = nullptr;
             return e;
         },
         PB_E_MISSING_BUFFER},
        {"links missing for linkCount 1",
         [&] {
             typename A::Entry *e = this->get(1);
             heap::release(e->links);
             e->links = nullptr;
             return e;
         },
         PB_E_MISSING_BUFFER},
        {"individual with nothing but itself",
         [&] { return this->handMade(PBE_INDIVIDUAL, false, 3, false); }, PB_E_MISSING_BUFFER},
        {"group without fields or links",
         [&] { return this->handMade(PBE_GROUP, false, 0, false); }, PB_OK},
        {"group with empty field slots", [&] { return this->handMade(PBE_GROUP, true, 2, true); },
         PB_OK},
        {"individual with empty field slots",
         [&] { return this->handMade(PBE_INDIVIDUAL, true, 0, true); }, PB_E_MISSING_BUFFER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t before = this->live();
        typename A::Entry *e = c.make();
        PB_STATUS status = 77;
        A::freeEntry(this->book(), e, &status);
        EXPECT_EQ(status, c.status == PB_OK ? 77u : c.status);
        EXPECT_EQ(this->live(), before) << "everything present is released";
    }
}

}  // namespace
}  // namespace pb::test
