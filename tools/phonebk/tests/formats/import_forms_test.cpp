// Import of the forms real exports take, one fixture per cause of a lost
// contact or a wrong number: overlong text, line ends, undecodable bytes,
// company cards, web-mail and common CSV titles, LDIF, UTF-16 without a
// mark, the fax an office dials, contacts without a number; --strict; and
// every format exported and read back.
#include <set>

#include "import_support.h"

namespace pbcli::test {
namespace {

// A summary is the name, the number and then the fields that have text, joined by " | ". A group
// has no number, so "Night desk | " ends after the bar. The vectors are compared whole, so an
// extra entry or a changed order fails as well.
struct Form {
    const char *fixture;
    std::vector<std::string> entries;  // summary() of each entry, in slot order
};

// What the default import keeps of each fixture: every contact that has a
// name or company and a number.
const Form kForms[] = {
    // A note of 89 characters and a name of 33 on the only card with a fax.
    {"overlong-note.vcf",
     {"Harbour Freight Forwarding Offic | +1 902 555 0140 | "
      "BILL=Send customs papers before noon; the machine is switched of",
      "Ida Ives | 555 0141 | BILL=Short"}},
    {"phone-crcrlf.vcf", {"Jo Jensen | 555 0150 | VOICE=555 0151", "Kim Kahn | 555 0152"}},
    {"cr-and-mixed.vcf", {"Lou Lind | 555 0160", "Max Moe | 555 0161"}},
    {"stray-byte-org.vcf", {"Nia North | 555 0170"}},  // the ORG with 0x80 dropped
    {"company-cards.vcf",
     {"Orca Logistics | 555 0180 | COMPANY=Orca Logistics; Dispatch | VOICE=555 0181",
      "Pike & Sons | 555-0182 | COMPANY=Pike & Sons"}},
    // "Mobile" is a label, not a number; the row labelled "Work Fax" gives
    // the fax; two numbers in one cell.
    {"webmail-label-value.csv",
     {"Quinn Quade | +1 555 0199 | COMPANY=Quade Cargo | VOICE=+1 555 0190 | "
      "EMAIL=quinn@quade.example",
      "Rae Ruiz | 555 0191 | VOICE=555 0192 | EMAIL=rae@ruiz.example"}},
    {"common-titles.csv",
     {"Sam Sole | 555 0203 | VOICE=555 0201 | EMAIL=sam@sole.example",
      "Tia Tate | 555 0204 | EMAIL=tia@tate.example"}},
    {"common-titles-2.csv", {"Uma Udall | 555 0211 | VOICE=555 0212 | EMAIL=uma@work.example"}},
    // Base64 names, a folded description, a group of the imported members;
    // Wen Wu has no number and is left out.
    {"desktop-mail.ldif",
     {"Vic Vale | 555 0222 | COMPANY=Vale Haulage | BILL=Prefers faxes in the morning | VOICE=555 "
      "0220 | "
      "EMAIL=vic@vale.example",
      "Zo\u00EB \u00C5ngstr\u00F6m | +46 8 555 0230 | EMAIL=zoe@example.org", "Night desk | "}},
    // The work fax over the home fax, PREF among faxes, VOICE from a
    // vCard, a tel: URI's extension in DTMF and its other parameters gone.
    {"fax-rule.vcf",
     {"Home fax first | 555 0302 | VOICE=555 0303", "Preferred fax | 555 0312 | VOICE=555 0313",
      "Extension | +1-418-656-9254 | DTMF=102 | VOICE=+1-418-555-0100"}},
};

class Forms : public ::testing::Test {
protected:
    // Each call makes a new file, b1.pb, then b2.pb and so on, so no import meets entries left by
    // an earlier one. EXPECT is used because the ASSERT macros return without a value and so
    // cannot stand in a function that returns a string.
    std::string fresh() {
        const std::string b = dir.file("b" + std::to_string(++books) + ".pb");
        EXPECT_EQ(cli({"create", b}).code, 0);
        return b;
    }
    TempDir dir;
    int books = 0;
};

TEST_F(Forms, EveryContactWithANameAndANumberIsKept) {
    for (const Form &f : kForms) {
        SCOPED_TRACE(f.fixture);
        const std::string b = fresh();
        const Outcome r = cli({"import", b, fixturePath(f.fixture)});
        // Cutting a text or dropping a field is no failure here: the exit code stays 0 for each
        // fixture.
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(summaries(b), f.entries);
    }
    const std::string b = fresh();
    cli({"import", b, fixturePath("desktop-mail.ldif")});
    // A summary does not show members, so the group of the LDIF file is looked at on its own. It
    // is in slot 2, after the two contacts that were kept.
    EXPECT_EQ(listed(b)[2]["members"], Json({0, 1}));
}

// The expected refusals are not written down but worked out: a first import without --strict
// reports what it cut or dropped, and the strict one must refuse those contacts and no others.
TEST_F(Forms, StrictRefusesExactlyTheContactsThatWereCutOrDropped) {
    for (const Form &f : kForms) {
        SCOPED_TRACE(f.fixture);
        const Json forgiving = cli({"--json", "import", fresh(), fixturePath(f.fixture)}).json();
        // Sets, because one contact can be reported more than once. In overlong-note.vcf both the
        // name and the note of one card are cut: two reports, one name, and so one refusal.
        std::set<std::string> touched, refused;
        for (const char *list : {"cut", "dropped"}) {
            for (const Json &w : forgiving[list]) touched.insert(w["name"]);
        }
        const std::string b = fresh();
        const Outcome strict = cli({"--json", "import", b, fixturePath(f.fixture), "--strict"});
        const Json report = strict.json();
        for (const Json &x : report["refused"]) refused.insert(x["name"]);
        // The names match only if both reports give the name as the file has it, since the first
        // import shortens one of them when it stores it.
        EXPECT_EQ(refused, touched);
        EXPECT_EQ(strict.code, touched.empty() ? 0 : 2);
        // Each name in the set stands for one contact of the fixture. For overlong-note.vcf that
        // is 2 entries less 1, so only Ida Ives is left.
        EXPECT_EQ(listed(b).size(), f.entries.size() - touched.size());
    }
}

TEST_F(Forms, WarningsNameTheContactThePartAndBothLengths) {
    const Outcome r = cli({"import", fresh(), fixturePath("overlong-note.vcf")});
    EXPECT_NE(r.err.find("line 6 (\"Harbour Freight Forwarding Office\"): warning: BILL cut from "
                         "89 to 59 characters"),
              std::string::npos)
        << r.err;
    EXPECT_NE(
        r.err.find(
            "line 3 (\"Harbour Freight Forwarding Office\"): warning: name cut from 33 to 32"),
        std::string::npos);
    EXPECT_NE(r.out.find("imported 2 entries into "), std::string::npos);
    // The count is of cuts and not of contacts: both belong to one card, and both cards of the
    // file are imported.
    EXPECT_NE(r.out.find(", cut 2, dropped 0, skipped 0, refused 0\n"), std::string::npos) << r.out;
    const Outcome d = cli({"import", fresh(), fixturePath("stray-byte-org.vcf")});
    EXPECT_NE(d.err.find("line 4 (\"Nia North\"): warning: ORG is not UTF-8 text and the card "
                         "names no CHARSET for it; dropped\n"),
              std::string::npos)
        << d.err;
    // The hint stands apart from the warning and names the option that could save the dropped
    // text.
    EXPECT_NE(d.err.find("phonebk: hint: give the encoding with --encoding"), std::string::npos)
        << d.err;
    EXPECT_NE(d.out.find(", cut 0, dropped 1, skipped 0, refused 0\n"), std::string::npos) << d.out;
}

TEST_F(Forms, ANameIsCutBeforeTheDuplicateTest) {
    const std::string b = fresh();
    const std::string csv =
        written(dir, "d.csv",
                "name,number\n" + std::string(32, 'a') + "x,1\n" + std::string(32, 'a') + "y,1\n");
    const Outcome r = cli({"--json", "import", b, csv});
    EXPECT_EQ(r.code, 2);
    ASSERT_EQ(r.json()["refused"].size(), 1u);
    EXPECT_EQ(r.json()["refused"][0]["line"], 3);
    EXPECT_NE(r.json()["refused"][0]["reason"].get<std::string>().find("PB_E_DUPLICATE"),
              std::string::npos);
}

TEST_F(Forms, ContactsWithoutANumberAreLeftOutCountedAndListed) {
    const std::string b = fresh();
    const Outcome r = cli({"import", b, fixturePath("no-number.csv")});
    // Leaving out a contact without a number is not an error: the exit code is 0 and the refused
    // count stays 0.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(", skipped 3, refused 0\n3 contacts without a number left out (--verbose "
                         "lists them)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(summaries(b),
              std::vector<std::string>({"Ann | 555 0401 | COMPANY=Acme", "Dee | 555 0402"}));
    const Outcome v = cli({"import", fresh(), fixturePath("no-number.csv"), "--verbose"});
    EXPECT_NE(
        v.out.find("3 contacts without a number left out:\nline 3: left out \"Bob\": no number\n"
                   "line 4: left out \"Cy\": no number\nline 6: left out \"Ed\": no number\n"),
        std::string::npos)
        << v.out;
    // The JSON report carries the list without --verbose.
    const Json j = cli({"--json", "import", fresh(), fixturePath("no-number.csv")}).json();
    std::vector<int> lines;
    for (const Json &x : j["withoutNumber"]) lines.push_back(x["line"]);
    EXPECT_EQ(lines, std::vector<int>({3, 4, 6}));
    // Every entry stored can be edited, as add would have made it.
    for (const Json &e : listed(b))
        EXPECT_EQ(cli({"edit", b, std::to_string(e["slot"].get<int>()), "--mark", "0"}).code, 0);
}

TEST_F(Forms, AGroupCardNamingAMemberWithoutANumberIsNotRefused) {
    const std::string vcf = written(
        dir, "g.vcf",
        "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:a\r\nFN:Ann\r\nTEL;TYPE=fax:1\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:b\r\nFN:Bob\r\nEMAIL:b@b.example\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Both\r\nMEMBER:a\r\nMEMBER:b\r\n"
        "END:VCARD\r\n");
    const std::string b = fresh();
    const Outcome r = cli({"import", b, vcf});
    EXPECT_EQ(r.code, 0) << r.err;
    // Ann is in slot 0 and the group in slot 1, because Bob's card has no TEL and is not stored.
    // The group's reference to his UID is dropped quietly, and the group keeps the member it can
    // have.
    EXPECT_EQ(listed(b)[1]["members"], Json({0}));
}

TEST_F(Forms, ANumberIsNeverCutAndAnotherThatFitsIsTaken) {
    // One more than the 47 characters a number may have.
    const std::string tooLong(48, '5');
    const std::string csv = written(dir, "n.csv",
                                    "name,Business Fax,Business Phone\n"
                                    "One fits," +
                                        tooLong +
                                        ",555 0501\n"
                                        "None fits," +
                                        tooLong + "," + tooLong + "1\n");
    const std::string b = fresh();
    const Outcome r = cli({"--json", "import", b, csv});
    EXPECT_EQ(r.code, 2);
    // The fax would come first by the rule but has 48 characters, so the phone is taken as the
    // number. It is not repeated as VOICE.
    EXPECT_EQ(summaries(b), std::vector<std::string>({"One fits | 555 0501"}));
    ASSERT_EQ(r.json()["refused"].size(), 1u);
    // The two numbers have 48 and 49 characters. The reason quotes the length of the fax, the one
    // the rule puts first.
    EXPECT_EQ(r.json()["refused"][0]["reason"],
              "none of its 2 numbers fits: number is 48 characters long; at most 47 fit (a number "
              "is never cut)");
    // --strict takes the number the rule chooses or refuses the contact.
    const Outcome s = cli({"--json", "import", fresh(), csv, "--strict"});
    // Here "One fits" is refused too: its fax is the rule's choice, and the phone that fits is not
    // taken in its place.
    EXPECT_EQ(s.json()["refused"].size(), 2u);
}

// The same contacts as UTF-16 without a byte order mark, in each format.
TEST_F(Forms, Utf16WithoutAMarkIsKnownByItsZeroBytes) {
    // Right for ASCII only, where one byte of each unit is zero: "A" becomes 41 00 in
    // little-endian order and 00 41 in big-endian. The braces build a string of two characters; a
    // literal with a zero in it would end at the zero.
    auto utf16 = [](const std::string &ascii, bool le) {
        std::string out;
        for (char c : ascii) out += le ? std::string{c, '\0'} : std::string{'\0', c};
        return out;
    };
    const std::string texts[] = {
        "name,number\r\nAnn,555 0601\r\n",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nTEL;TYPE=FAX:555 0601\r\nEND:VCARD\r\n",
        "dn: cn=Ann\r\ncn: Ann\r\nfacsimileTelephoneNumber: 555 0601\r\n\r\n",
    };
    for (const std::string &t : texts) {
        for (bool le : {true, false}) {
            SCOPED_TRACE(t.substr(0, 4) + (le ? " LE" : " BE"));
            const std::string b = fresh();
            // The name ends in .txt and no --format is given, so both the byte order and the
            // format have to be found from the content.
            const Outcome r = cli({"import", b, written(dir, "u.txt", utf16(t, le))});
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(summaries(b), std::vector<std::string>({"Ann | 555 0601"}));
        }
    }
}

TEST_F(Forms, CsvLineEndsOfEveryKindCountOneLineEach) {
    const std::string b = fresh();
    const Json r = cli({"--json", "import", b,
                        written(dir, "e.csv", "name,number\r\r\nAnn,1\rBob,2\nCy,3\r\nDi,4\r\r\n")})
                       .json();
    std::vector<int> lines;
    for (const Json &x : r["added"]) lines.push_back(x["line"]);
    EXPECT_EQ(lines, std::vector<int>({2, 3, 4, 5}));
}

// EMAIL can be left out and the contact still be of use. A name with the same letter is refused
// instead, as the tests of the narrow book show.
TEST_F(Forms, AFieldTheCodePageCannotHoldIsDroppedAndTheContactKept) {
    const std::string csv =
        written(dir, "f.csv", "name,number,EMAIL\nAnn,1,\xCE\xA9@example.com\n");
    const std::string b = fresh();
    const Outcome r = cli({"import", b, csv});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("line 2 (\"Ann\"): warning: EMAIL dropped: EMAIL \"\xCE\xA9@example.com\" "
                         "cannot be written "
                         "in the code page of this phonebook (CP1252)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(summaries(b), std::vector<std::string>({"Ann | 1"}));
    // The same file under --strict: the loss of one field is now enough to refuse the contact.
    EXPECT_EQ(cli({"import", fresh(), csv, "--strict"}).code, 2);
}

TEST_F(Forms, MessagesPointTheWay) {
    // A vCard or LDIF file taken for CSV is named as what it is.
    const Outcome v = cli({"import", fresh(), fixturePath("fax-rule.vcf"), "--format", "csv"});
    // The content is checked even when --format is given, so a wrong option gets an answer that
    // names the right one instead of complaints about columns.
    EXPECT_NE(v.err.find("this is a vCard file (it begins with BEGIN:VCARD), not CSV\nphonebk: "
                         "hint: --format vcard reads it\n"),
              std::string::npos)
        << v.err;
    const Outcome l = cli({"import", fresh(), fixturePath("desktop-mail.ldif"), "--format", "csv"});
    EXPECT_NE(l.err.find("this is an LDIF file"), std::string::npos) << l.err;
    // Standard input is known by its dn: lines.
    std::ifstream in(fixturePath("desktop-mail.ldif"), std::ios::binary);
    const std::string ldif((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string b = fresh();
    // With "-" there is no file name to go by. The text was read in binary mode so that the
    // program gets the bytes of the fixture unchanged.
    EXPECT_EQ(cliWithInput(ldif, {"import", b, "-"}).code, 0);
    EXPECT_EQ(listed(b).size(), 3u);
    // A narrow book says what would hold text its code page cannot.
    const Outcome n =
        cli({"import", fresh(), written(dir, "g.csv", "name,number\n\xCE\xA9mega,1\n")});
    // The letter is in the name this time, which a contact cannot do without, so the row is
    // refused and not merely stripped of a field.
    EXPECT_EQ(n.code, 2);
    EXPECT_NE(n.err.find("cannot be written in the code page of this phonebook (CP1252)\nphonebk: "
                         "hint: a book made with `phonebk create --wide` holds any text; "
                         "--codepage names another code page\n"),
              std::string::npos)
        << n.err;
    // The page reads the same refusal without the command line's words.
    const Outcome j =
        cli({"--json", "import", fresh(), written(dir, "h.csv", "name,number\n\xCE\xA9mega,1\n")});
    const Json refused = Json::parse(j.out)["refused"].at(0);
    // The rule is a fixed word, so a reader of the JSON can tell the cause without taking the
    // sentence apart.
    EXPECT_EQ(refused["rule"], "text-code-page") << j.out;
    // No "--" in the reason means that no option is named; the hint must be missing from the error
    // output as well.
    EXPECT_EQ(refused["reason"].get<std::string>().find("--"), std::string::npos) << j.out;
    EXPECT_EQ(j.err.find("hint"), std::string::npos) << j.err;
}

TEST_F(Forms, ASharedNumberIsWarnedOfAndFindDuplicatesListsIt) {
    const std::string b = fresh();
    // Ann takes slot 0. The import then fills slots 1 to 4 with Bob, ann, Cy and Di, which is why
    // the warning for Di points to slot 3.
    ASSERT_EQ(cli({"add", b, "--name", "Ann", "--number", "+1 555 0701"}).code, 0);
    const std::string csv =
        written(dir, "s.csv",
                "name,number\nBob,001-555-0701\nann,+1 (555) 0701x\nCy,555 0702\nDi,555.0702\n");
    const Outcome r = cli({"import", b, csv});
    // A shared number only warns. The row "ann" is not a duplicate either, although the name
    // matches but for case, because its number differs.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(
        r.err.find(
            "line 2 (\"Bob\"): warning: number 001-555-0701 dials the same as slot 0 (\"Ann\", "
            "+1 555 0701)"),
        std::string::npos)
        << r.err;
    EXPECT_NE(
        r.err.find("line 5 (\"Di\"): warning: number 555.0702 dials the same as slot 3 (\"Cy\""),
        std::string::npos)
        << r.err;
    EXPECT_EQ(occurrences(r.err, "warning"), 2u);  // "ann" is the same name
    const Json d = cli({"--json", "find", b, "--duplicates"}).json()["duplicates"];
    ASSERT_EQ(d.size(), 2u) << d.dump(1);
    // Numbers are compared in the form that is dialled: a leading + becomes 00 and blanks and
    // punctuation go. "+1 555 0701" and "001-555-0701" both give 0015550701, and "555.0702" gives
    // the same as "555 0702".
    EXPECT_EQ(d[0]["dialled"], "0015550701");
    EXPECT_EQ(d[0]["entries"].size(), 2u);  // "+1 (555) 0701x" dials another number
    EXPECT_EQ(d[1]["dialled"], "5550702");
    const Outcome text = cli({"find", b, "--duplicates"});
    EXPECT_EQ(text.code, 0);
    // rfind with start 0 can match only at the beginning, so this asks whether the output starts
    // with the text.
    EXPECT_EQ(text.out.rfind("dialled 0015550701: 2 entries\n", 0), 0u) << text.out;
    const std::string single = fresh();
    ASSERT_EQ(cli({"add", single, "--name", "Ann", "--number", "1"}).code, 0);
    // A search that finds no duplicates ends with 1, so a script can tell it from one that found
    // some.
    EXPECT_EQ(cli({"find", single, "--duplicates"}).code, 1);
}

// Every format written by export and read back by import gives the book
// it came from.
class RoundTrip : public PerFamily {};

TEST_P(RoundTrip, ExportThenImportGivesTheSameBook) {
    const std::string book = dir.file("a.pb");
    ASSERT_EQ(cli(createArgs(book)).code, 0);
    // The values are ones a format could spoil: a comma and a semicolon in quotes, leading blanks,
    // a colon in front, a letter outside ASCII and empty cells. In LDIF a value that starts with a
    // blank or a colon cannot be written plainly and needs base64.
    const std::string csv =
        written(dir, "in.csv",
                "name,number,COMPANY,BILL,DTMF,VOICE,EMAIL,mark,groups\n"
                "Ann Archer,+1 555 0801,\"Acme, Ltd; North\",Call first: 9-5,12,555 0802,"
                "ann@acme.example,1,Drivers;Night\n"
                "Zo\xC3\xAB Blue, 555 0803,\" lead blank\",:colon first,,,,0,Night\n"
                "Cy Cole,555 0804,,,,,,1,Drivers\n");
    ASSERT_EQ(cli({"import", book, csv}).code, 0);
    const Json before = listed(book);
    // Three rows make five entries, as the groups column also creates Drivers and Night; a
    // semicolon separates the names in a cell.
    ASSERT_EQ(before.size(), 5u);
    // The extension alone selects the format. The vCard 3.0 file has a name of its own so that it
    // does not clash with the one written without --vcard.
    const std::pair<const char *, std::vector<std::string>> forms[] = {
        {"out.csv", {}}, {"out.vcf", {}}, {"out3.vcf", {"--vcard", "3.0"}}, {"out.ldif", {}}};
    for (const auto &[name, extra] : forms) {
        SCOPED_TRACE(name);
        std::vector<std::string> args{"export", book, dir.file(name)};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_EQ(cli(args).code, 0);
        if (std::string(name) == "out.ldif") {
            const auto bytes = pb::test::readFile(dir.file(name));
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()).rfind("version: 1\n\ndn: uid=", 0),
                      0u);
        }
        const std::string back = dir.file(std::string(name) + ".pb");
        ASSERT_EQ(cli(createArgs(back)).code, 0);
        const Outcome r = cli({"import", back, dir.file(name)});
        EXPECT_EQ(r.code, 0) << r.err;
        // No output at all, so nothing was cut, dropped or warned of on the way back.
        EXPECT_EQ(r.err, "");
        // The copy is made with the same family as the book, so the lists are compared whole, with
        // nothing erased first.
        EXPECT_EQ(listed(back), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, RoundTrip, ::testing::Bool(), familyLabel);

}  // namespace
}  // namespace pbcli::test
