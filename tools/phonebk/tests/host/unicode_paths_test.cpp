// Books in folders and files whose names are not ASCII: every command that
// opens, replaces, locks or writes beside a book must reach the same file,
// in-process and as a process of its own (whose arguments come from the
// system's command line).
#include <filesystem>
#include <fstream>
#include <iterator>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "cli_support.h"

namespace pbcli::test {
namespace {

namespace fs = std::filesystem;

struct Place {
    const char *label, *folder, *file;
};

// Latin letters the usual Windows ANSI code page holds, and CJK ones it does not.
const Place kPlaces[] = {
    {"latin", "Zo\xC3\xAB",
     "\xC3\x9Cn\xC3\xAF"
     "code.pb"},
    {"cjk", "\xE9\x9B\xBB\xE8\xA9\xB1", "\xE5\xB8\xB3.pb"},
};

// Whether this process's ANSI code page holds the place's names, which a
// narrow open must be given in it.
bool ansiHolds(const Place &p) {
#if defined(_WIN32)
    const std::string text = std::string(p.folder) + p.file;
    wchar_t w[64] = {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), w, 64);
    char a[256];
    BOOL lost = FALSE;
    return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, n, a, sizeof a, nullptr, &lost) >
               0 &&
           !lost;
#else
    (void)p;
    return true;
#endif
}

class UnicodePaths : public PerFamily {
protected:
    std::string bookIn(const Place &p) {
        const std::string folder = dir.file(p.folder);
        fs::create_directories(fs::u8path(folder));
        return folder + "/" + p.file;
    }
    static std::string readText(const std::string &path) {
        std::ifstream in(fs::u8path(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_P(UnicodePaths, EveryCommandReachesTheBookInProcess) {
    for (const Place &p : kPlaces) {
        SCOPED_TRACE(p.label);
        const std::string book = bookIn(p);
        if (!wide() && !ansiHolds(p)) continue;  // the refusal is tested below
        const Outcome created = cli(createArgs(book));
        ASSERT_EQ(created.code, 0) << created.err;
        ASSERT_EQ(cli({"add", book, "-n", "Zo\xC3\xAB", "-N", "555"}).code, 0);
        ASSERT_EQ(cli({"add", book, "-n", "Bob", "-N", "556"}).code, 0);
        const Json list = cli({"--json", "list", book}).json();
        EXPECT_NE(list.dump().find("555"), std::string::npos);
        const std::string csv = book + ".csv";
        ASSERT_EQ(cli({"export", book, csv}).code, 0);
        EXPECT_NE(readText(csv).find("555"), std::string::npos);
        const Outcome compacted = cli({"compact", book});
        EXPECT_EQ(compacted.code, 0) << compacted.err;
        const Outcome checked = cli({"check", book});
        EXPECT_EQ(checked.code, 0) << checked.out << checked.err;
        EXPECT_NE(cli({"--json", "list", book}).out.find("555"), std::string::npos);
        // The book lies under its own name, not one read in another code page.
        EXPECT_EQ(std::distance(fs::directory_iterator(fs::u8path(dir.file(p.folder))),
                                fs::directory_iterator()),
                  2);
        EXPECT_TRUE(fs::exists(fs::u8path(book)));
    }
}

TEST_P(UnicodePaths, EveryCommandReachesTheBookAsAProcess) {
    for (const Place &p : kPlaces) {
        SCOPED_TRACE(p.label);
        const std::string book = bookIn(p);
        // The tool asks for the UTF-8 code page, which the system may or may
        // not give it: a narrow path it cannot hold is refused, leaving nothing.
        const int created = runTool(createArgs(book));
        if (created != 0 && !wide()) {
            EXPECT_TRUE(fs::is_empty(fs::u8path(dir.file(p.folder))));
            continue;
        }
        ASSERT_EQ(created, 0);
        ASSERT_EQ(runTool({"add", book, "-n", "Ann", "-N", "555"}), 0);
        const std::string listed = book + ".json";
        ASSERT_EQ(runTool({"--json", "list", book}, listed), 0);
        EXPECT_NE(readText(listed).find("555"), std::string::npos);
        const std::string csv = book + ".csv";
        ASSERT_EQ(runTool({"export", book, csv}), 0);
        EXPECT_NE(readText(csv).find("555"), std::string::npos);
        EXPECT_EQ(runTool({"compact", book}), 0);
        EXPECT_EQ(runTool({"check", book}), 0);
        EXPECT_TRUE(fs::exists(fs::u8path(book)));
    }
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, UnicodePaths, ::testing::Bool(), familyLabel);

#if defined(_WIN32)
// A narrow book is opened by a path in the ANSI code page; one that code
// page cannot hold is refused, naming why, and leaves nothing behind.
TEST(UnicodePathsNarrow, RefusesAPathTheAnsiCodePageCannotHold) {
    TempDir dir;
    const Place &cjk = kPlaces[1];
    if (ansiHolds(cjk)) GTEST_SKIP() << "this ANSI code page holds the names";
    const std::string folder = dir.file(cjk.folder);
    fs::create_directories(fs::u8path(folder));
    const std::string book = folder + "/" + cjk.file;
    const Outcome r = cli({"create", book});
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("ANSI code page"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(fs::u8path(folder)));
}
#endif

}  // namespace
}  // namespace pbcli::test
