// What the Win32 file calls do that the roles must not: _llseek reports the
// end of a file in 32 bits, which some implementations wrap for a file of
// 4 GiB or more (4 GiB + 5 reads as 5) instead of failing, and _lwrite of no
// bytes cuts the file at the current position.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "store/file_io.h"
#include "support/api.h"
#include "support/book_image.h"
#include "support/files.h"

namespace pb::test {
namespace {

template <class L>
class FileWin32Test : public ::testing::Test {};
TYPED_TEST_SUITE(FileWin32Test, Widths, WidthNames);

// Positioning at the end of a long file fails: an append there would land on
// live records. The file is grown before it is opened, since a narrow
// read-write open lets no one else resize it.
TYPED_TEST(FileWin32Test, TheEndOfALongFileNeverWrapsIntoASmallOffset) {
    using A = Api<TypeParam>;
    const uint64_t limit = platform::offsetLimit(TypeParam::kFamily);
    struct Case {
        uint64_t size;
        bool positions;
    };
    const Case cases[] = {{limit - 1, true},
                          {limit, false},
                          {(1ull << 32) - 1, false},
                          {(1ull << 32) + 5, false},
                          {(1ull << 33) + 310, false}};
    TempDir dir;
    const std::string path = dir.file("long.pb");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        BookImage::of<TypeParam>().writeTo(path);
        std::error_code ec;
        std::filesystem::resize_file(path, c.size, ec);
        if (ec) GTEST_SKIP() << "the file system holds no sparse file of this size";
        for (bool readOnly : {true, false}) {
            SCOPED_TRACE(readOnly ? "read-only" : "read-write");
            typename A::Book book;
            PB_STATUS status = 77;
            ASSERT_EQ(A::open(&book, A::text(path), readOnly, &status), &book) << status;
            uint32_t end = 0xDEADBEEF;
            EXPECT_EQ(seekToEnd<TypeParam>(&book, &end), c.positions);
            EXPECT_EQ(end, c.positions ? uint32_t(c.size) : 0xDEADBEEFu);
            if (!readOnly) {
                // Nothing is appended where the end was wrongly found; at
                // limit - 1 two bytes would pass the limit, one ends there.
                const unsigned char two[2] = {1, 2};
                const platform::FileRef file = TypeParam::fileOf(book);
                EXPECT_EQ(platform::writeBytes(TypeParam::kFamily, file, two, 2), -1);
                EXPECT_EQ(platform::writeBytes(TypeParam::kFamily, file, two, 1),
                          c.positions ? 1 : -1);
                EXPECT_FALSE(seekToEnd<TypeParam>(&book, &end));
            }
            closeBook(&book);
        }
        std::filesystem::resize_file(path, 0, ec);
    }
}

TYPED_TEST(FileWin32Test, WritingNoBytesChangesNothing) {
    using A = Api<TypeParam>;
    TempDir dir;
    const std::string path = dir.file("book.pb");
    const Bytes image = BookImage::of<TypeParam>().bytes();
    writeFile(path, image);
    typename A::Book book;
    PB_STATUS status = 77;
    ASSERT_EQ(A::open(&book, A::text(path), false, &status), &book) << status;
    ASSERT_TRUE(seekTo<TypeParam>(&book, 100));
    const unsigned char none[1] = {0};
    EXPECT_EQ(platform::writeBytes(TypeParam::kFamily, TypeParam::fileOf(book), none, 0), 0);
    closeBook(&book);
    EXPECT_EQ(readFile(path), image);
}

}  // namespace
}  // namespace pb::test
