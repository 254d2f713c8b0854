// Refusals at the door: each names the rule that was broken, gives the
// refused exit code, and leaves the book byte for byte as it was.
#include <filesystem>
#include <fstream>

#include "cli_support.h"

namespace pbcli::test {
namespace {

struct Refusal {
    const char *what;
    std::vector<std::string> args;  // BOOK stands for the book's path
    const char *message;            // in stderr
};

class Refusals : public PerFamily {
protected:
    std::vector<std::string> with(const std::vector<std::string> &args, const std::string &book) {
        std::vector<std::string> out;
        for (const std::string &a : args) out.push_back(a == "BOOK" ? book : a);
        return out;
    }
};

TEST_P(Refusals, EachNamesItsRuleAndChangesNothing) {
    // 17 treble clefs: 17 characters, 34 UTF-16 units, none in CP1252.
    std::string clefs;
    for (int k = 0; k < 17; ++k) clefs += "\xF0\x9D\x84\x9E";
    const std::vector<Refusal> cases = {
        {"blank name", {"add", "BOOK", "-n", "   ", "-N", "1"}, "the name is blank"},
        {"empty name", {"add", "BOOK", "-n", "", "-N", "1"}, "the name is blank"},
        {"individual without number", {"add", "BOOK", "-n", "Cy"}, "an individual needs a number"},
        {"member slot empty",
         {"add", "BOOK", "-g", "-n", "G", "--member", "7"},
         "member slot 7 is empty"},
        {"member is a group",
         {"add", "BOOK", "-g", "-n", "G", "--member", "2"},
         "holds the group \"Team\""},
        {"member listed twice",
         {"add", "BOOK", "-g", "-n", "G", "--member", "1", "--member", "1"},
         "member slot 1 is listed twice"},
        {"member beyond the last slot",
         {"add", "BOOK", "-g", "-n", "G", "--member", "1000"},
         "beyond the last slot 999"},
        {"group's mark",
         {"add", "BOOK", "-g", "-n", "G", "--member", "0", "-m", "1"},
         "a group's mark follows"},
        {"group's mark on edit", {"edit", "BOOK", "2", "-m", "0"}, "a group's mark follows"},
        {"name too long", {"add", "BOOK", "-n", std::string(33, 'x'), "-N", "1"}, "takes 33"},
        {"number too long",
         {"add", "BOOK", "-n", "Cy", "-N", std::string(48, '5')},
         "at most 47 fit"},
        {"field too long",
         {"add", "BOOK", "-n", "Cy", "-N", "1", "-f", "0=" + std::string(60, 'f')},
         "at most 59 fit"},
        {"control character in a name",
         {"add", "BOOK", "-n", "Cy\x1B[2J", "-N", "1"},
         "control character U+001B"},
        {"C1 control in a number",
         {"add", "BOOK", "-n", "Cy", "-N", "1\xC2\x85"},
         "control character U+0085"},
        {"control character in a field",
         {"add", "BOOK", "-n", "Cy", "-N", "1", "-f", "0=a\x07"},
         "control character U+0007"},
        {"edit clears the number", {"edit", "BOOK", "0", "-N", ""}, "an individual needs a number"},
        {"duplicate", {"add", "BOOK", "-n", "aNN", "-N", "555"}, "status 18 (PB_E_DUPLICATE)"},
        {"already a member", {"group", "add", "BOOK", "2", "0"}, "status 25 (PB_E_ALREADY_MEMBER)"},
        {"no such field",
         {"add", "BOOK", "-n", "Cy", "-N", "1", "-f", "NOPE=1"},
         "no field \"NOPE\""},
        {"mistyped subcommand", {"lst", "BOOK"}, "did you mean \"list\"?"},
        {"mistyped subcommand after an option",
         {"--wait", "1", "chek", "BOOK"},
         "did you mean \"check\"?"},
        {"mistyped subcommand of group",
         {"group", "ad", "BOOK", "2", "1"},
         "no subcommand \"ad\" of group; did you mean \"add\"?"},
        {"directory to import", {"import", "BOOK", "DIR"}, "is a folder; import reads a file"},
        {"export over a file",
         {"export", "BOOK", "OLD"},
         "exists; export does not replace it\nphonebk: hint: --force replaces it\n"},
        {"export into a folder", {"export", "BOOK", "DIR"}, "is a folder"},
        {wide() ? "name of 34 UTF-16 units" : "name outside the code page",
         {"add", "BOOK", "-n", clefs, "-N", "1"},
         wide() ? "takes 34 UTF-16 units; at most 32 fit" : "cannot be written in CP1252"},
    };
    const std::string book = makeTeam(dir, wide());
    const std::string old = dir.file("old.csv");
    std::ofstream(old) << "kept";
    const pb::test::Bytes before = pb::test::readFile(book);
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = with(c.args, book);
        for (std::string &a : args) {
            if (a == "DIR") a = dir.path();
            if (a == "OLD") a = old;
        }
        const Outcome r = cli(args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(pb::test::readFile(book), before);
    }
    std::ifstream in(old);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "kept");
    EXPECT_EQ(cli({"export", "--force", book, old}).code, 0);
}

TEST_P(Refusals, UnderJsonEachNamesItsPartAndRuleInWordsOfNoFrontEnd) {
    struct Case {
        const char *what;
        std::vector<std::string> args;
        Json part, rule;
        const char *message;  // the whole JSON message
    };
    const std::string book = makeTeam(dir, wide());
    const std::string old = dir.file("old.csv");
    std::ofstream(old) << "kept";
    const std::vector<Case> cases = {
        {"blank name",
         {"add", book, "-n", " ", "-N", "1"},
         "name",
         "name-blank",
         "the name is blank; every entry needs a name"},
        {"no number",
         {"add", book, "-n", "Cy"},
         "number",
         "number-missing",
         "an individual needs a number; one without cannot be stored or changed later"},
        {"group's mark",
         {"add", book, "-g", "-n", "G", "--member", "0", "-m", "1"},
         "mark",
         "group-mark",
         "a group's mark follows its members (the AND of their marks); a mark is set only on a "
         "group without members"},
        {"member twice",
         {"add", book, "-g", "-n", "G", "--member", "1", "--member", "1"},
         "members",
         "member-twice",
         "member slot 1 is listed twice"},
        {"duplicate",
         {"add", book, "-n", "aNN", "-N", "555"},
         "name",
         "duplicate",
         "adding \"aNN\": another entry already has the same name and number"},
        {"export over a file", {"export", book, old}, nullptr, "export-exists", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = cli(args);
        const Json e = Json::parse(r.err)["error"];
        EXPECT_EQ(e["part"], c.part) << e.dump();
        EXPECT_EQ(e["rule"], c.rule) << e.dump();
        const std::string message = e["message"];
        if (c.message != nullptr) {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_EQ(message.find("--"), std::string::npos) << message;
        EXPECT_EQ(message.find("PB_E"), std::string::npos) << message;
    }
    // The command line's own words keep the status and add the hint.
    const Outcome dup = cli({"add", book, "-n", "aNN", "-N", "555"});
    EXPECT_EQ(dup.err,
              "phonebk: adding \"aNN\": status 18 (PB_E_DUPLICATE): another entry already has the "
              "same name and "
              "number\n");
}

TEST_P(Refusals, AnIndividualWithoutANumberIsExplainedOnEdit) {
    BookImage image(wide());
    image.addIndividual(0, "Old", "", 1);  // written by another program
    image.writeTo(dir.file("old.pb"));
    const Outcome r = cli({"edit", dir.file("old.pb"), "0", "-n", "Older"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("slot 0 has no number"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--number"), std::string::npos) << r.err;
    EXPECT_EQ(cli({"edit", dir.file("old.pb"), "0", "-n", "Older", "-N", "1"}).code, 0);
}

TEST_P(Refusals, AGroupThatFailsPartWayLeavesTheBookAsItWas) {
    // packedWord makes the library's size limit refuse the join, after the
    // library has written the group itself.
    BookImage image(wide());
    image.addIndividual(0, "Ann", "555", 1, {"Acme", "", "", "", ""});
    const uint32_t bob = image.addIndividual(1, "Bob", "556", 1);
    const uint32_t bobLength = pb::test::u16At(image.bytes(), bob + 4);
    image.setPackedWord(static_cast<uint16_t>(32766 - bobLength - image.headSize() + 1));
    const std::string book = dir.file("limit.pb");
    image.writeTo(book);
    const Outcome r = cli({"add", book, "-g", "-n", "G", "--member", "1", "--member", "0"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("status 22 (PB_E_TOOLONG)"), std::string::npos) << r.err;
    EXPECT_EQ(pb::test::readFile(book), image.bytes());
}

TEST_P(Refusals, StoredControlCharactersAreShownEscaped) {
    BookImage image(wide());
    image.addIndividual(0, "Eve\x1B[2J", "1\x07", 1, {"a\nb", "", "", "", ""});
    image.writeTo(dir.file("esc.pb"));
    const Outcome list = cli({"list", dir.file("esc.pb")});
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find("Eve\\x1B[2J"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("1\\x07"), std::string::npos) << list.out;
    const Outcome show = cli({"show", dir.file("esc.pb"), "0"});
    EXPECT_NE(show.out.find("a\\x0Ab"), std::string::npos) << show.out;
    for (const std::string &text : {list.out, show.out}) {
        EXPECT_EQ(text.find('\x1B'), std::string::npos);
        EXPECT_EQ(text.find('\x07'), std::string::npos);
    }
    // JSON keeps the text, escaped as JSON escapes it.
    EXPECT_EQ(cli({"--json", "show", dir.file("esc.pb"), "0"}).json()["name"], "Eve\x1B[2J");
}

TEST_P(Refusals, AnImportedControlCharacterIsRefusedAndShownEscaped) {
    const std::string book = makeTeam(dir, wide());
    const std::string csv = dir.file("esc.csv");
    std::ofstream(csv, std::ios::binary) << "name,number\r\nEv\x1B[2Je,1\r\nFay,2\r\n";
    const Outcome r = cli({"import", book, csv});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("line 2 (\"Ev\\x1B[2Je\")"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("control character U+001B"), std::string::npos) << r.err;
    EXPECT_EQ((r.out + r.err).find('\x1B'), std::string::npos);
    EXPECT_EQ(cli({"find", book, "Fay"}).code, 0);  // the rest was added
}

INSTANTIATE_TEST_SUITE_P(Families, Refusals, ::testing::Bool(), familyLabel);

}  // namespace
}  // namespace pbcli::test
