// What import does with records that do not fit as they are: overlong text
// refused or cut with --truncate, and entries that exist already
// (--on-duplicate), so that one file can be imported again.
#include "import_support.h"

namespace pbcli::test {
namespace {

class Overlong : public PerFamily {
protected:
    void SetUp() override { ASSERT_EQ(cli(createArgs(book)).code, 0); }
    std::string book = dir.file("book.pb");
};

TEST_P(Overlong, ANoteTooLongIsCutOrWithStrictRefusedWithItsRow) {
    const Outcome refused =
        cli({"--json", "import", book, fixturePath("long-note.csv"), "--strict"});
    EXPECT_EQ(refused.code, 2);
    ASSERT_EQ(refused.json()["refused"].size(), 1u);
    EXPECT_EQ(refused.json()["refused"][0]["line"], 2);
    EXPECT_EQ(refused.json()["refused"][0]["reason"],
              "BILL is 113 characters long; at most 59 fit");
    EXPECT_EQ(refused.json()["refused"][0]["rule"], "text-too-long");
    // The command line names the option that would have let it in.
    const Outcome text = cli({"import", book, fixturePath("long-note.csv"), "--strict"});
    EXPECT_NE(text.err.find("refused: BILL is 113 characters long; at most 59 fit\n"),
              std::string::npos)
        << text.err;
    EXPECT_NE(text.err.find("\nphonebk: hint: --truncate cuts a text that is too long\n"),
              std::string::npos)
        << text.err;
    EXPECT_EQ(summaries(book), std::vector<std::string>({"Hal Hart | 555 0109 | BILL=Short note"}));

    const Outcome cut =
        cli({"import", book, fixturePath("long-note.csv"), "--on-duplicate", "skip"});
    EXPECT_EQ(cut.code, 0) << cut.err;
    EXPECT_EQ(cut.err,
              "phonebk: line 2 (\"Gil Gray\"): warning: BILL cut from 113 to 59 characters\n");
    const Json e = listed(book);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1]["fields"]["BILL"],
              "Call before sending: the machine answers after four rings a");
}

TEST_P(Overlong, CutsFallOnCharacterBoundariesAndNeverOnTheNumber) {
    // 31 letters and an emoji: two UTF-16 units, so a wide name keeps 31
    // characters; the narrow code page has no emoji at all.
    const std::string letters(31, 'a'),
        accented = std::string(30, 'b') + "\xC3\xA9\xC3\xA9\xC3\xA9";
    const std::string csv =
        written(dir, "o.csv",
                "name,number,EMAIL\n" + letters + "\xF0\x9F\x93\xA0,1,\n" + accented + ",2," +
                    std::string(60, 'm') + "\n" + "Long number," + std::string(48, '5') + ",\n");
    const Outcome r = cli({"--json", "import", book, csv, "--truncate"});
    EXPECT_EQ(r.code, 2);
    const Json e = listed(book), report = r.json();
    std::vector<int> refusedLines;
    for (const Json &x : report["refused"]) refusedLines.push_back(x["line"]);
    if (wide()) {
        ASSERT_EQ(e.size(), 2u);
        EXPECT_EQ(e[0]["name"], letters);
        EXPECT_EQ(refusedLines, std::vector<int>({4}));
    } else {
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(refusedLines, std::vector<int>({2, 4}));  // the emoji has no form in CP1252
    }
    EXPECT_EQ(e.back()["name"], std::string(30, 'b') + "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(e.back()["fields"]["EMAIL"], std::string(59, 'm'));
    EXPECT_EQ(r.json()["cut"].size(), wide() ? 3u : 2u);
    EXPECT_NE(r.json()["refused"].back()["reason"].get<std::string>().find(
                  "number is 48 characters long"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Families, Overlong, ::testing::Bool(), familyLabel);

class Reimport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(cli({"create", book}).code, 0);
        ASSERT_EQ(cli({"import", book, fixturePath("contacts.csv")}).code, 0);
        before = listed(book);
    }
    TempDir dir;
    std::string book = dir.file("book.pb");
    Json before;
};

TEST_F(Reimport, FailRefusesEveryRowAsADuplicate) {
    const Outcome r = cli({"--json", "import", book, fixturePath("contacts.csv")});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.json()["added"].size(), 0u);
    EXPECT_EQ(r.json()["refused"].size(), 3u);
    EXPECT_EQ(listed(book), before);
}

TEST_F(Reimport, SkipLeavesTheEntriesAsTheyAre) {
    const Outcome r =
        cli({"--json", "import", book, fixturePath("contacts.csv"), "--on-duplicate", "skip"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.json()["added"].size(), 0u);
    EXPECT_EQ(r.json()["skipped"].size(), 3u);
    EXPECT_EQ(listed(book), before);

    // A vCard's group card joins the group it finds instead of a second one.
    const std::string cards = dir.file("cards.pb");
    ASSERT_EQ(cli({"create", cards}).code, 0);
    ASSERT_EQ(cli({"import", cards, fixturePath("contacts.vcf")}).code, 0);
    const Json once = listed(cards);
    EXPECT_EQ(cli({"import", cards, fixturePath("contacts.vcf"), "--on-duplicate", "skip"}).code,
              0);
    EXPECT_EQ(listed(cards), once);
}

TEST_F(Reimport, UpdateGivesTheEntryTheRecordsPartsAndKeepsTheRest) {
    const std::string csv = written(dir, "u.csv",
                                    "name,number,COMPANY,EMAIL,mark,groups\n"
                                    "\"ARCHER, ANN\",555-0100,Acme Cargo,,0,Drivers\n"
                                    "Cy New,557,,,,Drivers\n");
    const Outcome r = cli({"--json", "import", book, csv, "--on-duplicate", "update"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.json()["added"].size(), 1u);
    EXPECT_EQ(r.json()["updated"].size(), 1u);
    const Json after = listed(book);
    EXPECT_EQ(after[0]["name"], "ARCHER, ANN");              // the record's spelling
    EXPECT_EQ(after[0]["fields"]["COMPANY"], "Acme Cargo");  // a part the record has
    EXPECT_EQ(after[0]["fields"]["EMAIL"],
              "ann@example.com");  // an empty cell keeps what was there
    EXPECT_EQ(after[0]["mark"], 0);
    EXPECT_EQ(after[0]["groups"], before[0]["groups"]);  // already in Drivers: not joined twice
    EXPECT_EQ(after[3]["members"], Json({0, 5}));        // Drivers, with the new entry
}

TEST(ReimportText, UpdateLeavesTextWithoutAUtf8FormAlone) {
    TempDir dir;
    BookImage image(false);
    image.addIndividual(0, "Ok", "1", 1,
                        {"", "\x81", "", "", ""});  // 0x81 has no character in CP1252
    image.writeTo(dir.file("n.pb"));
    const Outcome r =
        cli({"import", dir.file("n.pb"), written(dir, "u.csv", "name,number,COMPANY\nOk,1,Acme\n"),
             "--on-duplicate", "update"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("slot 0: field 1 has characters without a UTF-8 form; it is not updated"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(pb::test::readFile(dir.file("n.pb")), image.bytes());  // not a byte changed
}

}  // namespace
}  // namespace pbcli::test
