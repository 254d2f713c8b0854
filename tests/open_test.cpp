// Open: the handle it fills, the files it refuses without changing them, the
// capacity that follows from the version bytes, read-only handles, and what
// a failing open leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "store/file_io.h"
#include "store/slot_access.h"
#include "support/api.h"
#include "support/book_image.h"
#include "support/fault.h"
#include "support/files.h"
#include "support/open_image.h"
#include "support/sweep.h"

namespace pb::test {
namespace {

// Files this process holds open, where the system shows them; -1 elsewhere.
long openDescriptors() { return openObjectCount(); }

template <class L>
class OpenTest : public ::testing::Test {
protected:
    using A = Api<L>;
    using Book = typename A::Book;
    TempDir dir;
    std::string file(const std::string &name) { return dir.file(name); }
};
TYPED_TEST_SUITE(OpenTest, Widths, WidthNames);

TYPED_TEST(OpenTest, FillsTheHandleFromTheFile) {
    using A = Api<TypeParam>;
    BookImage image = BookImage::of<TypeParam>();
    const uint32_t at = image.addIndividual(0, "Ann", "555", 1, {"Acme", "", "", "", ""});
    image.setPackedWord(0x0102);
    const std::string path = this->file("a.pb");
    image.writeTo(path);

    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "read-write");
        typename A::Book book;
        std::memset(&book, 0xCD, sizeof book);
        PB_STATUS status = 77;
        ASSERT_EQ(A::open(&book, A::text(path), readOnly, &status), &book);
        EXPECT_EQ(status, PB_OK);
        EXPECT_EQ(0, std::memcmp(&book.header, image.bytes().data(), sizeof book.header));
        EXPECT_EQ(book.cacheBytes, 0);
        EXPECT_EQ(book.cache, nullptr);
        EXPECT_EQ(book.cacheFirst, 0);
        // The file stands directly after the header: the next bytes are slot 0.
        unsigned char slot0[4];
        ASSERT_TRUE(readFully<TypeParam>(&book, slot0, 4));
        EXPECT_EQ(u32At(Bytes(slot0, slot0 + 4), 0), at);
        closeBook(&book);
    }

    // With no buffer the handle comes from the heap; the host frees it.
    PB_STATUS status = 77;
    typename A::Book *pb = A::open(nullptr, A::text(path), false, &status);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(status, PB_OK);
    EXPECT_EQ(pb->header.entryCount, 1);
    EXPECT_EQ(pb->header.packedWord, 0x0102);
    closeBook(pb);
    freeHandle(pb);
    EXPECT_EQ(readFile(path), image.bytes());
}

TYPED_TEST(OpenTest, RefusesANullPathAndAMissingFile) {
    using A = Api<TypeParam>;
    PB_STATUS status = 77;
    typename A::Book book;
    std::memset(&book, 0xCD, sizeof book);
    if constexpr (std::is_same_v<TypeParam, Narrow>) {
        EXPECT_EQ(PbOpenPhonebook(&book, nullptr, 0, &status), nullptr);
    } else {
        EXPECT_EQ(WPbOpenPhonebook(&book, nullptr, 0, &status), nullptr);
    }
    EXPECT_EQ(status, PB_E_ARGUMENT);

    status = 77;
    EXPECT_EQ(A::open(nullptr, A::text(this->file("missing.pb")), false, &status), nullptr);
    EXPECT_EQ(status, PB_E_NOFILE);
    EXPECT_FALSE(fileExists(this->file("missing.pb")));
}

TYPED_TEST(OpenTest, AFileShorterThanItsHeaderIsRefusedAndUnchanged) {
    using A = Api<TypeParam>;
    const uint32_t headerSize = TypeParam::kHeaderSize;
    const long descriptors = openDescriptors();
    for (uint32_t size : {0u, 1u, headerSize - 1}) {
        SCOPED_TRACE(size);
        const std::string path = this->file("short.pb");
        Bytes bytes = BookImage::of<TypeParam>().bytes();
        bytes.resize(size);
        writeFile(path, bytes);
        for (bool readOnly : {false, true}) {
            typename A::Book book;
            book.file = decltype(book.file)(0);
            PB_STATUS status = 77;
            EXPECT_EQ(A::open(&book, A::text(path), readOnly, &status), nullptr);
            EXPECT_EQ(status, PB_E_READ);
            EXPECT_EQ(book.file, decltype(book.file)(-1));
            EXPECT_EQ(readFile(path), bytes);
        }
    }
    if (descriptors >= 0) {
        EXPECT_EQ(openDescriptors(), descriptors) << "a refused open keeps its file";
    }

    // Exactly the header is enough: open reads nothing else.
    const std::string path = this->file("header-only.pb");
    Bytes bytes = BookImage::of<TypeParam>().bytes();
    bytes.resize(headerSize);
    writeFile(path, bytes);
    typename A::Book book;
    PB_STATUS status = 77;
    ASSERT_EQ(A::open(&book, A::text(path), false, &status), &book);
    EXPECT_EQ(status, PB_OK);
    closeBook(&book);
}

TYPED_TEST(OpenTest, AFileOfAnotherFamilyOrNoneIsRefusedAndUnchanged) {
    using A = Api<TypeParam>;
    const bool wide = TypeParam::kUnitBytes == 2;
    struct Case {
        const char *what;
        Bytes bytes;
    };
    Bytes garbage = BookImage::of<TypeParam>().bytes();
    garbage[0] = 'P';
    garbage[1] = 'K';
    Bytes halfSignature = BookImage::of<TypeParam>().bytes();
    halfSignature[1] ^= 0xFF;
    const Case cases[] = {{"the other family's file", BookImage(!wide, false).bytes()},
                          {"another signature", garbage},
                          {"one signature byte wrong", halfSignature}};
    const long descriptors = openDescriptors();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = this->file("other.pb");
        writeFile(path, c.bytes);
        for (bool readOnly : {false, true}) {
            typename A::Book book;
            book.file = decltype(book.file)(0);
            PB_STATUS status = 77;
            EXPECT_EQ(A::open(&book, A::text(path), readOnly, &status), nullptr);
            EXPECT_EQ(status, PB_E_OPEN);
            EXPECT_EQ(book.file, decltype(book.file)(-1));
            EXPECT_EQ(readFile(path), c.bytes);
        }
    }
    if (descriptors >= 0) {
        EXPECT_EQ(openDescriptors(), descriptors);
    }
}

struct VersionCase {
    bool wide;
    uint8_t major, minor;
    int32_t isVersion2;
    uint16_t capacity;
};

TEST(OpenVersion, VersionBytesGiveTheFlagAndTheCapacity) {
    // The flag is set by open alone; the capacity follows from the version
    // bytes in any family and shows in get's slot check.
    const VersionCase cases[] = {
        {true, 2, 1, 1, 1000},  {true, 2, 2, 1, 2500},  {true, 2, 3, 0, 1000},
        {true, 1, 2, 0, 1000},  {true, 3, 2, 0, 1000},  {false, 1, 11, 0, 1000},
        {false, 2, 2, 1, 2500}, {false, 2, 1, 1, 1000}, {false, 1, 2, 0, 1000}};
    TempDir dir;
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.wide ? "wide " : "narrow ") << int(c.major) << "." << int(c.minor));
        BookImage image(c.wide, true);  // an index of 2500 slots, all free
        image.setVersion(c.major, c.minor);
        const std::string path = dir.file("v.pb");
        image.writeTo(path);
        auto check = [&](auto *book, auto getAt) {
            EXPECT_EQ(book->isVersion2, c.isVersion2);
            PB_STATUS status = 77;
            EXPECT_EQ(getAt(uint16_t(c.capacity - 1), &status), nullptr);
            EXPECT_EQ(status, PB_E_NOENTRY) << "the last slot is a free slot";
            EXPECT_EQ(getAt(c.capacity, &status), nullptr);
            EXPECT_EQ(status, PB_E_ARGUMENT) << "the capacity is refused";
            EXPECT_EQ(getAt(uint16_t(1000), &status), nullptr);
            EXPECT_EQ(status, c.capacity > 1000 ? PB_E_NOENTRY : PB_E_ARGUMENT);
            closeBook(book);
        };
        PB_STATUS status = 77;
        if (c.wide) {
            WPHONEBOOK book;
            book.isVersion2 = 55;
            ASSERT_NE(Api<Wide>::open(&book, Api<Wide>::text(path), true, &status), nullptr);
            check(&book, [&](uint16_t slot, PB_STATUS *st) {
                return WPbGetEntry(&book, nullptr, nullptr, nullptr, slot, st);
            });
        } else {
            PHONEBOOK book;
            book.isVersion2 = 55;
            ASSERT_NE(PbOpenPhonebook(&book, path.c_str(), 1, &status), nullptr);
            check(&book, [&](uint16_t slot, PB_STATUS *st) {
                return PbGetEntry(&book, nullptr, nullptr, nullptr, slot, st);
            });
        }
    }
}

TYPED_TEST(OpenTest, AReadOnlyHandleReadsAndFailsAtItsFirstWrite) {
    using A = Api<TypeParam>;
    BookImage image = BookImage::of<TypeParam>();
    image.addIndividual(0, "Ann", "555", 1, {"Acme", "", "", "", ""});
    const Bytes before = image.bytes();
    OpenImage<TypeParam> open(image, true);
    ASSERT_TRUE(open.opened());

    PB_STATUS status = 77;
    typename A::Entry *entry = A::get(open.book(), nullptr, nullptr, nullptr, 0, &status);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(status, PB_OK);
    A::freeEntry(open.book(), entry, &status);

    fault::reset();
    status = 77;
    EXPECT_FALSE(WriteSlot<TypeParam>(open.book(), 1, 0x12345678, &status));
    EXPECT_EQ(status, PB_E_WRITE);
    EXPECT_EQ(fault::counts().writes, 1u) << "the first write is the one that fails";

    open->header.entryCount = 9;
    status = 77;
    EXPECT_FALSE(WriteEntryCount<TypeParam>(open.book(), &status));
    EXPECT_EQ(status, PB_E_WRITE);
    EXPECT_EQ(open.fileBytes(), before);
}

// Every failing call of open: its status, the caller's buffer without a
// file, an allocated handle released, the file unchanged and closed.
TYPED_TEST(OpenTest, EveryFailingCallGivesItsStatusAndLeavesNothing) {
    using A = Api<TypeParam>;
    BookImage image = BookImage::of<TypeParam>();
    image.addGroup(3, "Team", 1);
    const std::string path = this->file("swept.pb");
    for (bool readOnly : {false, true}) {
        for (bool callerBuffer : {false, true}) {
            SCOPED_TRACE(testing::Message() << (readOnly ? "read-only, " : "read-write, ")
                                            << (callerBuffer ? "caller's buffer" : "allocated"));
            sweepAll([&] { image.writeTo(path); },
                     [&](const FaultRun &run) {
                         const uint64_t liveBefore = fault::counts().liveBlocks;
                         const long descriptors = openDescriptors();
                         typename A::Book buffer;
                         buffer.file = decltype(buffer.file)(0);
                         PB_STATUS status = 99;
                         typename A::Book *pb = A::open(callerBuffer ? &buffer : nullptr,
                                                        A::text(path), readOnly, &status);
                         const uint64_t liveAfter = fault::counts().liveBlocks;
                         if (run.counting) {
                             ASSERT_NE(pb, nullptr);
                             EXPECT_EQ(status, PB_OK);
                             closeBook(pb);
                             if (!callerBuffer) freeHandle(pb);
                             return;
                         }
                         EXPECT_EQ(pb, nullptr);
                         EXPECT_EQ(status, handleCallStatus(run, PB_E_READ));
                         if (callerBuffer) {
                             EXPECT_EQ(buffer.file, decltype(buffer.file)(-1));
                         }
                         EXPECT_EQ(liveAfter, liveBefore) << "the handle was not released";
                         if (descriptors >= 0) {
                             EXPECT_EQ(openDescriptors(), descriptors);
                         }
                         EXPECT_EQ(readFile(path), image.bytes());
                     });
        }
    }
}

}  // namespace
}  // namespace pb::test
