// What people expect of a command-line tool: --version, help by
// subcommand, errors as JSON under --json and fields keyed by their labels
// there, tables aligned however wide the characters, and a progress bar
// only for work that lasts.
#include <algorithm>

#include "import_support.h"
#include "display_width.h"
#include "progress.h"

namespace pbcli::test {
namespace {

TEST(Habits, VersionAndHelpBySubcommand) {
    const Outcome v = cli({"--version"});
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out.rfind("phonebk ", 0), 0u) << v.out;
    EXPECT_NE(v.out.find_first_of("0123456789"), std::string::npos) << v.out;

    for (const std::vector<std::string> &topic :
         std::vector<std::vector<std::string>>{{"import"}, {"group", "add"}}) {
        std::vector<std::string> help{"help"}, flag = topic;
        help.insert(help.end(), topic.begin(), topic.end());
        flag.push_back("--help");
        const Outcome a = cli(help), b = cli(flag);
        EXPECT_EQ(a.code, 0);
        EXPECT_EQ(a.out, b.out);
        // FILE is described, the global options are listed once, the exit
        // code table is left to the main help.
        EXPECT_NE(a.out.find("FILE TEXT REQUIRED          the phonebook file"), std::string::npos)
            << a.out;
        EXPECT_EQ(a.out.find("--json"), a.out.rfind("--json")) << a.out;
        EXPECT_NE(a.out.find("Global options"), std::string::npos) << a.out;
        EXPECT_EQ(a.out.find("5  busy"), std::string::npos) << a.out;
    }
    EXPECT_EQ(cli({"help"}).out, cli({"--help"}).out);
    const Outcome bad = cli({"help", "nosuch"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("no subcommand \"nosuch\""), std::string::npos) << bad.err;
}

TEST(Habits, ErrorsAreJsonUnderJson) {
    TempDir dir;
    const std::string book = dir.file("b.pb");
    ASSERT_EQ(cli({"create", book}).code, 0);
    struct Case {
        std::vector<std::string> args;
        int exit;
        Json status, statusName;
        const char *message;
    } cases[] = {
        {{"--json", "show", book, "7"}, 1, nullptr, nullptr, "slot 7 is empty"},
        {{"show", book, "Nobody", "--json"}, 1, nullptr, nullptr, "no entry is named \"Nobody\""},
        {{"--json", "show", book}, 2, nullptr, nullptr, "ENTRY is required"},
        {{"--json", "shwo", book}, 2, nullptr, nullptr, "did you mean \"show\""},
        {{"--json", "info", dir.file("missing.pb")}, 4, nullptr, nullptr, "PB_E_NOFILE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome r = cli(c.args);
        EXPECT_EQ(r.code, c.exit);
        EXPECT_EQ(r.out, "");
        const Json e = Json::parse(r.err)["error"];
        EXPECT_EQ(e["exit"], c.exit);
        EXPECT_EQ(e["status"], c.status);
        EXPECT_EQ(e["statusName"], c.statusName);
        EXPECT_NE(e["message"].get<std::string>().find(c.message), std::string::npos) << e.dump();
    }
    EXPECT_EQ(cli({"show", book, "7"}).err, "phonebk: slot 7 is empty\n");
}

// --format, --vcard, --on-duplicate and the shell of completion take their
// names in any case; the numbers the names stand for inside the tool are no
// names.
TEST(Habits, ChoicesByNameInAnyCase) {
    TempDir dir;
    const std::string book = makeTeam(dir, false);
    const std::string csv = fixturePath("contacts.csv");
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char *said;  // the start of standard output, or standard error
    } cases[] = {
        {{"export", book, "-", "--format", "VCARD"}, 0, "BEGIN:VCARD\r\nVERSION:4.0\r\n"},
        {{"export", book, "-", "--format=Ldif"}, 0, "version: 1\n"},
        {{"export", book, "-", "--vcard", "3.0"}, 0, "BEGIN:VCARD\r\nVERSION:3.0\r\n"},
        {{"export", book, "-", "--format", "csv", "--vcard", "4.0"},
         2,
         "phonebk: --vcard needs a vCard export\n"},
        {{"export", book, "-", "--format", "1"}, 2, "--format: 1 not in {csv,vcard,ldif}\n"},
        {{"export", book, "-", "--vcard", "1"}, 2, "--vcard: 1 not in {3.0,4.0}\n"},
        {{"import", book, csv, "--on-duplicate", "Update"}, 0, "line 2: added"},
        {{"import", book, csv, "--on-duplicate", "SKIP"}, 0, "line 2: skipped"},
        {{"import", book, csv, "--on-duplicate", "UPDATE"}, 0, "line 2: updated"},
        {{"completion", "ZSH"}, 0, "#compdef phonebk\n"},
        {{"import", book, csv, "--on-duplicate", "2"},
         2,
         "--on-duplicate: 2 not in {fail,skip,update}\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome r = cli(c.args);
        EXPECT_EQ(r.code, c.exit) << r.err;
        EXPECT_EQ((c.exit == 0 ? r.out : r.err).rfind(c.said, 0), 0u) << r.out << r.err;
    }
    const std::string help = cli({"import", "--help"}).out;
    EXPECT_NE(help.find("  --format TEXT:{csv,vcard,ldif}\n"), std::string::npos) << help;
    EXPECT_NE(help.find("  --on-duplicate TEXT:{fail,skip,update}=fail\n"), std::string::npos)
        << help;
}

TEST(Habits, JsonFieldsAreKeyedByLabel) {
    TempDir dir;
    BookImage image(false);
    // The second label made the same as the first (labels: 15 bytes from offset 10).
    const std::string company = "COMPANY";
    std::fill(image.bytes().begin() + 25, image.bytes().begin() + 40, 0);
    std::copy(company.begin(), company.end(), image.bytes().begin() + 25);
    image.addIndividual(0, "Ann", "1", 1, {"Acme", "Acme too", "", "", "a@x.example"});
    image.writeTo(dir.file("b.pb"));
    const Outcome r = cli({"--json", "show", dir.file("b.pb"), "Ann"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.json()["fields"], Json({{"COMPANY", "Acme"},
                                        {"field 1", "Acme too"},
                                        {"DTMF", ""},
                                        {"VOICE", ""},
                                        {"EMAIL", "a@x.example"}}));
}

TEST(Habits, ColumnsCountDisplayWidth) {
    const std::pair<const char *, size_t> cases[] = {
        {"abc", 3},    {"Zo\u00EB", 3},   {"Zoe\u0301", 3}, {"\u6771\u4EAC", 4},
        {"\uFF21", 2}, {"\U0001F4E0", 2}, {"", 0},
    };
    for (const auto &[text, width] : cases) EXPECT_EQ(displayWidth(text), width) << text;

    TempDir dir;
    const std::string book = dir.file("w.pb");
    ASSERT_EQ(cli({"create", book, "--wide"}).code, 0);
    for (const char *name : {"\u6771\u4EAC Office", "Fax \U0001F4E0 room", "Zo\u00EB"}) {
        ASSERT_EQ(cli({"add", book, "-n", name, "-N", "555"}).code, 0);
    }
    // The number column starts at one display column on every line.
    std::istringstream lines(cli({"list", book}).out);
    std::string line;
    std::vector<size_t> starts;
    while (std::getline(lines, line)) {
        const size_t at = line.rfind("  ");
        starts.push_back(displayWidth(line.substr(0, at)));
    }
    ASSERT_EQ(starts.size(), 4u);
    for (size_t s : starts) EXPECT_EQ(s, starts.front());
}

TEST(Habits, AProgressBarOnlyForWorkThatLasts) {
    std::ostringstream out, err;
    Context ctx{out, err};
    ctx.progress = true;  // standard error is a terminal
    {
        // Work that is over before the quiet time: nothing at all.
        Progress p(ctx, "check", 1000, 500, std::chrono::hours(1));
        for (uint64_t k = 1; k <= 1000; ++k) p.step(k);
    }
    EXPECT_EQ(err.str(), "");
    {
        // Work that has lasted: drawn, but not once for each of its 100 percents.
        Progress p(ctx, "check", 1000, 500, std::chrono::milliseconds(0));
        for (uint64_t k = 1; k <= 1000; ++k) p.step(k);
    }
    const size_t draws = occurrences(err.str(), "check [");
    EXPECT_GE(draws, 1u) << err.str();
    EXPECT_LT(draws, 50u) << err.str();
    EXPECT_EQ(err.str().substr(err.str().size() - 4), "\r\033[K");  // the bar is wiped at the end
    // Below the threshold, or off a terminal: nothing.
    err.str("");
    {
        Progress small(ctx, "check", 10, 500, std::chrono::milliseconds(0));
        small.step(10);
        ctx.progress = false;
        Progress piped(ctx, "check", 1000, 500, std::chrono::milliseconds(0));
        piped.step(1000);
    }
    EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace pbcli::test
