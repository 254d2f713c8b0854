// Two opens of one file: which the sharing of each family allows, in one
// process and from another, and that closing the first releases it.
//
// Narrow read-only allows others to read and write, narrow read-write allows
// others to read only; wide read-only allows others to read only, wide
// read-write allows both; a handle made by create writes and lets others
// only read. An open asking for write access fails while another open denies
// writers, and an open denying writers fails while another open writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/api.h"
#include "support/book_image.h"
#include "support/files.h"
#include "support/sharing.h"

namespace pb::test {
namespace {

template <class L>
class SharingTest : public ::testing::Test {
protected:
    using A = Api<L>;
    using Book = typename A::Book;

    TempDir dir;
    std::string path = dir.file("shared.pb");

    static bool allows(const SharingPair &p) { return test::allows<L>(p); }

    // Makes the file and opens it as `first` into `book`.
    void openFirst(First first, Book *book) { test::openFirst<L>(path, first, book); }

    // The status of a second open; a successful one is closed again.
    PB_STATUS openSecond(bool readOnly) { return openOnce<L>(path, readOnly); }
};
TYPED_TEST_SUITE(SharingTest, Widths, WidthNames);

TYPED_TEST(SharingTest, SecondOpenInTheSameProcessFollowsTheSharingTable) {
    for (const SharingPair &p : kSharingPairs) {
        SCOPED_TRACE(describe(p));
        typename TestFixture::Book first;
        ASSERT_NO_FATAL_FAILURE(this->openFirst(p.first, &first));
        const PB_STATUS second = this->openSecond(p.secondReadOnly);
        EXPECT_EQ(second, this->allows(p) ? PB_OK : PB_E_OPEN);
        // The first open is unharmed by the second, refused or not.
        EXPECT_EQ(this->openSecond(p.secondReadOnly), second);
        closeBook(&first);
        EXPECT_EQ(this->openSecond(p.secondReadOnly), PB_OK) << "closing releases the sharing";
    }
}

#if !defined(_WIN32)
TYPED_TEST(SharingTest, SecondOpenFromAnotherProcessFollowsTheSharingTable) {
    for (const SharingPair &p : kSharingPairs) {
        SCOPED_TRACE(describe(p));
        typename TestFixture::Book first;
        ASSERT_NO_FATAL_FAILURE(this->openFirst(p.first, &first));
        auto inChild = [&] {
            const pid_t child = fork();
            if (child == 0) _exit(static_cast<int>(this->openSecond(p.secondReadOnly)));
            int waited = 0;
            EXPECT_EQ(waitpid(child, &waited, 0), child);
            EXPECT_TRUE(WIFEXITED(waited));
            return static_cast<PB_STATUS>(WEXITSTATUS(waited));
        };
        EXPECT_EQ(inChild(), this->allows(p) ? PB_OK : PB_E_OPEN);
        closeBook(&first);
        EXPECT_EQ(inChild(), PB_OK) << "closing releases the sharing";
    }
}
#endif

// A refused open holds nothing: the first open still refuses and allows
// exactly as before, and once it is closed every combination opens.
TYPED_TEST(SharingTest, ARefusedOpenLeavesNoSharingBehind) {
    typename TestFixture::Book first;
    ASSERT_NO_FATAL_FAILURE(this->openFirst(First::Created, &first));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(this->openSecond(false), PB_E_OPEN);
    }
    closeBook(&first);
    for (bool readOnly : {false, true}) EXPECT_EQ(this->openSecond(readOnly), PB_OK);
}

}  // namespace
}  // namespace pb::test
