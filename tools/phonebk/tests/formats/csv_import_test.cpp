// CSV import of files in the shapes other programs write: their column
// names, separators and encodings, --map, and the columns passed over.
#include "import_support.h"

namespace pbcli::test {
namespace {

class CsvImport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(cli({"create", book}).code, 0); }
    Outcome import(const std::string &in, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"import", book, in};
        args.insert(args.end(), extra.begin(), extra.end());
        return cli(args);
    }
    TempDir dir;
    std::string book = dir.file("book.pb");
};

struct ExportShape {
    const char *fixture;
    std::vector<std::string> entries;
    const char *passedOver;  // the note on stderr, or nullptr for none
};

TEST_F(CsvImport, ExportsOfOtherProgramsGiveNumberMailAndCompany) {
    const ExportShape cases[] = {
        {"webmail-contacts.csv",
         // A typed fax is the number though a mobile comes first; the full
         // name wins over its parts; without one, given and family name.
         {"Ann Archer | +1 555 0199 | COMPANY=Acme Freight | BILL=Night driver | VOICE=+1 555 0100 "
          "| "
          "EMAIL=ann@acme.example",
          "Bob Baker | 555-0102 | EMAIL=bob@baker.example"},
         "phonebk: note: columns passed over: \"Group Membership\"\n"},
        {"desktop-mail.csv",
         {"Carla Cruz | +44 20 7946 0001 | COMPANY=Cruz Cargo | VOICE=+44 20 7946 0002 | "
          "EMAIL=carla@cruz.example",
          "Dan Dorn | 020 7946 0003 | BILL=Home office | EMAIL=dan@dorn.example"},
         nullptr},
        {"semicolon.csv", {"\u00C9va Eszter | +36 1 555 0104 | COMPANY=Acme, Ltd"}, nullptr},
        {"tab-separated.tsv", {"Fay Fox | 555 0107 | COMPANY=Fox, Sons"}, nullptr},
        {"utf16.csv", {"Zo\u00EB Blue | 555 0105"}, nullptr},
    };
    for (const ExportShape &c : cases) {
        SCOPED_TRACE(c.fixture);
        TempDir fresh;
        book = fresh.file("b.pb");
        ASSERT_EQ(cli({"create", book}).code, 0);
        const Outcome r = import(fixturePath(c.fixture));
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(summaries(book), c.entries);
        if (c.passedOver) {
            EXPECT_EQ(r.err, c.passedOver);
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST_F(CsvImport, SeparatorsAndEncodingsAreFollowed) {
    const std::string le16(
        "\xFF\xFEN\0a\0m\0e\0;\0F\0a\0x\0\r\0\n\0Z\0o\0\xEB\0;\0"
        "5\0\r\0\n\0",
        34);
    const std::string be16(
        "\xFE\xFF\0N\0a\0m\0e\0\t\0F\0a\0x\0\n\0Z\0o\0\xEB\0\t\0"
        "5\0\n",
        30);
    struct Case {
        const char *what;
        std::string bytes;
        std::vector<std::string> extra;
    } cases[] = {
        {"comma, quoted comma", "Name,Fax\r\n\"Zo\xC3\xAB, B\",5\r\n", {}},
        {"UTF-8 mark, CRLF, semicolon", "\xEF\xBB\xBFName;Fax\r\nZo\xC3\xAB;5\r\n", {}},
        {"more tabs than commas", "Name\tFax\tNotes, short\nZo\xC3\xAB\t5\t\n", {}},
        {"more semicolons than commas", "Name;Fax;Notes, short\nZo\xC3\xAB;5;\n", {}},
        {"UTF-16LE with its mark", le16, {}},
        {"UTF-16BE with its mark", be16, {}},
        {"Latin-1 named", "Name,Fax\nZo\xEB,5\n", {"--encoding", "ISO-8859-1"}},
        {"a separator given", "Name|Fax\nZo\xC3\xAB|5\n", {"--delimiter", "|"}},
        {"tab given by name", "Name\tFax\nZo\xC3\xAB\t5\n", {"--delimiter", "tab"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir fresh;
        book = fresh.file("b.pb");
        ASSERT_EQ(cli({"create", book}).code, 0);
        const Outcome r = import(written(fresh, "in.csv", c.bytes), c.extra);
        EXPECT_EQ(r.code, 0) << r.err;
        const auto got = summaries(book);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].substr(0, 4), "Zo\u00EB") << got[0];
        EXPECT_NE(got[0].find(" | 5"), std::string::npos) << got[0];
    }
}

TEST_F(CsvImport, EightBitTextWithoutAnEncodingIsRefusedAsAWhole) {
    const Outcome r = import(fixturePath("latin1.csv"));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("line 2: refused: the text is not UTF-8\nphonebk: hint: give the encoding "
                         "with --encoding"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(listed(book).empty());
    EXPECT_EQ(import(fixturePath("latin1.csv"), {"--encoding", "ISO-8859-1"}).code, 0);
    EXPECT_EQ(summaries(book), std::vector<std::string>({"J\u00FCrgen Gro\u00DF | 555 0106"}));
    EXPECT_EQ(import(fixturePath("latin1.csv"), {"--encoding", "NO-SUCH-ENCODING"}).code, 2);
}

TEST_F(CsvImport, NumberRuleFaxFirstThenAWorkPhone) {
    const std::string csv =
        written(dir, "n.csv",
                "Name,Mobile Phone,Phone 1 - Type,Phone 1 - Value,Home Fax,Business Fax\n"
                "Fax last,111,Work,222,,333\n"    // the first fax column with text
                "Typed fax,111,Home Fax,222,,\n"  // a fax by its type cell
                "No fax,,Work,222,,\n"            // the first phone; VOICE stays empty
                "Two phones,111,Work,222,,\n");   // work before mobile; mobile to VOICE
    ASSERT_EQ(import(csv).code, 0);
    EXPECT_EQ(summaries(book),
              std::vector<std::string>({"Fax last | 333 | VOICE=111", "Typed fax | 222 | VOICE=111",
                                        "No fax | 222", "Two phones | 222 | VOICE=111"}));
}

TEST_F(CsvImport, MapNamesColumnsThatAreNotKnown) {
    const std::string csv = written(dir, "m.csv",
                                    "Kontakt,Telefax,Firma,Fax,Phone\n"
                                    "Ann,555,Acme,999,777\n"
                                    "Bob,556,,999,\n");
    const Outcome r = import(csv, {"--map", "kontakt=name", "--map", "TELEFAX=number", "--map",
                                   "Firma=COMPANY", "--map", "Fax=skip", "--map", "Phone=3"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");  // columns mapped to skip are not listed as passed over
    EXPECT_EQ(summaries(book),
              std::vector<std::string>({"Ann | 555 | COMPANY=Acme | VOICE=777", "Bob | 556"}));

    struct Bad {
        std::vector<std::string> map;
        const char *message;
    } bad[] = {
        {{"--map", "Nothing=name"},
         "--map: the header row has no column \"Nothing\" (it has Kontakt, Telefax"},
        {{"--map", "Firma=shoe size"}, "--map: no field \"shoe size\""},
        {{"--map", "Firma"}, "--map takes COLUMN=FIELD"},
        {{"--delimiter", "ab"}, "--delimiter takes one character"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.message);
        const Outcome e = import(csv, b.map);
        EXPECT_EQ(e.code, 2);
        EXPECT_NE(e.err.find(b.message), std::string::npos) << e.err;
    }
    EXPECT_EQ(listed(book).size(), 2u);
}

TEST_F(CsvImport, NamesComeFromTheirPartsAndARowWithoutOneIsRefused) {
    const std::string csv = written(dir, "p.csv",
                                    "First Name,Middle Name,Last Name,Fax,Shoe size\n"
                                    " Ann , B. ,Archer,1,40\n"
                                    ",,,2,41\n"
                                    "Cy,,,3,42\n");
    const Outcome r = cli({"--json", "import", book, csv});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(summaries(book), std::vector<std::string>({"Ann B. Archer | 1", "Cy | 3"}));
    ASSERT_EQ(r.json()["refused"].size(), 1u);
    EXPECT_EQ(r.json()["refused"][0]["line"], 3);
    EXPECT_NE(r.json()["refused"][0]["reason"].get<std::string>().find("no name"),
              std::string::npos);
    // The passed-over column is named once, not once a row.
    EXPECT_EQ(occurrences(r.err, "columns passed over: \"Shoe size\""), 1u) << r.err;

    const Outcome none = import(written(dir, "q.csv", "Phone,Fax\n1,2\n"));
    EXPECT_EQ(none.code, 2);
    EXPECT_NE(none.err.find("the header row has no name column"), std::string::npos) << none.err;
}

}  // namespace
}  // namespace pbcli::test
