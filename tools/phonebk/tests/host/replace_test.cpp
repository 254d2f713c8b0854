// A command that replaces the book's file (compact) keeps it the same file
// for its users: a symbolic link still points at it, and mode, owner and
// group stay as they were.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cli_support.h"

namespace pbcli::test {
namespace {

namespace fs = std::filesystem;

class Replace : public PerFamily {
protected:
    // A book with dead bytes, so compact has something to do.
    std::string bookWithDeadBytes(const std::string &name) {
        const std::string book = makeTeam(dir, wide(), name);
        EXPECT_EQ(cli({"edit", book, "0", "-f", "0=" + std::string(40, 'x')}).code, 0);
        return book;
    }
};

TEST_P(Replace, CompactThroughALinkReplacesItsTarget) {
    const std::string real = bookWithDeadBytes("real.pb");
    fs::create_directory(dir.file("links"));
    const std::string link = dir.file("links/book.pb");
    fs::create_symlink("../real.pb", link);
    const uint64_t before = pb::test::fileSize(real);
    const Outcome r = cli({"compact", link});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("../real.pb"));
    EXPECT_LT(pb::test::fileSize(real), before);
    EXPECT_EQ(cli({"check", real}).code, 0);
    // Nothing is left beside either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("links")), fs::directory_iterator()),
              1);
}

TEST_P(Replace, ModeOwnerAndGroupAreKept) {
    const std::string book = bookWithDeadBytes("owned.pb");
    ASSERT_EQ(chmod(book.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    // As root, a file of another user and group, as a shared book often is.
    if (root) {
        ASSERT_EQ(chown(book.c_str(), 1234, 2345), 0);
    }
    struct stat before = {};
    ASSERT_EQ(stat(book.c_str(), &before), 0);
    ASSERT_EQ(cli({"compact", book}).code, 0);
    struct stat after = {};
    ASSERT_EQ(stat(book.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file took its place
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
}

INSTANTIATE_TEST_SUITE_P(Families, Replace, ::testing::Bool(), familyLabel);

}  // namespace
}  // namespace pbcli::test
