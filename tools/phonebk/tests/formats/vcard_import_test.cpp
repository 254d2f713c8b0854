// vCard 2.1, 3.0 and 4.0 as phones and address books write them: encodings
// and character sets, fax numbers in each version's form, names from N,
// item groups and categories; vCard found on standard input; 3.0 out.
#include "import_support.h"

namespace pbcli::test {
namespace {

// Runs the import and export commands through cli and judges them by exit code, messages and the
// entries the book then lists. SetUp gives each test an empty book, and two tests make a further
// book for each case so that earlier cases cannot affect the list they compare. Short vCards are
// put together in memory by card, while longer ones come from fixture files. The last test goes
// the other way as well, writing a book out as vCard and importing the result into a second one.
class VcardImport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(cli({"create", book}).code, 0); }
    // Must stay above book, whose initializer calls dir.file; members are initialized in the order
    // they are declared.
    TempDir dir;
    std::string book = dir.file("book.pb");
};

// The body goes in as it stands, with no escaping or folding, so it must bring its own CRLF at the
// end or END:VCARD would join its last line.
std::string card(const std::string &version, const std::string &body) {
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + body + "END:VCARD\r\n";
}

TEST_F(VcardImport, CardsOfEachVersionGiveTheirEntries) {
    struct Case {
        const char *fixture;
        std::vector<std::string> entries;
    } cases[] = {
        // Quoted-printable in UTF-8 with a soft line break; the fax, not the
        // mobile number that comes first; the photo passed over.
        {"vcard21-quoted-printable.vcf",
         {"Z\u00FCrich Office | 222 | BILL=Open 8\u201318,\r\nclosed on Sundays | VOICE=111 | "
          "EMAIL=office@zurich.example"}},
        {"vcard21-latin1.vcf", {"Z\u00FCrich Depot | 333"}},
        // A name from N when there is no FN; a fax by its item group's label;
        // CATEGORIES make and join groups.
        {"vcard30-names-and-groups.vcf",
         {"Dr. Ken Ito | 445 | COMPANY=Ito Imports; Sales | VOICE=444",
          "Lee Lam | 447 | VOICE=446 | EMAIL=lee@lam.example", "Suppliers | ", "Night shift | "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        TempDir fresh;
        const std::string b = fresh.file("b.pb");
        ASSERT_EQ(cli({"create", b}).code, 0);
        const Outcome r = cli({"import", b, fixturePath(c.fixture)});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Compares the whole list, so an extra entry, a missing one or a changed order fails too.
        EXPECT_EQ(summaries(b), c.entries);
    }
    TempDir fresh;
    const std::string b = fresh.file("b.pb");
    ASSERT_EQ(cli({"create", b}).code, 0);
    ASSERT_EQ(cli({"import", b, fixturePath("vcard30-names-and-groups.vcf")}).code, 0);
    const Json e = listed(b);
    // The summaries show no members for a group, so they are read from the JSON here: Suppliers
    // holds both people, 0 and 1, and Night shift only Lee Lam, 1.
    EXPECT_EQ(e[2]["members"], Json({0, 1}));
    EXPECT_EQ(e[3]["members"], Json({1}));
}

TEST_F(VcardImport, TheFaxNumberInEachVersionsForm) {
    const char *const forms[] = {
        "TEL;WORK;FAX:222\r\n",
        "TEL;FAX;HOME:222\r\n",
        "TEL;TYPE=WORK,FAX:222\r\n",
        "TEL;TYPE=work;TYPE=fax:222\r\n",
        "TEL;type=FAX:222\r\n",
        "TEL;VALUE=uri;TYPE=\"work,fax\":tel:222\r\n",
        "item7.TEL:222\r\nitem7.X-LABEL:Work fax\r\n",
    };
    std::string text;
    for (const char *form : forms) {
        // Each card says 3.0 whatever version its form comes from, so the form alone must be
        // enough. Two other numbers stand before the fax, and taking the first would give 111. The
        // name is the form up to its first colon, such as "TEL;WORK;FAX", which tells a failing
        // form from the rest.
        text += card("3.0", "FN:" + std::string(form).substr(0, std::string(form).find(':')) +
                                "\r\nTEL;CELL:111\r\n" + "TEL;TYPE=voice:112\r\n" + form);
    }
    const Outcome r = cli({"--json", "import", book, written(dir, "f.vcf", text)});
    ASSERT_EQ(r.code, 0) << r.err;
    const Json e = listed(book);
    // Without this count a refused card would go unnoticed, since the loop below looks only at
    // entries that exist.
    ASSERT_EQ(e.size(), std::size(forms));
    for (const Json &x : e) EXPECT_EQ(x["number"], "222") << x["name"];
}

TEST_F(VcardImport, TextInOtherCharacterSets) {
    struct Case {
        const char *what;
        std::string text;
        std::vector<std::string> extra;
        const char *name;    // the entry, or nullptr when refused
        const char *reason;  // part of the refusal
    } cases[] = {
        {"CHARSET on an 8-bit value",
         card("2.1",
              "FN;CHARSET=ISO-8859-1:Gr\xFC\xDF"
              "e\r\n"),
         {},
         "Gr\u00FC\u00DFe",
         ""},
        {"quoted-printable in Latin-1",
         card("2.1", "FN;CHARSET=ISO-8859-1;QUOTED-PRINTABLE:Gr=FC=DFe\r\n"),
         {},
         "Gr\u00FC\u00DFe",
         ""},
        {"a soft break inside a name",
         card("2.1", "FN;ENCODING=QUOTED-PRINTABLE:Gr=C3=BC=\r\n=C3=9Fe\r\n"),
         {},
         "Gr\u00FC\u00DFe",
         ""},
        {"8-bit without CHARSET",
         card("3.0",
              "FN:Gr\xFC\xDF"
              "e\r\n"),
         {},
         nullptr,
         "FN is not UTF-8 text"},
        {"8-bit with --encoding",
         card("3.0",
              "FN:Gr\xFC\xDF"
              "e\r\n"),
         {"--encoding", "ISO-8859-1"},
         "Gr\u00FC\u00DFe",
         ""},
        {"an unknown CHARSET",
         card("2.1", "FN;CHARSET=NO-SUCH:x\r\n"),
         {},
         nullptr,
         "CHARSET NO-SUCH"},
        {"no FN and no N", card("4.0", "TEL:1\r\n"), {}, nullptr, "neither FN (formatted name), N"},
        {"base64 photo, folded",
         card("3.0", "FN:Pia\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ\r\n SkZJRg==\r\n"),
         {},
         "Pia",
         ""},
    };
    // Not const, because each case's text is changed in place below.
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir fresh;
        const std::string b = fresh.file("b.pb");
        ASSERT_EQ(cli({"create", b}).code, 0);
        // Gives every card a number just before its end, so the table holds only the lines under
        // test. The case without FN and N already has one and ends up with two.
        c.text.insert(c.text.find("END:VCARD"), "TEL:1\r\n");
        std::vector<std::string> args{"--json", "import", b, written(fresh, "c.vcf", c.text)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Outcome r = cli(args);
        const Json e = listed(b);
        if (c.name) {
            EXPECT_EQ(r.code, 0) << r.out;
            // Stops here when the count is wrong, as e[0] below needs an entry.
            ASSERT_EQ(e.size(), 1u);
            EXPECT_EQ(e[0]["name"], c.name);
        } else {
            // A refused card leaves the book empty, and the command reports it by exit code 2 as
            // well as in the JSON.
            EXPECT_EQ(r.code, 2);
            EXPECT_TRUE(e.empty());
            ASSERT_EQ(r.json()["refused"].size(), 1u) << r.out;
            EXPECT_NE(r.json()["refused"][0]["reason"].get<std::string>().find(c.reason),
                      std::string::npos)
                << r.out;
        }
    }
}

// No format is named in either call. A blank line before BEGIN:VCARD must not hide the vCard, and
// input that starts with a plain header row must still be read as CSV. Both go into one book, so
// the final list also shows that the second import adds to the first.
TEST_F(VcardImport, StandardInputIsReadAsVcardByItsFirstLine) {
    const Outcome v =
        cliWithInput("\r\n" + card("2.1", "FN:Ann\r\nTEL;FAX:1\r\n"), {"import", book, "-"});
    EXPECT_EQ(v.code, 0) << v.err;
    const Outcome c = cliWithInput("name,number\nBob,2\n", {"import", book, "-"});
    EXPECT_EQ(c.code, 0) << c.err;
    EXPECT_EQ(summaries(book), std::vector<std::string>({"Ann | 1", "Bob | 2"}));
}

TEST_F(VcardImport, ThreePointZeroOutNamesGroupsInCategoriesAndReadsBack) {
    // The commas in this name and in the group's name below are there to need escaping on the way
    // out and to come back as part of one name.
    ASSERT_EQ(
        cli({"add", book, "-n", "Ann, A.", "-N", "1", "-f", "EMAIL=ann@x.example", "-m", "0"}).code,
        0);
    ASSERT_EQ(cli({"add", book, "-n", "Bob", "-N", "2"}).code, 0);
    ASSERT_EQ(
        cli({"add", book, "-g", "-n", "Drivers, night", "--member", "0", "--member", "1"}).code, 0);
    // CATEGORIES stand on the members' cards, so a group without members has no card to be named
    // on. The export still succeeds but must say what it left out.
    ASSERT_EQ(cli({"add", book, "-g", "-n", "Empty"}).code, 0);
    const std::string out = dir.file("x.vcf");
    const Outcome e = cli({"export", book, out, "--vcard", "3.0"});
    EXPECT_EQ(e.code, 0) << e.err;
    EXPECT_NE(e.err.find("group \"Empty\" has no members"), std::string::npos) << e.err;
    // Binary, so that the CRLF line ends searched for below are not translated on Windows.
    std::ifstream in(out, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Four entries give two cards, as groups get none of their own.
    EXPECT_EQ(occurrences(text, "VERSION:3.0\r\n"), 2u) << text;
    // The whole name goes into the first of N's five parts, leaving four bare semicolons; the
    // comma is escaped.
    EXPECT_NE(text.find("N:Ann\\, A.;;;;\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("TEL;TYPE=FAX:1\r\n"), std::string::npos) << text;
    // Unescaped, this comma would separate two categories, "Drivers" and "night".
    EXPECT_NE(text.find("CATEGORIES:Drivers\\, night\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("KIND"), std::string::npos) << text;

    const std::string copy = dir.file("copy.pb");
    ASSERT_EQ(cli({"create", copy}).code, 0);
    ASSERT_EQ(cli({"import", copy, out}).code, 0);
    const Json c = listed(copy);
    // One fewer than the source book has, since "Empty" could not be carried over.
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(summaries(copy), std::vector<std::string>({"Ann, A. | 1 | EMAIL=ann@x.example",
                                                         "Bob | 2", "Drivers, night | "}));
    EXPECT_EQ(c[0]["mark"], 0);
    EXPECT_EQ(c[2]["members"], Json({0, 1}));

    // Asking for a vCard version together with CSV is refused, and so is 2.1, which can be read
    // but not written.
    EXPECT_EQ(cli({"export", book, out, "--vcard", "3.0", "--format", "csv"}).code, 2);
    EXPECT_EQ(cli({"export", book, out, "--vcard", "2.1"}).code, 2);
}

}  // namespace
}  // namespace pbcli::test
