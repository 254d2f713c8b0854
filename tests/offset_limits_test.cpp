// The 32-bit offsets: a narrow file must stay below 2 GiB and a wide one
// below 4 GiB - 1. Positioning at or past the limit fails, a write that would
// carry the file past it fails, and no offset ever wraps to a small one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/file.h"
#include "store/file_io.h"
#include "store/slot_access.h"
#include "support/api.h"
#include "support/book_image.h"
#include "support/files.h"
#include "support/open_image.h"

namespace pb::test {
namespace {

constexpr uint64_t kGiB = 1ull << 30;

// Grows the file at `path` to `size` bytes as a hole. False (the test skips)
// when the file system has no room or keeps no sparse file: the new part took
// real space, and the file is cut back to nothing.
bool growAsHole(const std::string &path, uint64_t size) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::space_info before = fs::space(path, ec);
    if (ec || before.available < 64 * (1ull << 20)) return false;
    fs::resize_file(path, size, ec);
    if (ec) return false;
    const fs::space_info after = fs::space(path, ec);
    if (ec || before.available - std::min(before.available, after.available) > kGiB) {
        fs::resize_file(path, 0, ec);
        return false;
    }
    return true;
}

// The fixture book grown to `size` bytes and then opened read-write. It is
// grown before it is opened: a narrow read-write handle lets no one else
// write the file, so nothing may resize it by path while the handle lives.
template <class L>
class GrownBook {
public:
    using A = Api<L>;

    explicit GrownBook(uint64_t size) {
        file_.write(BookImage::of<L>().bytes());
        grown_ = growAsHole(file_.path(), size);
        if (grown_) file_.open(false);
    }

    bool grown() const { return grown_; }
    bool opened() const { return file_.book() != nullptr; }
    typename A::Book *book() { return file_.book(); }
    const std::string &path() const { return file_.path(); }

private:
    BookFile<L> file_;
    bool grown_ = false;
};

template <class L>
class OffsetLimitsTest : public ::testing::Test {
protected:
    static constexpr uint64_t kLimit = platform::offsetLimit(L::kFamily);
};
TYPED_TEST_SUITE(OffsetLimitsTest, Widths, WidthNames);

TYPED_TEST(OffsetLimitsTest, PositioningAtTheEndFailsFromTheLimitOn) {
    const uint64_t limit = TestFixture::kLimit;
    struct Case {
        uint64_t size;
        bool positions;
    };
    // 2^32 + 5 would read as 5 if the offset wrapped.
    const Case cases[] = {
        {limit - 1, true}, {limit, false}, {limit + 1, false}, {(1ull << 32) + 5, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        GrownBook<TypeParam> grown(c.size);
        if (!grown.grown()) GTEST_SKIP() << "the file system holds no sparse file";
        ASSERT_TRUE(grown.opened());
        uint32_t end = 0xDEADBEEF;
        EXPECT_EQ(seekToEnd<TypeParam>(grown.book(), &end), c.positions);
        if (c.positions) {
            EXPECT_EQ(end, c.size);
        } else {
            EXPECT_EQ(end, 0xDEADBEEFu) << "a failed positioning reports no offset";
        }
    }
}

TYPED_TEST(OffsetLimitsTest, AbsolutePositionsAndWritesStopAtTheLimit) {
    const uint64_t limit = TestFixture::kLimit;
    GrownBook<TypeParam> grown(limit - 1);
    if (!grown.grown()) GTEST_SKIP() << "the file system holds no sparse file";
    ASSERT_TRUE(grown.opened());

    EXPECT_TRUE(seekTo<TypeParam>(grown.book(), limit - 1));
    const uint64_t offsets[] = {limit, limit + 1, (1ull << 32) + 160, UINT64_MAX};
    for (uint64_t offset : offsets) {
        SCOPED_TRACE(offset);
        EXPECT_FALSE(seekTo<TypeParam>(grown.book(), offset));
        PB_STATUS status = 77;
        const unsigned char byte = 1;
        EXPECT_FALSE(writeAt<TypeParam>(grown.book(), offset, &byte, 1, &status));
        EXPECT_EQ(status, PB_E_SEEK);
    }
    EXPECT_EQ(fileSize(grown.path()), limit - 1);

    // Two bytes from limit - 1 would carry the file past it: the write fails
    // and writes nothing. One byte ends the file exactly at the limit, where
    // positioning at the end then fails.
    const unsigned char two[2] = {0xA1, 0xA2};
    PB_STATUS status = 77;
    EXPECT_FALSE(writeAt<TypeParam>(grown.book(), limit - 1, two, 2, &status));
    EXPECT_EQ(status, PB_E_WRITE);
    EXPECT_EQ(fileSize(grown.path()), limit - 1);
    status = 77;
    EXPECT_TRUE(writeAt<TypeParam>(grown.book(), limit - 1, two, 1, &status));
    EXPECT_EQ(status, 77u) << "a write that succeeds leaves the status alone";
    EXPECT_EQ(fileSize(grown.path()), limit);
    uint32_t end = 0;
    EXPECT_FALSE(seekToEnd<TypeParam>(grown.book(), &end));
}

// Offsets stored in a (damaged) index near the limit: reading there fails
// as positioning, and the mark's offset handed back is no small number that
// a later write would hit.
TYPED_TEST(OffsetLimitsTest, StoredOffsetsNearTheLimitNeverWrap) {
    const uint64_t limit = TestFixture::kLimit;
    BookImage image = BookImage::of<TypeParam>();
    image.setSlot(1, static_cast<uint32_t>(limit - 1));
    image.setSlot(2, 0xFFFFFFFCu);
    image.setSlot(3, 0xFFFFFFFFu);
    OpenImage<TypeParam> open(image);
    const Bytes before = open.fileBytes();
    for (uint16_t slot : {1, 2, 3}) {
        SCOPED_TRACE(slot);
        unsigned char head[TypeParam::kHeadSize];
        PB_STATUS status = 77;
        EXPECT_FALSE(ReadRecordHead<TypeParam>(open.book(), slot, head, &status));
        EXPECT_NE(status, PB_OK);

        uint32_t markOffset = 0;
        status = 77;
        ReadMark<TypeParam>(open.book(), slot, &markOffset, &status);
        EXPECT_EQ(status, PB_E_SEEK);
        EXPECT_GE(markOffset, uint64_t(image.bytes().size())) << "wrapped into the file";
        EXPECT_FALSE(seekTo<TypeParam>(open.book(), markOffset));
    }
    EXPECT_EQ(open.fileBytes(), before);
}

}  // namespace
}  // namespace pb::test
