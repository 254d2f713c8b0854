// The editing and reading subcommands on small files, in both families:
// their JSON output and exit codes are the contract.
#include "cli_support.h"

namespace pbcli::test {
namespace {

// Drives the editing and reading subcommands through cli() and checks exit codes, JSON and error
// texts. Before each test SetUp builds a phonebook with the tool itself: Ann lands in slot 0, Bob
// in slot 1 and their group Drivers in slot 2, and the tests address entries by these numbers.
// Code 1 means that nothing was there or matched, 2 that the request was refused, 4 that the file
// could not be read. The suite runs once per family, while the exit code and demo tests at the end
// need no prepared book.
class Commands : public PerFamily {
protected:
    void SetUp() override {
        book = dir.file("book.pb");
        ASSERT_EQ(cli(createArgs(book)).code, 0);
        // Fields can be given by label or by index from 0, so 4= fills EMAIL, the fifth field.
        // Without -m the mark becomes 1, which the group's mark depends on later.
        ASSERT_EQ(cli({"add", book, "-n", "Ann Archer", "-N", "555", "-f", "COMPANY=Acme", "-f",
                       "4=ann@x.example"})
                      .code,
                  0);
        ASSERT_EQ(cli({"add", book, "-n", "Bob Blue", "-N", "556", "-m", "0"}).code, 0);
        // The group comes last because its members must already hold slots 0 and 1.
        ASSERT_EQ(cli({"add", book, "-g", "-n", "Drivers", "--member", "0", "--member", "1"}).code,
                  0);
    }
    std::string book;
};

TEST_P(Commands, CreateReportsTheFamilyAndSize) {
    const std::string path = dir.file("new.pb");
    std::vector<std::string> args = createArgs(path);
    // --json is a global option here, so it goes in front of the word create that createArgs()
    // puts first.
    args.insert(args.begin(), "--json");
    const Outcome r = cli(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const Json j = r.json();
    EXPECT_EQ(j["family"], wide() ? "wide" : "narrow");
    EXPECT_EQ(j["version"], wide() ? "2.1" : "1.11");
    EXPECT_EQ(j["capacity"], 1000);
    EXPECT_EQ(j["fileSize"], wide() ? 4310 : 4160);
    // The path exists now: the library's PB_E_EXISTS is named.
    const Outcome again = cli(createArgs(path));
    EXPECT_EQ(again.code, 2);
    EXPECT_NE(again.err.find("status 9 (PB_E_EXISTS)"), std::string::npos) << again.err;
}

TEST_P(Commands, LargeGivesTheLargeLayoutWhateverThePath) {
    const std::string path = dir.file("large.pb");
    std::vector<std::string> args = createArgs(path);
    args.push_back("--large");
    ASSERT_EQ(cli(args).code, 0);
    // Both families grow by 6000 bytes over the default size, 4310 to 10310 and 4160 to 10160, yet
    // only the wide one reports a larger capacity; the narrow one stays at 1000.
    EXPECT_EQ(pb::test::fileSize(path), wide() ? 10310u : 10160u);
    const Json info = cli({"--json", "info", path}).json();
    EXPECT_EQ(info["capacity"], wide() ? 2500 : 1000);
    EXPECT_EQ(info["deadBytes"], 0);
    // And the other way round: a path with .qdb2 but no --large.
    const std::string small = dir.file("small.qdb2");
    ASSERT_EQ(cli(createArgs(small)).code, 0);
    EXPECT_EQ(pb::test::fileSize(small), wide() ? 4310u : 4160u);
}

TEST_P(Commands, InfoCountsEntriesAndDeadBytes) {
    const Json j = cli({"--json", "info", book}).json();
    EXPECT_EQ(j["entries"], 3);
    EXPECT_EQ(j["individuals"], 2);
    EXPECT_EQ(j["groups"], 1);
    // Two joins: each leaves the member's and the group's former records.
    const uint32_t h = headSize(), w = wide() ? 2 : 1;
    const uint32_t ann = h + w * (5 + 4 + 13), bob = h + w * 5;
    // The group was rewritten twice, first without members (h), then with one, whose slot number
    // takes 2 bytes in either family. The narrow total is 109 + 92 + 87 + 89 = 377, the wide one
    // 720.
    EXPECT_EQ(j["deadBytes"], ann + bob + h + (h + 2));
    EXPECT_EQ(j["fileSize"], pb::test::fileSize(book));
}

TEST_P(Commands, ListAndShowGiveEveryPart) {
    const Json list = cli({"--json", "list", book}).json();
    ASSERT_EQ(list["entries"].size(), 3u);
    const Json &ann = list["entries"][0];
    EXPECT_EQ(ann["slot"], 0);
    EXPECT_EQ(ann["type"], "individual");
    EXPECT_EQ(ann["name"], "Ann Archer");
    EXPECT_EQ(ann["number"], "555");
    // ordered_json keeps its keys in order, so this comparison pins the order of the fields as
    // well as their values, and empty fields must be listed too.
    EXPECT_EQ(ann["fields"], Json({{"COMPANY", "Acme"},
                                   {"BILL", ""},
                                   {"DTMF", ""},
                                   {"VOICE", ""},
                                   {"EMAIL", "ann@x.example"}}));
    EXPECT_EQ(ann["groups"], Json({2}));
    const Json &group = list["entries"][2];
    EXPECT_EQ(group["type"], "group");
    EXPECT_EQ(group["members"], Json({0, 1}));
    EXPECT_EQ(group["mark"], 0);  // the AND of 1 and 0
    EXPECT_EQ(cli({"--json", "show", book, "1"}).json()["name"], "Bob Blue");
    const Outcome text = cli({"show", book, "2"});
    EXPECT_NE(text.out.find("0 (Ann Archer), 1 (Bob Blue)"), std::string::npos) << text.out;
    const Outcome free = cli({"show", book, "7"});
    EXPECT_EQ(free.code, 1);
    EXPECT_EQ(free.out, "");
    EXPECT_NE(free.err.find("slot 7 is empty"), std::string::npos) << free.err;
}

TEST_P(Commands, FindUsesBothSearches) {
    auto names = [](const Outcome &r) {
        std::vector<std::string> out;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a lambda that
        // returns a value.
        EXPECT_EQ(r.code, 0) << r.err;
        const Json j = r.json();
        for (const Json &e : j["entries"]) out.push_back(e["name"]);
        return out;
    };
    EXPECT_EQ(names(cli({"--json", "find", book, "*B*"})), std::vector<std::string>({"Bob Blue"}));
    // The pattern has to fit the whole name from its start: Drivers has r as its second letter,
    // while the r in Archer does not count.
    EXPECT_EQ(names(cli({"--json", "find", book, "?r*"})), std::vector<std::string>({"Drivers"}));
    // With --words the patterns are matched against single words in any order and any case: blue
    // finds Blue and B* finds Bob.
    EXPECT_EQ(names(cli({"--json", "find", book, "--words", "blue", "B*"})),
              std::vector<std::string>({"Bob Blue"}));
    EXPECT_EQ(names(cli({"--json", "find", book, "--words", "a*", "a*"})),
              std::vector<std::string>({"Ann Archer"}));
    // No match: its own exit code, and nothing on standard output.
    for (const bool json : {false, true}) {
        const Outcome none =
            json ? cli({"--json", "find", book, "zed"}) : cli({"find", book, "zed"});
        EXPECT_EQ(none.code, 1);
        EXPECT_EQ(none.out, "");
    }
}

TEST_P(Commands, EditRemoveAndGroupMembership) {
    Outcome r = cli({"--json", "edit", book, "1", "-f", "EMAIL=bob@x.example", "-m", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.json()["fields"]["EMAIL"], "bob@x.example");
    // Bob's mark went from 0 to 1, so the AND over both members is now 1.
    EXPECT_EQ(cli({"--json", "show", book, "2"}).json()["mark"], 1);  // the group follows the mark

    r = cli({"--json", "group", "rm", book, "2", "0"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.json()["members"], Json({1}));
    r = cli({"group", "rm", book, "2", "0"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("status 26 (PB_E_GROUP_LACKS_MEMBER)"), std::string::npos) << r.err;
    r = cli({"--json", "group", "add", book, "2", "0"});
    ASSERT_EQ(r.code, 0) << r.err;
    // A member that rejoins goes to the end, so the order is 1, 0 and no longer 0, 1.
    EXPECT_EQ(r.json()["members"], Json({1, 0}));

    ASSERT_EQ(cli({"rm", book, "0"}).code, 0);
    // Removing an entry also takes its slot out of the groups that held it.
    EXPECT_EQ(cli({"--json", "show", book, "2"}).json()["members"], Json({1}));
    r = cli({"rm", book, "0"});
    // An empty slot gives 1, unlike the refused group removal above, which gives 2.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("slot 0 is empty; nothing was removed"), std::string::npos) << r.err;
    EXPECT_EQ(cli({"check", book}).code, 0);
}

TEST_P(Commands, RefusalsNameTheLibraryStatus) {
    // Same number and a name that differs only in case still count as a duplicate.
    Outcome r = cli({"add", book, "-n", "ANN archer", "-N", "555"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("status 18 (PB_E_DUPLICATE)"), std::string::npos) << r.err;
    r = cli({"add", book, "-n", "Cy", "-N", "1", "-f", "NOPE=1"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("no field \"NOPE\""), std::string::npos) << r.err;
}

// Bool() yields false, then true, and familyLabel turns these into the test name endings narrow
// and wide.
INSTANTIATE_TEST_SUITE_P(Families, Commands, ::testing::Bool(), familyLabel);

TEST(ExitCodes, UnreadableFilesAndUsage) {
    TempDir dir;
    Outcome r = cli({"info", dir.file("missing.pb")});
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.err.find("status 10 (PB_E_NOFILE)"), std::string::npos) << r.err;
    pb::test::writeFile(dir.file("text.pb"), {'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(cli({"list", dir.file("text.pb")}).code, 4);
    EXPECT_EQ(cli({"check", dir.file("text.pb")}).code, 4);
    // Four bytes are far less than a complete file, and dump has to refuse it just as check does.
    pb::test::writeFile(dir.file("short.pb"), {0x1A, 0xBB, 1, 11});
    EXPECT_EQ(cli({"check", dir.file("short.pb")}).code, 4);
    EXPECT_EQ(cli({"dump", dir.file("short.pb")}).code, 4);
    EXPECT_EQ(cli({}).code, 2);
    // The file x was never created, so 2 instead of 4 shows that the slot argument is rejected
    // before the file is opened.
    EXPECT_EQ(cli({"show", dir.file("x"), "70000"}).code, 2);
    r = cli({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Exit codes (every subcommand):"), std::string::npos);
}

TEST(Demo, RunsOnAFreshFolderAndLeavesASoundPhonebook) {
    TempDir dir;
    const Outcome r = cli({"demo", "--folder", dir.path()});
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("Night shift"), std::string::npos);
    // The demo's result is judged by running check and info on the file it left, not by its
    // printed text alone.
    EXPECT_EQ(cli({"check", dir.file("demo.pb")}).code, 0);
    EXPECT_EQ(cli({"--json", "info", dir.file("demo.pb")}).json()["entries"], 4);
    EXPECT_TRUE(pb::test::fileExists(dir.file("demo.csv")));
    EXPECT_TRUE(pb::test::fileExists(dir.file("demo.vcf")));
}

}  // namespace
}  // namespace pbcli::test
