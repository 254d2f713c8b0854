// Finding entries by the number a fax machine reports, and naming an entry
// by its name instead of its slot.
#include "cli_support.h"
#include "lookup.h"

namespace pbcli::test {
namespace {

// Each pair gives a number as written and the digits it dials. A plus counts as the prefix 00 only
// when nothing but separators stands before it: "  +44 (0)20" loses its blanks and brackets and
// becomes 00 followed by 44020.
TEST(DialledForm, SeparatorsDropAndPlusIsTheInternationalPrefix) {
    const std::pair<const char *, const char *> cases[] = {
        {"555 0101", "5550101"},
        {"(555) 010-1", "5550101"},
        {"555.01.01", "5550101"},
        {"\t555\xC2\xA0"
         "0101",
         "5550101"},
        {"+1 555 0101", "0015550101"},
        {"  +44 (0)20", "0044020"},
        {"0044 20", "004420"},
        {"555+1", "555+1"},      // a + inside is not a prefix
        {"555*12#", "555*12#"},  // what a number dials stays
        {"- ( ) .", ""},
    };
    for (const auto &[number, dialled] : cases) EXPECT_EQ(dialledForm(number), dialled) << number;
    EXPECT_TRUE(sameNumber("+1 555-0101", "0015550101"));
    // The whole dialled form is compared, so a number that merely ends in the other one is a
    // different number.
    EXPECT_FALSE(sameNumber("5550101", "15550101"));
    // Both sides dial nothing here, and two empty forms do not count as the same number.
    EXPECT_FALSE(sameNumber("-", ""));
}

class Lookup : public PerFamily {
protected:
    // The tests rely on the slots following the order of the adds. Slots 0 and 2 both dial
    // 0015550101 and slots 1 and 3 both dial 5550101, each pair written in two ways.
    void SetUp() override {
        book = dir.file("book.pb");
        ASSERT_EQ(cli(createArgs(book)).code, 0);
        for (const auto &[name, number] : std::vector<std::pair<std::string, std::string>>{
                 {"Ann Archer", "+1 (555) 010-1"},  // 0
                 {"Ann Archer", "555 0101"},        // 1
                 {"Bob", "001.555.0101"},           // 2
                 {"A*", "5550101"},                 // 3
                 {"Ab", "556"}}) {                  // 4
            ASSERT_EQ(cli({"add", book, "-n", name, "-N", number}).code, 0);
        }
        // The group shares its name with the individual in slot 2, which makes "Bob" ambiguous.
        ASSERT_EQ(cli({"add", book, "-g", "-n", "Bob", "--member", "2"}).code, 0);  // 5
    }
    std::vector<int> slots(const Outcome &r) {
        std::vector<int> out;
        // Held in a named object so that the array outlives the loop that walks it. The slots keep
        // the order of the output, so the comparisons check that order too.
        const Json j = r.json();
        for (const Json &e : j["entries"]) out.push_back(e["slot"]);
        return out;
    }
    std::string book;
};

TEST_P(Lookup, FindByNumberComparesTheDialledForm) {
    EXPECT_EQ(slots(cli({"--json", "find", book, "--number", "5550101"})),
              std::vector<int>({1, 3}));
    EXPECT_EQ(slots(cli({"--json", "find", book, "--number", "+1 555 0101"})),
              std::vector<int>({0, 2}));
    EXPECT_EQ(slots(cli({"--json", "find", book, "-N", "00-1-555-0101"})),
              std::vector<int>({0, 2}));
    // Pattern and number must both match: "Ann*" takes slots 0 and 1, and the number leaves slot
    // 1.
    EXPECT_EQ(slots(cli({"--json", "find", book, "Ann*", "--number", "5550101"})),
              std::vector<int>({1}));
    // Finding nothing is exit code 1 with nothing on standard output, not even an empty JSON
    // document.
    for (const bool json : {false, true}) {
        const Outcome none = json ? cli({"--json", "find", book, "--number", "999"})
                                  : cli({"find", book, "--number", "999"});
        EXPECT_EQ(none.code, 1);
        EXPECT_EQ(none.out, "");
    }
    EXPECT_EQ(cli({"find", book, "--number", "()"}).code, 2);
    EXPECT_EQ(cli({"find", book}).code, 2);
}

TEST_P(Lookup, ShowEditAndRmTakeANameAndRefuseAnAmbiguousOne) {
    // The name is matched without regard to case: "ab" finds "Ab".
    EXPECT_EQ(cli({"--json", "show", book, "ab"}).json()["slot"], 4);
    // "A*" is a name here, not a pattern that takes "Ab" in.
    EXPECT_EQ(cli({"--json", "show", book, "A*"}).json()["slot"], 3);
    // A group and an individual of one name: both listed.
    const Outcome both = cli({"show", book, "Bob"});
    EXPECT_EQ(both.code, 2);
    EXPECT_NE(both.err.find("\"Bob\" names 2 entries; give the slot, or the number with --number:\n"
                            "  slot 2: Bob, 001.555.0101\n  slot 5: Bob (group)"),
              std::string::npos)
        << both.err;

    const Outcome ambiguous = cli({"rm", book, "ann archer"});
    EXPECT_EQ(ambiguous.code, 2);
    EXPECT_NE(ambiguous.err.find("slot 0: Ann Archer, +1 (555) 010-1"), std::string::npos)
        << ambiguous.err;
    EXPECT_NE(ambiguous.err.find("slot 1: Ann Archer, 555 0101"), std::string::npos)
        << ambiguous.err;
    EXPECT_EQ(cli({"--json", "show", book, "Ann Archer", "--number", "5550101"}).json()["slot"], 1);

    // In edit, -N is the new number, so the entry is picked with --current-number, again by its
    // dialled form: +15550101 reaches slot 0.
    const Outcome edit =
        cli({"--json", "edit", book, "Ann Archer", "--current-number", "+15550101", "-N", "557"});
    EXPECT_EQ(edit.code, 0) << edit.err;
    EXPECT_EQ(edit.json()["slot"], 0);
    EXPECT_EQ(edit.json()["number"], "557");
    // In rm, -N picks the entry. It has to be 557 here, the number the edit above gave slot 0.
    EXPECT_EQ(cli({"--json", "rm", book, "ANN ARCHER", "-N", "557"}).json()["removed"], 0);
    EXPECT_EQ(cli({"--json", "rm", book, "Ann Archer"}).json()["removed"], 1);  // the only one left

    const Outcome none = cli({"show", book, "Nobody"});
    EXPECT_EQ(none.code, 1);
    EXPECT_NE(none.err.find("no entry is named \"Nobody\""), std::string::npos) << none.err;
    EXPECT_EQ(cli({"show", book, "4", "--number", "556"}).code, 2);  // a slot needs no number
}

INSTANTIATE_TEST_SUITE_P(Families, Lookup, ::testing::Bool(), familyLabel);

}  // namespace
}  // namespace pbcli::test
