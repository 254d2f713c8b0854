// export and import: round trips in both formats and families, files
// written by hand to RFC 4180 and RFC 6350, and text the phonebook cannot hold.
#include <fstream>

#include "cli_support.h"

namespace pbcli::test {
namespace {

std::string fixture(const std::string &name) {
    return std::string(PHONEBK_CLI_FIXTURES) + "/" + name;
}

// Reads the book back through the list command, so the tests compare entries and not file bytes.
// The array is in slot order, which lets them use an index as a slot.
Json entries(const std::string &book) { return cli({"--json", "list", book}).json()["entries"]; }

// The bool parameter picks the family of the book, and wide() tells a test which one it has where
// the results differ.
class Exchange : public PerFamily {};

TEST_P(Exchange, ExportThenImportGivesTheSameEntries) {
    const std::string book = dir.file("a.pb");
    ASSERT_EQ(cli(createArgs(book)).code, 0);
    // The texts hold what the formats must quote or escape: quotes, commas, a semicolon and a line
    // break here, a backslash and outer blanks in the next entry.
    ASSERT_EQ(cli({"add", book, "-n", "Ann, \"the\" Archer", "-N", "555", "-f", "COMPANY=A;B, C",
                   "-f", "BILL=two\nlines", "-f", "EMAIL=ann@x.example"})
                  .code,
              0);
    ASSERT_EQ(
        cli({"add", book, "-n", "Bob\\Blue", "-N", "556", "-m", "0", "-f", "VOICE= padded "}).code,
        0);
    ASSERT_EQ(cli({"add", book, "-n", "Cy", "-N", "557"}).code, 0);
    // Members are given by slot, so the individuals have to be added first. Bob (slot 1) is in
    // both groups and Cy in none, which covers several memberships and no membership.
    ASSERT_EQ(cli({"add", book, "-g", "-n", "Drivers", "--member", "0", "--member", "1"}).code, 0);
    ASSERT_EQ(cli({"add", book, "-g", "-n", "Night", "--member", "1"}).code, 0);
    const Json original = entries(book);
    for (const char *ext : {"csv", "vcf"}) {
        // The target's family is chosen apart from the source's, so over both parameters each
        // format is carried between all four pairs of narrow and wide.
        for (const bool wideTarget : {false, true}) {
            SCOPED_TRACE(std::string(ext) + (wideTarget ? " into wide" : " into narrow"));
            const std::string out = dir.file(std::string("x.") + ext);
            const std::string copy =
                dir.file(std::string("copy-") + ext + (wideTarget ? "-w.pb" : "-n.pb"));
            // The export file is named by format alone, so the second target writes over the first
            // one's file and needs --force.
            const Outcome e = cli({"export", "--force", book, out});
            ASSERT_EQ(e.code, 0) << e.err;
            std::vector<std::string> create{"create", copy};
            if (wideTarget) create.push_back("--wide");
            ASSERT_EQ(cli(create).code, 0);
            const Outcome i = cli({"--json", "import", copy, out});
            ASSERT_EQ(i.code, 0) << i.err << i.out;
            // Three individuals and two groups: a group counts as an added entry too.
            EXPECT_EQ(i.json()["added"].size(), 5u);
            Json copied = entries(copy), expected = original;
            for (Json *list : {&copied, &expected}) {
                for (Json &x : *list) x.erase("recordLength");  // the widths differ across families
            }
            EXPECT_EQ(copied, expected);
            EXPECT_EQ(cli({"check", copy}).code, 0);
        }
    }
}

TEST_P(Exchange, AHandWrittenCsvImports) {
    const std::string book = dir.file("c.pb");
    ASSERT_EQ(cli(createArgs(book)).code, 0);
    const Outcome r = cli({"--json", "import", book, fixture("contacts.csv")});
    ASSERT_EQ(r.code, 0) << r.err;
    const Json e = entries(book);
    // The size is asserted first because the lines below index the array without a check of their
    // own.
    ASSERT_EQ(e.size(), 5u) << e.dump(1);
    EXPECT_EQ(e[0]["name"], "Archer, Ann");
    EXPECT_EQ(e[0]["number"], "555-0100");
    EXPECT_EQ(e[0]["fields"]["COMPANY"], "Acme \"Freight\"");
    EXPECT_EQ(e[0]["fields"]["EMAIL"], "ann@example.com");
    // Groups are listed by slot and come after the three contacts: 3 is Drivers and 4 is Night
    // shift. The members checked below are the same links seen from the other side.
    EXPECT_EQ(e[0]["groups"], Json({3, 4}));
    EXPECT_EQ(e[1]["name"], "Zo\u00EB Blue");
    EXPECT_EQ(e[1]["fields"]["COMPANY"], "Blue\r\nSky Travel");
    EXPECT_EQ(e[1]["mark"], 0);
    EXPECT_EQ(e[2]["name"], "Bob Baker");
    EXPECT_EQ(e[2]["mark"], 1);
    EXPECT_EQ(e[3]["name"], "Drivers");
    EXPECT_EQ(e[3]["members"], Json({0}));
    EXPECT_EQ(e[4]["name"], "Night shift");
    EXPECT_EQ(e[4]["members"], Json({0, 1}));
    EXPECT_EQ(e[4]["mark"], 0);
    // The lines each record began on (Zoë's company spans two lines).
    EXPECT_EQ(r.json()["added"][2]["line"], 5);
}

TEST_P(Exchange, AHandWrittenVcardImports) {
    const std::string book = dir.file("v.pb");
    ASSERT_EQ(cli(createArgs(book)).code, 0);
    const Outcome r = cli({"import", book, fixture("contacts.vcf")});
    ASSERT_EQ(r.code, 0) << r.err;
    const Json e = entries(book);
    ASSERT_EQ(e.size(), 3u) << e.dump(1);
    EXPECT_EQ(e[0]["name"], "Ann Archer");
    EXPECT_EQ(e[0]["number"], "+1-555-555-0199");  // the fax number
    // The whole object is compared, so the empty DTMF has to be listed and an unexpected field
    // would fail. The phone that was not chosen as the number turns up in VOICE.
    EXPECT_EQ(e[0]["fields"], Json({{"COMPANY", "ABC, Inc.; North American Division"},
                                    {"BILL", "Night driver, folded by the writer"},
                                    {"DTMF", ""},
                                    {"VOICE", "+1-555-555-0100"},
                                    {"EMAIL", "ann@example.com"}}));
    EXPECT_EQ(e[1]["name"], "Zo\u00EB Blue");
    EXPECT_EQ(e[1]["number"], "+44 20 7946 0000");
    EXPECT_EQ(e[1]["mark"], 0);
    EXPECT_EQ(e[2]["type"], "group");
    EXPECT_EQ(e[2]["members"], Json({0, 1}));
    EXPECT_EQ(e[2]["mark"], 0);
}

TEST_P(Exchange, RefusalsCarryTheirLineAndTheRestIsAdded) {
    const std::string book = dir.file("r.pb");
    ASSERT_EQ(cli(createArgs(book)).code, 0);
    const std::string csv = dir.file("in.csv");
    std::ofstream(csv, std::ios::binary)
        << "name,number,EMAIL\r\n"
        << "Ann,1,\r\n"
        << "\xCE\xA9mega,2,\r\n"  // Greek capital omega: not in CP1252
        << "Long,3," << std::string(60, 'e') << "\r\n"
        << "ANN,1,\r\n"
        << "Zo\xC3\xAB,4,\r\n";
    const Outcome r = cli({"--json", "import", book, csv, "--strict"});
    EXPECT_EQ(r.code, 2);
    std::vector<int> refusedLines;
    const Json report = r.json();
    for (const Json &x : report["refused"]) refusedLines.push_back(x["line"]);
    if (wide()) {
        EXPECT_EQ(refusedLines, std::vector<int>({4, 5})) << r.out;
        EXPECT_EQ(r.json()["added"].size(), 3u);
    } else {
        EXPECT_EQ(refusedLines, std::vector<int>({3, 4, 5})) << r.out;
        EXPECT_EQ(r.json()["added"].size(), 2u);
        EXPECT_NE(r.json()["refused"][0]["reason"].get<std::string>().find("cannot be written"),
                  std::string::npos);
    }
    EXPECT_NE(
        r.json()["refused"].back()["reason"].get<std::string>().find("status 18 (PB_E_DUPLICATE)"),
        std::string::npos);
    const Outcome text = cli({"import", dir.file("r.pb"), csv, "--strict"});
    EXPECT_NE(text.err.find("line 4"), std::string::npos) << text.err;
}

INSTANTIATE_TEST_SUITE_P(Families, Exchange, ::testing::Bool(), familyLabel);

TEST(ExportText, NarrowTextOutsideTheCodePageIsReportedNotChanged) {
    TempDir dir;
    // The book is built as an image so that the raw byte 0x81 can stand in a name.
    BookImage image(false);
    image.addIndividual(0, "Ok", "1", 1);
    image.addIndividual(1, "\x81x", "2", 1);  // 0x81 has no character in CP1252
    image.writeTo(dir.file("n.pb"));
    const std::string out = dir.file("n.csv");
    const Outcome r = cli({"export", dir.file("n.pb"), out});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("slot 1"), std::string::npos) << r.err;
    std::ifstream in(out, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The search is for the end of the name with its number, so the row would be found even if the
    // odd byte had been replaced by something else.
    EXPECT_EQ(text.find("x,2"), std::string::npos) << text;
    // In Latin-1 the byte is a (control) character: exported.
    EXPECT_EQ(cli({"--codepage", "ISO-8859-1", "export", "--force", dir.file("n.pb"), out}).code,
              0);
    // An unknown code page is an error even for list, with no fallback to the default page.
    EXPECT_EQ(cli({"--codepage", "NO-SUCH-PAGE", "list", dir.file("n.pb")}).code, 2);
}

}  // namespace
}  // namespace pbcli::test
