// Create: the bytes of a new file, the ".qdb2" rule, and what a failing
// create leaves behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "support/api.h"
#include "support/book_image.h"
#include "support/fault.h"
#include "support/files.h"
#include "support/sweep.h"

namespace pb::test {
namespace {

// These tests create phonebooks through the API and compare the outcome with independently built
// images, literal bytes and expected statuses. The typed tests run once per width, each with its
// own TempDir, and path() turns a name in that folder into the string type the width takes.
// Successful creates are closed before their files are read back. Refused creates must return null
// and a status, and the last test repeats create under injected faults to check that the file, the
// buffer and the memory count end up as they should.
template <class L>
class CreateTest : public ::testing::Test {
protected:
    using A = Api<L>;
    TempDir dir;
    typename A::Str path(const std::string &name) { return A::text(dir.file(name)); }
};
TYPED_TEST_SUITE(CreateTest, Widths, WidthNames);

struct SizeCase {
    const char *name;
    bool large;  // the ".qdb2" rule applies
};

TYPED_TEST(CreateTest, FilesAreByteExactForEveryPathRule) {
    using A = Api<TypeParam>;
    // The rule looks for ".qdb2" anywhere in the name, as "x.qdb2.bak" shows, and minds case, as
    // "caps.QDB2" shows. The last row repeats a small book after large ones, so anything carried
    // over from them would show up.
    const SizeCase cases[] = {{"small.pb", false},
                              {"big.qdb2", true},
                              {"x.qdb2.bak", true},
                              {"caps.QDB2", false},
                              {"small-again.pb", false}};
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Preset to a value the check does not expect, so a create that never stored a status
        // would fail here.
        PB_STATUS status = 77;
        typename A::Book *pb = A::create(nullptr, this->path(c.name), &status);
        ASSERT_NE(pb, nullptr);
        EXPECT_EQ(status, PB_OK);
        EXPECT_EQ(pb->cacheBytes, 0);
        EXPECT_EQ(pb->cache, nullptr);
        EXPECT_EQ(pb->cacheFirst, 0);
        EXPECT_EQ(pb->isVersion2, 0);  // create leaves it alone; a new handle holds 0
        // Passing nullptr made create allocate the handle, so it needs both calls, in this order:
        // closeBook still uses the memory that freeHandle releases.
        closeBook(pb);
        freeHandle(pb);

        const Bytes file = readFile(this->dir.file(c.name));
        EXPECT_EQ(file, BookImage::of<TypeParam>(c.large).bytes());
    }
}

TEST(CreateBytes, FirstBytesAndSizesOfEachKindOfBook) {
    TempDir dir;
    PB_STATUS status;
    // A large book is 6000 bytes longer at either width (10160 - 4160, 10310 - 4310). Only the
    // wide kind changes its first four bytes with the size.
    struct Row {
        std::string name;
        bool wide;
        size_t size;
        uint8_t first[4];
    } rows[] = {{"a.pb", false, 4160, {0x1A, 0xBB, 0x01, 0x0B}},
                {"a.qdb2", false, 10160, {0x1A, 0xBB, 0x01, 0x0B}},
                {"w.pb", true, 4310, {0x47, 0x53, 0x02, 0x01}},
                {"w.qdb2", true, 10310, {0x47, 0x53, 0x02, 0x02}}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir.file(r.name);
        if (r.wide) {
            WPHONEBOOK *pb = Api<Wide>::create(nullptr, Api<Wide>::text(path), &status);
            ASSERT_NE(pb, nullptr);
            closeBook(pb);
            freeHandle(pb);
        } else {
            PHONEBOOK *pb = PbCreatePhonebook(nullptr, path.c_str(), &status);
            ASSERT_NE(pb, nullptr);
            closeBook(pb);
            freeHandle(pb);
        }
        const Bytes file = readFile(path);
        // This must stop the test on a mismatch, since the checks below index into the file
        // without testing its length.
        ASSERT_EQ(file.size(), r.size);
        EXPECT_EQ(0, std::memcmp(file.data(), r.first, 4));
        // The labels: "COMPANY: " at 10, "EMAIL" as label 4, NUL after.
        const size_t unit = r.wide ? 2 : 1;
        const char *company = "COMPANY: ";
        // A wide character takes two bytes, so character i is at 10 + 2 * i; only its first byte
        // is compared.
        for (size_t i = 0; i < 9; ++i) EXPECT_EQ(file[10 + unit * i], uint8_t(company[i]));
        EXPECT_EQ(file[10 + unit * 9], 0);
        // Labels are 15 characters apart, so label 4 starts at byte 70 in a narrow book and at 130
        // in a wide one.
        EXPECT_EQ(file[10 + 4 * 15 * unit], 'E');
    }
}

TYPED_TEST(CreateTest, IntoTheCallersBufferReturnsIt) {
    using A = Api<TypeParam>;
    typename A::Book book;
    // Filling the buffer with junk first proves that the zero and null values checked below were
    // stored by create.
    std::memset(&book, 0xAB, sizeof book);
    book.isVersion2 = 7;
    PB_STATUS status;
    EXPECT_EQ(A::create(&book, this->path("b.pb"), &status), &book);
    EXPECT_EQ(status, PB_OK);
    EXPECT_EQ(book.isVersion2, 7);  // create does not set it
    EXPECT_EQ(book.cache, nullptr);
    EXPECT_EQ(book.header.entryCount, 0);
    // The book lives on the stack, so it is closed but never passed to freeHandle.
    closeBook(&book);
}

TYPED_TEST(CreateTest, RefusesAnExistingPathAndLeavesItAlone) {
    using A = Api<TypeParam>;
    const std::string file = this->dir.file("taken.pb");
    writeFile(file, Bytes{1, 2, 3});
    PB_STATUS status;
    EXPECT_EQ(A::create(nullptr, A::text(file), &status), nullptr);
    EXPECT_EQ(status, PB_E_EXISTS);
    EXPECT_EQ(readFile(file), (Bytes{1, 2, 3}));

    EXPECT_EQ(A::create(nullptr, typename A::Str(), &status), nullptr);
    EXPECT_EQ(status, PB_E_OPEN);  // the empty path names no file that can be made
    // A null path is an argument error, unlike the empty string above, which gets as far as a
    // failed open.
    EXPECT_EQ(PbCreatePhonebook(nullptr, nullptr, &status), nullptr);
    EXPECT_EQ(status, PB_E_ARGUMENT);
}

TYPED_TEST(CreateTest, AFileInAMissingFolderCannotBeCreated) {
    using A = Api<TypeParam>;
    PB_STATUS status;
    EXPECT_EQ(A::create(nullptr, this->path("no/such/folder.pb"), &status), nullptr);
    EXPECT_EQ(status, PB_E_OPEN);
}

TYPED_TEST(CreateTest, EveryFailingCallGivesItsStatusAndLeavesNoFile) {
    using A = Api<TypeParam>;
    const std::string file = this->dir.file("swept.pb");
    for (bool callerBuffer : {false, true}) {
        SCOPED_TRACE(callerBuffer ? "caller's buffer" : "allocated handle");
        // The file is deleted between runs because create refuses an existing path, and a leftover
        // would hide the fault under test behind PB_E_EXISTS.
        sweepAll([&] { std::remove(file.c_str()); },
                 [&](const FaultRun &run) {
                     const uint64_t liveBefore = fault::counts().liveBlocks;
                     typename A::Book buffer;
                     PB_STATUS status = 99;
                     typename A::Book *pb =
                         A::create(callerBuffer ? &buffer : nullptr, A::text(file), &status);
                     // Taken straight after create, before closing or freeing the book can change
                     // the number of live blocks.
                     const fault::Counts after = fault::counts();
                     // The counting run expects success, so it only cleans up and skips the
                     // failure checks.
                     if (run.counting) {
                         ASSERT_NE(pb, nullptr);
                         closeBook(pb);
                         if (!callerBuffer) freeHandle(pb);
                         return;
                     }
                     EXPECT_EQ(pb, nullptr);
                     EXPECT_EQ(status, handleCallStatus(run, PB_E_WRITE));
                     EXPECT_FALSE(fileExists(file)) << "a failed create leaves its file";
                     if (callerBuffer) {
                         // The buffer starts uninitialised, so create itself must have stored -1.
                         // The cast fits whatever type the file member has at this width.
                         EXPECT_EQ(buffer.file, decltype(buffer.file)(-1));
                     }
                     EXPECT_EQ(after.liveBlocks, liveBefore);
                 });
    }
}

}  // namespace
}  // namespace pb::test
