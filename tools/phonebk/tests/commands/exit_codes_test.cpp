// One table of exit codes for every subcommand: the manual and --help give
// the same table, and each command exits with the code of what happened.
#include <fstream>
#include <map>
#include <regex>

#include "cli_support.h"
#include "host_file.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

namespace pbcli::test {
namespace {

// code -> the words before the first colon ("success", "busy", ...)
std::map<int, std::string> helpTable() {
    const Outcome help = cli({"--help"});
    std::map<int, std::string> table;
    const std::regex row(R"(^  ([0-9])  ([^:;]+)[:;])");
    std::istringstream in(help.out);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, row)) table[std::stoi(m[1])] = m[2];
    }
    return table;
}

std::map<int, std::string> manualTable() {
    std::ifstream in(PHONEBK_CLI_MANUAL);
    std::map<int, std::string> table;
    const std::regex row(R"(^\| ([0-9]) \| ([^:;|]+)[:;])");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, row)) table[std::stoi(m[1])] = m[2];
    }
    return table;
}

TEST(ExitCodeTable, HelpAndManualAgree) {
    const std::map<int, std::string> expected = {{0, "success"},
                                                 {1, "nothing found"},
                                                 {2, "refused"},
                                                 {3, "damaged"},
                                                 {4, "unreadable or I/O failure"},
                                                 {5, "busy"}};
    EXPECT_EQ(helpTable(), expected);
    EXPECT_EQ(manualTable(), expected);
}

// Each subcommand on a book, with what it needs after FILE.
struct Command {
    const char *name;
    std::vector<std::string> before;  // words before FILE
    std::vector<std::string> after;   // words after FILE
    bool writes;
};

class EveryCommand : public PerFamily {
protected:
    std::vector<Command> commands() const {
        return {
            {"info", {"info"}, {}, false},
            {"list", {"list"}, {}, false},
            {"show", {"show"}, {"0"}, false},
            {"find", {"find"}, {"A*"}, false},
            {"export", {"export"}, {"-"}, false},
            {"check", {"check"}, {}, false},
            {"dump", {"dump"}, {}, false},
            {"add", {"add"}, {"-n", "Cy", "-N", "557"}, true},
            {"edit", {"edit"}, {"0", "-n", "Anna"}, true},
            {"rm", {"rm"}, {"1"}, true},
            {"group add", {"group", "add"}, {"2", "0"}, true},
            {"group rm", {"group", "rm"}, {"2", "0"}, true},
            {"import", {"import"}, {csv}, true},
            {"compact", {"compact"}, {}, true},
            // ENTRY by name: the name is looked up in the command's own
            // session, under the same lock and after the same check.
            {"show by name", {"show"}, {"ann"}, false},
            {"edit by name", {"edit"}, {"Bob", "-n", "Bobby"}, true},
            {"rm by name", {"rm"}, {"BOB"}, true},
        };
    }
    std::vector<std::string> args(const Command &c, const std::string &book) const {
        std::vector<std::string> a{"--wait", "0"};
        a.insert(a.end(), c.before.begin(), c.before.end());
        a.push_back(book);
        a.insert(a.end(), c.after.begin(), c.after.end());
        return a;
    }
    void SetUp() override {
        csv = dir.file("in.csv");
        std::ofstream(csv, std::ios::binary) << "name,number\r\nDee,558\r\n";
    }
    std::string csv;
};

TEST_P(EveryCommand, SuccessOnASoundBook) {
    for (const Command &c : commands()) {
        SCOPED_TRACE(c.name);
        const std::string book = makeTeam(dir, wide(), "sound.pb");
        const Outcome r = cli(args(c, book));
        // group add 2 0: Ann is in Team already; take her out first.
        if (std::string(c.name) == "group add") {
            EXPECT_EQ(r.code, 2) << r.err;
            ASSERT_EQ(cli({"group", "rm", book, "2", "0"}).code, 0);
            EXPECT_EQ(cli(args(c, book)).code, 0);
        } else {
            EXPECT_EQ(r.code, 0) << r.err;
        }
        EXPECT_EQ(cli({"check", book}).code, 0);
    }
}

TEST_P(EveryCommand, UnreadableWhenMissingOrNotAPhonebook) {
    pb::test::writeFile(dir.file("text.pb"), pb::test::Bytes(400, 'x'));
    for (const Command &c : commands()) {
        SCOPED_TRACE(c.name);
        for (const std::string &book : {dir.file("missing.pb"), dir.file("text.pb"), dir.path()}) {
            const Outcome r = cli(args(c, book));
            EXPECT_EQ(r.code, 4) << book << ": " << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
}

#if !defined(_WIN32)  // FIFOs and sockets in the file system are POSIX's
// Not a regular file: refused before anything reads it, naming what it is.
// A FIFO would block a command that opened it to read, so the tool runs as
// a process of its own here, and one still running after 20 s has blocked.
TEST_P(EveryCommand, NotARegularFileIsRefusedUnread) {
    const std::string fifo = dir.file("fifo.pb"), socketPath = dir.file("socket.pb");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const std::string out = dir.file("out.txt"), err = dir.file("err.txt");
    const auto text = [](const std::string &path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (const Command &c : commands()) {
        SCOPED_TRACE(c.name);
        const int pid = startTool(args(c, fifo), out, err);
        for (int k = 0; k < 2000 && toolRunning(pid); ++k) usleep(10000);
        if (toolRunning(pid)) {
            kill(pid, SIGKILL);
            waitTool(pid);
            ADD_FAILURE() << "blocked on the FIFO";
            continue;
        }
        EXPECT_EQ(waitTool(pid), 4);
        EXPECT_EQ(text(out), "");
        EXPECT_NE(text(err).find(fifo + " is a FIFO, not a phonebook file"), std::string::npos)
            << text(err);
        for (const auto &[book, what] :
             {std::pair<std::string, std::string>{socketPath, "a socket"},
              {"/dev/null", "a character device"}}) {
            const Outcome r = cli(args(c, book));
            EXPECT_EQ(r.code, 4) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(book + " is " + what + ", not a phonebook file"),
                      std::string::npos)
                << r.err;
        }
    }
    close(sock);
}
#endif

TEST_P(EveryCommand, DamagedWhenTheBookIsDamaged) {
    for (const Command &c : commands()) {
        SCOPED_TRACE(c.name);
        const std::string book = makeTeam(dir, wide(), "cut.pb");
        pb::test::resizeFile(book, pb::test::fileSize(book) - 10);  // Team's record cut short
        const pb::test::Bytes before = pb::test::readFile(book);
        const Outcome r = cli(args(c, book));
        EXPECT_EQ(r.code, 3) << r.err;
        EXPECT_NE((r.err + r.out).find("damaged"), std::string::npos) << r.err;
        if (c.writes) {
            EXPECT_EQ(pb::test::readFile(book), before);
        }
    }
}

TEST_P(EveryCommand, BusyWhileAnotherHoldsTheBook) {
    const std::string book = makeTeam(dir, wide());
    for (const bool exclusive : {false, true}) {
        host::BookLock held;
        std::string detail;
        ASSERT_EQ(host::BookLock::take(book, exclusive, 0, held, detail),
                  host::BookLock::Outcome::Held);
        for (const Command &c : commands()) {
            SCOPED_TRACE(std::string(c.name) +
                         (exclusive ? " beside a writer" : " beside a reader"));
            const pb::test::Bytes before = pb::test::readFile(book);
            const Outcome r = cli(args(c, book));
            if (exclusive || c.writes) {
                EXPECT_EQ(r.code, 5) << r.err;
                EXPECT_NE(r.err.find("is in use"), std::string::npos) << r.err;
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(pb::test::readFile(book), before);
            } else {
                EXPECT_EQ(r.code, 0) << r.err;  // readers share the book
            }
        }
    }
}

TEST_P(EveryCommand, NothingFound) {
    const std::string book = makeTeam(dir, wide());
    const std::vector<std::vector<std::string>> cases = {
        {"find", book, "zed*"},
        {"find", book, "--words", "ann", "zed"},
        {"show", book, "7"},
        {"edit", book, "7", "-n", "X"},
        {"rm", book, "7"},
        {"show", book, "Zed"},
        {"edit", book, "Zed", "-n", "X"},
        {"rm", book, "Zed"},
    };
    const pb::test::Bytes before = pb::test::readFile(book);
    for (const auto &a : cases) {
        SCOPED_TRACE(a[0] + " " + a[2]);
        const Outcome r = cli(a);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(pb::test::readFile(book), before);
}

INSTANTIATE_TEST_SUITE_P(Families, EveryCommand, ::testing::Bool(), familyLabel);

}  // namespace
}  // namespace pbcli::test
