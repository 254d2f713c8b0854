// Commands on damaged books: readers say what they could not read and exit
// damaged, export keeps every entry it can read, writers refuse the book
// unless --force, and nothing printed grows with a number read from the file.
#include <fstream>

#include "cli_support.h"
#include "damages.h"

namespace pbcli::test {
namespace {

class Damaged : public PerFamily {
protected:
    // Team (slot 2) is the last record: cutting 10 bytes breaks it alone.
    std::string cutBook() {
        const std::string book = makeTeam(dir, wide(), "cut.pb");
        pb::test::resizeFile(book, pb::test::fileSize(book) - 10);
        return book;
    }
};

TEST_P(Damaged, ReadersShowWhatTheyCanAndSayWhatTheyCannot) {
    const std::string book = cutBook();
    const Outcome list = cli({"--json", "list", book});
    EXPECT_EQ(list.code, 3);
    const Json entries = list.json()["entries"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["name"], "Ann");
    EXPECT_EQ(entries[1]["name"], "Bob");
    EXPECT_NE(list.err.find("slot 2 cannot be read"), std::string::npos) << list.err;
    EXPECT_NE(list.err.find(book + " is damaged"), std::string::npos) << list.err;

    const Outcome info = cli({"info", book});
    EXPECT_EQ(info.code, 3);
    EXPECT_NE(info.err.find("slot 2 cannot be read"), std::string::npos) << info.err;

    const std::string csv = dir.file("backup.csv");
    const Outcome exported = cli({"export", book, csv});
    EXPECT_EQ(exported.code, 3);
    std::ifstream in(csv);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Ann,555"), std::string::npos) << text;
    EXPECT_NE(text.find("Bob,556"), std::string::npos) << text;
}

TEST_P(Damaged, ShowAndRmSayDamagedOrEmpty) {
    const std::string book = cutBook();
    Outcome r = cli({"show", book, "2"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("slot 2 cannot be read: the book is damaged there"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("[offset-past-end]"), std::string::npos)
        << r.err;  // the fault check found there
    r = cli({"show", book, "7"});
    EXPECT_EQ(r.code, 3);  // a free slot of a damaged book: empty, and the book is damaged
    EXPECT_NE(r.err.find("slot 7 is empty"), std::string::npos) << r.err;
    r = cli({"rm", "--force", book, "2"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("slot 2 cannot be read: the book is damaged there"), std::string::npos)
        << r.err;
    r = cli({"rm", "--force", book, "7"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("slot 7 is empty; nothing was removed"), std::string::npos) << r.err;
}

TEST_P(Damaged, WritersRefuseItUnlessForced) {
    const std::string book = cutBook();
    const pb::test::Bytes before = pb::test::readFile(book);
    const Outcome r = cli({"add", book, "-n", "Cy", "-N", "1"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("unless --force"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("phonebk repair"), std::string::npos) << r.err;
    EXPECT_EQ(pb::test::readFile(book), before);
    // Forced, the library still refuses: Team's head is cut, so its
    // duplicate test cannot tell whether Team is Cy (status 5, a read).
    const Outcome forced = cli({"add", "--force", book, "-n", "Cy", "-N", "1"});
    EXPECT_EQ(forced.code, 4);
    EXPECT_NE(forced.err.find("status 5"), std::string::npos) << forced.err;
    EXPECT_EQ(pb::test::readFile(book), before);
}

TEST_P(Damaged, AHostileHeaderIsReportedAndReadNoFurther) {
    BookImage image(wide());
    image.addIndividual(0, "Ann", "555", 1);
    image.setVersion(99, 99);
    image.setU16(8, 65535);  // fieldCount
    image.writeTo(dir.file("hostile.pb"));
    const Outcome check = cli({"--json", "check", dir.file("hostile.pb")});
    EXPECT_EQ(check.code, 3);
    std::set<std::string> kinds;
    const Json j = check.json();
    for (const Json &v : j["violations"]) kinds.insert(v["kind"].get<std::string>());
    EXPECT_TRUE(kinds.count("version"));
    EXPECT_TRUE(kinds.count("field-count"));
    for (const char *reader : {"info", "list", "show", "export"}) {
        SCOPED_TRACE(reader);
        std::vector<std::string> args{reader, dir.file("hostile.pb")};
        if (std::string(reader) == "show") args.push_back("0");
        if (std::string(reader) == "export") args.push_back("-");
        const Outcome r = cli(args);
        EXPECT_EQ(r.code, 3);
        EXPECT_NE(r.err.find("no entry can be read"), std::string::npos) << r.err;
        EXPECT_LT(r.out.size() + r.err.size(), 2000u);
    }
    EXPECT_LT(cli({"check", dir.file("hostile.pb")}).out.size(), 2000u);
}

// A group listing 5000 members, its body exactly its links: the record is
// never handed to the library, whose callers size a group's links for the
// book's capacity. Readers read the rest and exit 3; writers refuse, even
// with --force; repair mends it.
TEST_P(Damaged, ARecordWithMoreLinksThanTheBookHoldsIsNeverRead) {
    Base base(wide());
    const uint32_t big = base.image.addGroup(3, "Big", 1, hostileLinks());
    const std::string book = dir.file("links.pb");
    base.image.writeTo(book);
    const pb::test::Bytes before = pb::test::readFile(book);

    const Outcome check = cli({"check", book});
    EXPECT_EQ(check.code, 3);
    EXPECT_NE(check.out.find(
                  "slot 3, offset " + std::to_string(big + 2) +
                  ": linkCount is 5000, but a record of a book of 1000 slots lists at most 999"),
              std::string::npos)
        << check.out;

    const Outcome list = cli({"--json", "list", book});
    EXPECT_EQ(list.code, 3) << list.err;
    EXPECT_EQ(list.json()["entries"].size(), 3u);
    EXPECT_NE(list.err.find("slot 3 cannot be read: slot 3"), std::string::npos) << list.err;
    EXPECT_NE(list.err.find("[link-count]"), std::string::npos) << list.err;
    const std::string search = "a search would read it";
    const std::vector<std::pair<std::vector<std::string>, std::string>> readers = {
        {{"info", book}, "slot 3 cannot be read"},
        {{"export", book, "-"}, "slot 3 cannot be read"},
        {{"show", book, "3"}, "[link-count]"},
        {{"show", book, "0"}, "is damaged"},
        {{"find", book, "--number", "555"}, "is damaged"},
        {{"show", book, "Big"}, search},
        {{"find", book, "*"}, search},
        {{"find", book, "--words", "big"}, search},
    };
    for (const auto &[args, message] : readers) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const Outcome o = cli(args);
        EXPECT_EQ(o.code, 3) << o.err;
        EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
    }
    for (const auto &w :
         std::vector<std::vector<std::string>>{{"add", "--force", book, "-n", "Cy", "-N", "1"},
                                               {"rm", "--force", book, "0"},
                                               {"compact", "--force", book}}) {
        SCOPED_TRACE(w[0]);
        const Outcome o = cli(w);
        EXPECT_EQ(o.code, 3) << o.err;
        EXPECT_NE(o.err.find("more links than the book can hold"), std::string::npos) << o.err;
        EXPECT_EQ(pb::test::readFile(book), before);
    }
    EXPECT_EQ(cli({"repair", book}).code, 0);
    EXPECT_EQ(cli({"check", book}).code, 0);
}

INSTANTIATE_TEST_SUITE_P(Families, Damaged, ::testing::Bool(), familyLabel);

}  // namespace
}  // namespace pbcli::test
