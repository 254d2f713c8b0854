// The lock every command holds on its book, between processes: writers at
// once all get in and lose nothing, a held book is waited for and then
// refused as busy, and a book the user may not write is refused as that.
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include <chrono>
#include <functional>
#include <fstream>
#include <set>
#include <thread>

#include "cli_support.h"
#include "host_file.h"

namespace pbcli::test {
namespace {

class Lock : public PerFamily {
protected:
    std::set<std::string> names(const std::string &book) {
        std::set<std::string> out;
        const Outcome r = cli({"--json", "list", book});
        EXPECT_EQ(r.code, 0) << r.err;
        const Json j = r.json();
        for (const Json &e : j["entries"]) out.insert(e["name"].get<std::string>());
        return out;
    }
};

TEST_P(Lock, ManyWritersAtOnceLoseNothing) {
    const std::string book = dir.file("book.pb");
    ASSERT_EQ(cli(createArgs(book)).code, 0);
    constexpr int kWriters = 24;
    std::vector<int> pids;
    for (int k = 0; k < kWriters; ++k) {
        const std::string n = std::to_string(k);
        pids.push_back(
            startTool({"--wait", "120", "add", book, "-n", "Writer " + n, "-N", "100" + n}));
    }
    // Two imports of 40 rows each at the same time as the adds.
    for (const char *tag : {"a", "b"}) {
        std::ofstream csv(dir.file(std::string(tag) + ".csv"));
        csv << "name,number\r\n";
        for (int k = 0; k < 40; ++k) csv << "Row " << tag << k << "," << 200 + k << "\r\n";
    }
    for (const char *tag : {"a", "b"}) {
        pids.push_back(
            startTool({"--wait", "120", "import", book, dir.file(std::string(tag) + ".csv")}));
    }
    for (const int pid : pids) EXPECT_EQ(waitTool(pid), 0);
    const auto got = names(book);
    EXPECT_EQ(got.size(), size_t(kWriters + 80));
    for (int k = 0; k < kWriters; ++k) EXPECT_TRUE(got.count("Writer " + std::to_string(k))) << k;
    const Outcome check = cli({"check", book});
    EXPECT_EQ(check.code, 0) << check.out;
    EXPECT_EQ(cli({"--json", "info", book}).json()["entryCount"], kWriters + 80);
}

TEST_P(Lock, AHeldBookIsWaitedForThenRefusedAsBusy) {
    const std::string book = makeTeam(dir, wide());
    host::BookLock held;
    std::string detail;
    ASSERT_EQ(host::BookLock::take(book, true, 0, held, detail), host::BookLock::Outcome::Held);

    // Refused once the wait is over, with the book unchanged.
    const auto start = std::chrono::steady_clock::now();
    const Outcome busy = cli({"--wait", "0.3", "add", book, "-n", "Cy", "-N", "1"});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(busy.code, 5);
    EXPECT_NE(busy.err.find(book + " is in use"), std::string::npos) << busy.err;
    EXPECT_NE(busy.err.find("--wait"), std::string::npos) << busy.err;

    // A waiting writer gets in when the holder lets go.
    const int pid = startTool({"--wait", "60", "add", book, "-n", "Cy", "-N", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(toolRunning(pid)) << "the writer did not wait";
    held.release();
    EXPECT_EQ(waitTool(pid), 0);
    EXPECT_TRUE(names(book).count("Cy"));
}

// Windows renames nothing over a file that is open, so there a replacing
// command lets its lock go first and a held file is never replaced.
#if !defined(_WIN32)
TEST_P(Lock, AWaiterLocksTheFileThePathNamesAfterAReplacement) {
    // A writer waits on the book while another command replaces it (as
    // compact and repair do). When the old file's lock is let go, the
    // waiter must lock the file the path names now, which is held as well,
    // and keep waiting: a lock on the renamed-away file excludes no one.
    const std::string book = makeTeam(dir, wide());
    host::BookLock old, replacement;
    std::string detail;
    ASSERT_EQ(host::BookLock::take(book, true, 0, old, detail), host::BookLock::Outcome::Held);
    const int pid = startTool({"--wait", "60", "add", book, "-n", "Cy", "-N", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pb::test::writeFile(dir.file("new.pb"), pb::test::readFile(book));
    ASSERT_EQ(host::BookLock::take(dir.file("new.pb"), true, 0, replacement, detail),
              host::BookLock::Outcome::Held);
    ASSERT_EQ(std::rename(dir.file("new.pb").c_str(), book.c_str()), 0);
    old.release();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(toolRunning(pid)) << "the writer went on while the new file was held";
    replacement.release();
    EXPECT_EQ(waitTool(pid), 0);
    EXPECT_TRUE(names(book).count("Cy"));
}

#endif

TEST_P(Lock, AnOpenThroughTheLibraryThatDeniesWritersIsBusyToo) {
    const std::string book = makeTeam(dir, wide());
    // A host holding the book read-write through the library (narrow) or
    // read-only (wide): either way its sharing refuses another writer.
    std::function<void()> closeIt;
    PB_STATUS st = PB_OK;
    if (wide()) {
        std::u16string p(book.begin(), book.end());
        WPHONEBOOK *pb =
            WPbOpenPhonebook(nullptr, reinterpret_cast<const PB_WCHAR *>(p.c_str()), 1, &st);
        ASSERT_NE(pb, nullptr);
        closeIt = [pb] { closeBook(pb); };
    } else {
        PHONEBOOK *pb = PbOpenPhonebook(nullptr, book.c_str(), 0, &st);
        ASSERT_NE(pb, nullptr);
        closeIt = [pb] { closeBook(pb); };
    }
    const Outcome r = cli({"--wait", "0.2", "add", book, "-n", "Cy", "-N", "1"});
    EXPECT_EQ(r.code, 5);
    EXPECT_NE(r.err.find("another program has it open"), std::string::npos) << r.err;
    closeIt();
    EXPECT_EQ(cli({"--wait", "0", "add", book, "-n", "Cy", "-N", "1"}).code, 0);
}

#if !defined(_WIN32)  // file modes and users, /dev/full and SIGPIPE are POSIX's
TEST_P(Lock, ABookTheUserMayNotWriteIsRefusedAsThat) {
    const std::string book = makeTeam(dir, wide());
    const pb::test::Bytes before = pb::test::readFile(book);
    // As root, run the tool as an unprivileged user on root's 0644 file;
    // otherwise, on a file without write permission.
    const bool root = geteuid() == 0;
    const int user = root ? 65534 : -1;
    const std::string tool = root ? copyOfTool(dir) : "";
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(book.c_str(), root ? 0644 : 0444), 0);
    const std::string err = dir.file("err.txt");
    for (const std::vector<std::string> &writer :
         {std::vector<std::string>{"add", book, "-n", "Cy", "-N", "1"},
          {"rm", book, "0"},
          {"compact", book}}) {
        SCOPED_TRACE(writer[0]);
        EXPECT_EQ(runTool(writer, "", err, user, tool), 2);
        const std::string text = [&] {
            std::ifstream in(err);
            return std::string((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        }();
        EXPECT_NE(text.find("you may not write " + book), std::string::npos) << text;
    }
    EXPECT_EQ(runTool({"list", book}, "", "", user, tool), 0);  // reading still works
    EXPECT_EQ(pb::test::readFile(book), before);
}
#endif

INSTANTIATE_TEST_SUITE_P(Families, Lock, ::testing::Bool(), familyLabel);

#if !defined(_WIN32)
TEST(StandardOutput, AFailedWriteIsAnErrorAClosedPipeIsQuiet) {
    TempDir dir;
    const std::string book = makeTeam(dir, false);
    const std::string err = dir.file("err.txt");
    auto errText = [&] {
        std::ifstream in(err);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (const std::vector<std::string> &reader :
         {std::vector<std::string>{"list", book}, {"export", book, "-"}, {"dump", book}}) {
        SCOPED_TRACE(reader[0]);
        EXPECT_EQ(runTool(reader, "/dev/full", err), 4);
        EXPECT_NE(errText().find("cannot write standard output"), std::string::npos) << errText();
        const int code = runTool(reader, kClosedPipe, err);
        EXPECT_TRUE(code == 4 || code == 128 + SIGPIPE) << code;
        EXPECT_EQ(errText(), "");
    }
}
#endif

}  // namespace
}  // namespace pbcli::test
