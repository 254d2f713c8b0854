// dump of a book with one individual, field by field, and compact: sound, the
// same entries in the same slots, smaller by exactly the dead bytes.
#include "cli_support.h"

namespace pbcli::test {
namespace {

TEST(Dump, OneIndividualRowByRow) {
    TempDir dir;
    const std::string book = dir.file("ann.pb");
    ASSERT_EQ(cli({"create", book}).code, 0);
    ASSERT_EQ(cli({"add", book, "-n", "Ann", "-N", "555", "-f", "0=Acme"}).code, 0);
    // Header 160 (10 bytes and ten labels of 15), index 4000 (1000 slots of 4), record 96: a head
    // of 87, "Acme" with its terminator 5, and four empty fields of one byte each.
    ASSERT_EQ(pb::test::fileSize(book), 4256u);
    const Json rows = cli({"--json", "dump", book}).json()["rows"];
    // Numbers are stored low byte first: 40 10 00 00 is 0x1040, or 4160. Runs of zeros are folded
    // into a count, and the rows follow one another without a gap: 4160 plus the head of 87 gives
    // 4247, where field 0 starts.
    const std::vector<std::tuple<uint32_t, std::string, std::string>> expected = {
        {0, "1A BB", "signature"},
        {2, "01", "versionMajor 1"},
        {3, "0B", "versionMinor 11"},
        {4, "01 00", "entryCount 1"},
        {6, "00 00", "packedWord 0"},
        {8, "05 00", "fieldCount 5"},
        {10, "43 4F 4D 50 41 4E 59 3A 20, then 6 \u00D7 00", "label 0 \"COMPANY: \""},
        {25, "42 49 4C 4C 3A 20, then 9 \u00D7 00", "label 1 \"BILL: \""},
        {40, "44 54 4D 46 3A, then 10 \u00D7 00", "label 2 \"DTMF:\""},
        {55, "56 4F 49 43 45 3A, then 9 \u00D7 00", "label 3 \"VOICE:\""},
        {70, "45 4D 41 49 4C, then 10 \u00D7 00", "label 4 \"EMAIL\""},
        {85, "75 \u00D7 00", "labels 5 to 9"},
        {160, "40 10 00 00", "slot 0: record at offset 4160"},
        {164, "3996 \u00D7 00", "slots 1 to 999: free"},
        {4160, "00 00", "index 0"},
        {4162, "00 00", "linkCount 0"},
        {4164, "60 00", "recordLength 96"},
        {4166, "01", "entryType individual"},
        {4167, "01", "mark 1"},
        {4168, "41 6E 6E, then 29 \u00D7 00", "name (Ann)"},
        {4200, "35 35 35, then 44 \u00D7 00", "number (555)"},
        {4247, "41 63 6D 65 00", "field 0 (Acme)"},
        {4252, "00 00 00 00", "fields 1 to 4, empty"},
    };
    // Must hold before the loop, which indexes the rows by the length of the expected table.
    ASSERT_EQ(rows.size(), expected.size()) << rows.dump(1);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rows[i]["offset"], std::get<0>(expected[i])) << i;
        EXPECT_EQ(rows[i]["bytes"], std::get<1>(expected[i])) << i;
        EXPECT_EQ(rows[i]["meaning"], std::get<2>(expected[i])) << i;
    }
    // The same table for people.
    const Outcome text = cli({"dump", book});
    // The offset is padded to a column of ten characters.
    EXPECT_NE(text.out.find("4168      41 6E 6E, then 29 \u00D7 00"), std::string::npos)
        << text.out;
}

// With two-byte characters the labels take 300 bytes, so the index starts at 310 and the records
// at 4310. A head is 166 bytes: 8, then 64 for the name and 94 for the number. Adding a member
// rewrites both records at the end of the file, which leaves the dead range.
TEST(Dump, WideRecordsLinksAndDeadRanges) {
    TempDir dir;
    const std::string book = dir.file("w.pb");
    ASSERT_EQ(cli({"create", "--wide", book}).code, 0);
    ASSERT_EQ(cli({"add", book, "-n", "Ann", "-N", "555", "-f", "0=Acme"}).code, 0);
    ASSERT_EQ(cli({"add", book, "-g", "-n", "G", "--member", "0"}).code, 0);
    const Json rows = cli({"--json", "dump", book}).json()["rows"];
    auto has = [&](uint32_t offset, const std::string &meaning) {
        for (const Json &r : rows) {
            if (r["offset"] == offset && r["meaning"] == meaning) return true;
        }
        return false;
    };
    // Ann's first record (184 bytes) and the group's first (166) are dead;
    // the new copies follow: Ann at 4660 with its link, the group at 4846.
    EXPECT_TRUE(has(4310, "dead: 350 bytes that no slot reaches")) << rows.dump(1);
    EXPECT_TRUE(has(310, "slot 0: record at offset 4660"));
    // Ann's 184 bytes (head 166, "Acme" 10, four empty fields 8) and one link of 2. Her copy
    // therefore ends at 4660 + 186 = 4846, where the group's begins.
    EXPECT_TRUE(has(4664, "recordLength 186"));
    EXPECT_TRUE(has(4660 + 166, "field 0 (Acme)"));
    EXPECT_TRUE(has(4660 + 184, "link 0: slot 1"));
    EXPECT_TRUE(has(4846 + 6, "entryType group"));
    EXPECT_TRUE(has(4846 + 72, "number, empty"));
    // A group has no fields, so its links start right after the head.
    EXPECT_TRUE(has(4846 + 166, "link 0: slot 0"));
}

class Compact : public PerFamily {};

TEST_P(Compact, SoundSameSlotsSmaller) {
    const std::string book = dir.file("b.pb");
    ASSERT_EQ(cli(createArgs(book)).code, 0);
    for (const char *n : {"Ann", "Bob", "Cy", "Di"})
        ASSERT_EQ(cli({"add", book, "-n", n, "-N", "1"}).code, 0);
    // Joining members, removing Bob and editing Di leave dead bytes behind, so that compact has
    // several kinds to reclaim.
    ASSERT_EQ(cli({"add", book, "-g", "-n", "G", "--member", "0", "--member", "2"}).code, 0);
    ASSERT_EQ(cli({"rm", book, "1"}).code, 0);
    ASSERT_EQ(cli({"edit", book, "3", "-f", "EMAIL=di@longer.example"}).code, 0);
    const Json before = cli({"--json", "list", book}).json();
    const Json info = cli({"--json", "info", book}).json();
    const uint64_t size = pb::test::fileSize(book);
    // Without dead bytes the size checks below would hold even if compact did nothing.
    ASSERT_GT(info["deadBytes"].get<uint64_t>(), 0u);

    const Outcome r = cli({"--json", "compact", book});
    ASSERT_EQ(r.code, 0) << r.err;
    // The count reported by info before, the count compact reports and the shrinkage of the file
    // must be one number.
    EXPECT_EQ(r.json()["reclaimed"], info["deadBytes"]);
    EXPECT_EQ(pb::test::fileSize(book), size - info["deadBytes"].get<uint64_t>());
    EXPECT_EQ(cli({"check", book}).code, 0);
    // Compares the whole listing, so a changed slot, field or link fails here as well as a lost
    // entry.
    EXPECT_EQ(cli({"--json", "list", book}).json(), before);
    EXPECT_EQ(cli({"--json", "info", book}).json()["deadBytes"], 0);
    // Nothing is left beside it.
    size_t files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST_P(Compact, AGroupOfAHundredShrinksByItsDeadCopies) {
    const std::string book = dir.file("hundred.pb");
    ASSERT_EQ(cli(createArgs(book)).code, 0);
    std::vector<std::string> group{"--json", "add", book, "-g", "-n", "Everyone"};
    const uint32_t n = 100;
    for (uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(
            cli({"add", book, "-n", "Member " + std::to_string(i), "-N", std::to_string(1000 + i)})
                .code,
            0);
        group.push_back("--member");
        group.push_back(std::to_string(i));
    }
    // Taken before the group exists, as the base for the exact final size checked below.
    const uint64_t individuals = pb::test::fileSize(book);
    ASSERT_EQ(cli(group).code, 0);
    // The group joins its members one by one: n former copies of itself,
    // n·H + n·(n-1) bytes, and each member's record without the link.
    const uint64_t h = headSize(), memberRecord = h + (wide() ? 2 : 1) * 5;
    // The copy with k links is h + 2k bytes, and k runs from 0 to 99 in the dead ones. Narrow,
    // that makes 8700 + 9900 + 9200 = 27800 bytes.
    const uint64_t predicted = n * h + n * (n - 1) + n * memberRecord;
    const uint64_t grown = pb::test::fileSize(book);
    const Outcome r = cli({"--json", "compact", book});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.json()["reclaimed"], predicted);
    EXPECT_EQ(pb::test::fileSize(book), grown - predicted);
    // What stays is one link of 2 bytes more in each member, and one group record with all its
    // links: narrow, 200 + 287 bytes more than the individuals alone.
    EXPECT_EQ(pb::test::fileSize(book), individuals + 2 * n + (h + 2 * n));
    EXPECT_EQ(cli({"check", book}).code, 0);
    // The members took slots 0 to 99, so the group is in slot 100.
    EXPECT_EQ(cli({"--json", "show", book, "100"}).json()["members"].size(), n);
}

TEST_P(Compact, ADamagedFileIsRefusedUnlessForced) {
    BookImage image(wide());
    image.addIndividual(0, "Ann", "1", 1);
    const uint32_t bob = image.addIndividual(1, "Bob", "2", 1);
    image.append(pb::test::Bytes(50, 0xEE));  // dead bytes
    image.setU16(bob, 9);                     // Bob's record names slot 9
    const std::string book = dir.file("d.pb");
    image.writeTo(book);
    const Outcome refused = cli({"compact", book});
    EXPECT_EQ(refused.code, 3);
    EXPECT_NE(refused.err.find("--force"), std::string::npos);
    // The refusal must leave the file byte for byte as it was.
    EXPECT_EQ(pb::test::readFile(book), image.bytes());
    const Outcome forced = cli({"--json", "compact", "--force", book});
    EXPECT_EQ(forced.code, 0) << forced.err;
    // Only the appended bytes go. Bob's record names the wrong slot, but slot 1 still reaches it,
    // so it is not counted as dead.
    EXPECT_EQ(forced.json()["reclaimed"], 50);
}

TEST(CompactLarge, KeepsTheIndexOfANarrowLargeFile) {
    TempDir dir;
    const std::string book = dir.file("big.pb");
    ASSERT_EQ(cli({"create", "--large", book}).code, 0);
    ASSERT_EQ(cli({"add", book, "-n", "Ann", "-N", "1"}).code, 0);
    ASSERT_EQ(cli({"add", book, "-g", "-n", "G", "--member", "0"}).code, 0);
    ASSERT_EQ(cli({"compact", book}).code, 0);
    // The index of a large book has 2500 slots: 160 + 10000 = 10160. Ann's record is 87 + 5 + 2 =
    // 94 bytes and the group's 87 + 2 = 89. An index cut down to 1000 slots would make the file
    // 6000 bytes shorter.
    EXPECT_EQ(pb::test::fileSize(book), 10160u + 94 + 89);
    EXPECT_EQ(cli({"check", book}).code, 0);
    EXPECT_EQ(cli({"--json", "show", book, "1"}).json()["members"], Json({0}));
}

INSTANTIATE_TEST_SUITE_P(Families, Compact, ::testing::Bool(), familyLabel);

}  // namespace
}  // namespace pbcli::test
