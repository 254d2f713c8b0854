// repair on every damaged fixture, on a book cut at every record boundary
// and inside every record, and on randomly corrupted bytes: the result
// checks sound every time, and every entry that the library could read
// before is still there, in its slot.
#include <cstdlib>
#include <map>
#include <random>
#include <tuple>

#include "cli_support.h"
#include "damages.h"

namespace pbcli::test {
namespace {

// What the library's get reads at a slot: type, and name and number as stored.
using Key = std::tuple<int, std::string, std::string>;

// Tries each slot up to the 2500 of a large book, for either family of the library's functions.
// Slots that are empty and slots that cannot be read both give null and are left out, so the map
// holds just what the library can read.
template <class Book, class Entry, class Open, class Get, class Free>
std::map<uint16_t, Key> readWith(Book *pb, Open, Get get, Free release) {
    std::map<uint16_t, Key> out;
    for (uint32_t s = 0; s < 2500; ++s) {
        PB_STATUS st = PB_OK;
        Entry *e = get(pb, nullptr, nullptr, nullptr, static_cast<uint16_t>(s), &st);
        if (e == nullptr) continue;
        // Copies the raw bytes of the characters, one or two each, up to the first zero. A damaged
        // field without a terminator ends at the end of its array.
        const auto text = [](const auto &field) {
            std::string bytes;
            for (auto c : field) {
                if (c == 0) break;
                bytes.append(reinterpret_cast<const char *>(&c), sizeof c);
            }
            return bytes;
        };
        // The number of a group is left out of its key, so a difference there does not count as a
        // lost entry.
        out[static_cast<uint16_t>(s)] =
            Key{e->entryType, text(e->name), e->entryType == PBE_GROUP ? "" : text(e->number)};
        // The key holds copies of the texts, so the entry can be released here.
        release(pb, e, &st);
    }
    return out;
}

// Gives an empty map when the library cannot open the book. The path is widened byte by byte for
// the wide family, so it has to be plain ASCII.
std::map<uint16_t, Key> readable(const std::string &path, bool wide) {
    PB_STATUS st = PB_OK;
    if (wide) {
        const std::u16string p(path.begin(), path.end());
        WPHONEBOOK *pb =
            WPbOpenPhonebook(nullptr, reinterpret_cast<const PB_WCHAR *>(p.c_str()), 1, &st);
        if (pb == nullptr) return {};
        auto out = readWith<WPHONEBOOK, WPBE>(pb, 0, WPbGetEntry, WPbFreePBE);
        closeBook(pb);
        return out;
    }
    PHONEBOOK *pb = PbOpenPhonebook(nullptr, path.c_str(), 1, &st);
    if (pb == nullptr) return {};
    auto out = readWith<PHONEBOOK, PBE>(pb, 0, PbGetEntry, PbFreePBE);
    closeBook(pb);
    return out;
}

class Repair : public PerFamily {
protected:
    // Repairs the book in place and checks the promise.
    void expectRepaired(const std::string &book) {
        // Read through the library and not through the tool, so that the tool is not its own
        // judge. The book is closed again before repair runs on it. If it could not be opened,
        // nothing is compared below, but repair must still succeed and leave a sound book.
        const auto before = readable(book, wide());
        const Outcome r = cli({"--json", "repair", book});
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(r.code, 0) << r.err;
        const Json report = r.json();
        const Outcome check = cli({"check", book});
        EXPECT_EQ(check.code, 0) << check.out;
        const auto after = readable(book, wide());
        // Checks one direction only: repair may bring back entries that the library could not read
        // before.
        for (const auto &[slot, key] : before) {
            const int type = std::get<0>(key);
            if (type != PBE_INDIVIDUAL && type != PBE_GROUP) continue;  // no entry of any kind
            const auto it = after.find(slot);
            // An entry that turns up in another slot counts as lost, because the slot is part of
            // the promise.
            if (it != after.end() && it->second == key) continue;
            // The one loss allowed: a second entry with the name and number of another.
            bool duplicate = false;
            // The loss is accepted only if the report itself gives this reason for this very slot.
            for (const Json &c : report["changes"]) {
                duplicate = duplicate || (c["slot"] == slot &&
                                          c["change"].get<std::string>().find(
                                              "has the name and number") != std::string::npos);
            }
            EXPECT_TRUE(duplicate) << "slot " << slot << " was readable and is gone:\n"
                                   << report.dump(1);
        }
    }

    // Ann, Bob and Cy; Team with Ann and Bob; Solo without members.
    BookImage book() const {
        // Team's links are held on both sides: Ann and Bob list slot 3, and slot 3 lists them. Cy
        // and Solo have no links, so the cuts and random bytes also meet records without any.
        BookImage image(wide());
        image.addIndividual(0, "Ann", "555", 1, {"Acme", "", "", "", "ann@x"}, {3});
        image.addIndividual(1, "Bob", "556", 0, {"", "", "", "", ""}, {3});
        image.addIndividual(2, "Cy", "557", 1);
        image.addGroup(3, "Team", 0, {0, 1});
        image.addGroup(4, "Solo", 1);
        return image;
    }
};

TEST_P(Repair, EveryDamagedFixture) {
    for (const Damage &d : kDamages) {
        SCOPED_TRACE(d.kind);
        Base base(wide());
        d.apply(base);
        const std::string path = dir.file("fixture.pb");
        base.image.writeTo(path);
        expectRepaired(path);
        std::remove(path.c_str());
        // Repair keeps the damaged book under this name. It is removed so that the next round,
        // which uses the same path, starts without it.
        std::remove((path + ".damaged").c_str());
    }
}

TEST_P(Repair, ABookCutAtEveryBoundaryAndInsideEveryRecord) {
    const BookImage whole = book();
    const uint32_t size = static_cast<uint32_t>(whole.bytes().size());
    // Slot 1000 would be the first past the index, so its offset is where the index ends and the
    // records begin.
    const uint32_t indexEnd = whole.slotOffset(1000);
    // Three cuts before any record: inside the index entry of slot 0, one byte into the entry of
    // slot 999, and right after the index.
    std::vector<uint32_t> cuts = {whole.headerSize() + 2, indexEnd - 3, indexEnd};
    for (uint16_t s = 0; s < 5; ++s) {
        const uint32_t at = pb::test::u32At(whole.bytes(), whole.slotOffset(s));
        // The record's length is stored 4 bytes into it.
        const uint32_t end = at + pb::test::u16At(whole.bytes(), at + 4);
        // Cuts inside the record's index number, between its type and its mark, in the middle of
        // the head, right after the head, one byte short of the end, and at the end. For Ann's
        // narrow record, 103 bytes from 4160, these are 4161, 4167, 4203, 4247, 4262 and 4263.
        for (uint32_t cut :
             {at + 1, at + 7, at + whole.headSize() / 2, at + whole.headSize(), end - 1, end}) {
            cuts.push_back(cut);
        }
    }
    for (const uint32_t cut : cuts) {
        // The end of the last record is the end of the book, where a cut would remove nothing.
        if (cut >= size) continue;
        SCOPED_TRACE("cut at " + std::to_string(cut));
        BookImage image = whole;
        image.bytes().resize(cut);
        const std::string path = dir.file("cut.pb");
        image.writeTo(path);
        expectRepaired(path);
        std::remove((path + ".damaged").c_str());
    }
}

TEST_P(Repair, RandomlyCorruptedBytes) {
    const BookImage whole = book();
    // The seed can be set from outside. The trace prints it with the round, so the same build can
    // replay a failure.
    const char *seedText = std::getenv("PHONEBK_REPAIR_SEED");
    const unsigned seed = seedText != nullptr ? static_cast<unsigned>(std::atoi(seedText)) : 14u;
    std::mt19937 random(seed);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        BookImage image = whole;
        // Anything after the version bytes: entryCount, fieldCount, labels,
        // the index and the records.
        std::uniform_int_distribution<uint32_t> where(
            4, static_cast<uint32_t>(image.bytes().size()) - 1);
        // One to six bytes per round.
        const int flips = 1 + round % 6;
        for (int k = 0; k < flips; ++k) {
            // Near the records most of the time: the index is mostly zeros.
            uint32_t at = where(random);
            // A position in the header is raised to the first byte of the index.
            if (k % 2 == 0) at = std::max<uint32_t>(at, image.slotOffset(0));
            // Flips 1 and 4 go to one of the four bytes of an index entry in use, slots 0 to 4, so
            // that record offsets are hit often. In a round of six flips, 0 and 2 fall in the
            // index or the records, and 3 and 5 anywhere after the version.
            if (k % 3 == 1)
                at = image.slotOffset(static_cast<uint16_t>(random() % 5)) + random() % 4;
            image.bytes()[at] = static_cast<uint8_t>(random());
        }
        const std::string path = dir.file("random.pb");
        image.writeTo(path);
        expectRepaired(path);
        std::remove((path + ".damaged").c_str());
        // Stops at the first bad round. HasFailure is asked because a failed ASSERT in the helper
        // does not end this test.
        if (::testing::Test::HasFailure()) break;
    }
}

TEST_P(Repair, LinksThatCannotStandAreDroppedAndMarksFollowTheGroupRule) {
    BookImage image(wide());
    image.addIndividual(0, "Ann", "555", 1, {"", "", "", "", ""}, {2, 9, 0});  // free slot, itself
    image.addIndividual(1, "Bob", "556", 0);  // Team lists Bob, Bob not Team
    image.addGroup(2, "Team", 1, {0, 1, 3});  // 3 is a group
    image.addGroup(3, "Other", 1, {2});
    image.setEntryCount(7);
    const std::string path = dir.file("links.pb");
    image.writeTo(path);
    const pb::test::Bytes original = image.bytes();
    const Outcome r = cli({"repair", path});
    ASSERT_EQ(r.code, 0) << r.err;
    // A link stands only if both sides hold it: Team loses Bob, and Bob is not given the missing
    // link. Of all the links, only the one between Ann and Team is left.
    for (const char *line : {"slot 0: link to slot 9 dropped: slot 9 holds no readable entry",
                             "slot 0: link to slot 0 dropped: a link to itself",
                             "slot 2: link to slot 1 dropped: slot 1 does not list slot 2",
                             "slot 2: link to slot 3 dropped: a group listed as a member",
                             "header: entryCount 7 made 4"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
    }
    EXPECT_EQ(cli({"check", path}).code, 0);
    const Json team = cli({"--json", "show", path, "2"}).json();
    EXPECT_EQ(team["members"], Json({0}));
    EXPECT_EQ(team["mark"], 1);  // Ann's mark alone now
    EXPECT_EQ(cli({"--json", "show", path, "3"}).json()["members"], Json::array());
    // The damaged book is kept beside it, byte for byte.
    EXPECT_EQ(pb::test::readFile(path + ".damaged"), original);
}

TEST_P(Repair, OutputLeavesTheBookAndASoundBookNeedsNothing) {
    Base base(wide());
    // The wrong count is the only damage, so the records themselves need no mending.
    base.image.setEntryCount(9);
    const std::string path = dir.file("b.pb"), out = dir.file("fixed.pb");
    base.image.writeTo(path);
    ASSERT_EQ(cli({"repair", path, "--output", out}).code, 0);
    // With --output the book itself stays as it was, and no damaged copy is put beside it.
    EXPECT_EQ(pb::test::readFile(path), base.image.bytes());
    EXPECT_FALSE(pb::test::fileExists(path + ".damaged"));
    EXPECT_EQ(cli({"check", out}).code, 0);
    // The output exists from the first run, and repair refuses to write over it.
    const Outcome again = cli({"repair", path, "--output", out});
    EXPECT_EQ(again.code, 2);
    EXPECT_NE(again.err.find(out), std::string::npos) << again.err;
    const Outcome sound = cli({"repair", out});
    EXPECT_EQ(sound.code, 0);
    EXPECT_NE(sound.out.find("nothing to repair"), std::string::npos) << sound.out;
}

INSTANTIATE_TEST_SUITE_P(Families, Repair, ::testing::Bool(), familyLabel);

TEST(RepairLarge, AWideVersionLostIsTheOneUnderWhichTheRecordsRead) {
    TempDir dir;
    // Wide and large: slot 1700 exists only with an index of 2500 slots, so Ann can be found at
    // the end only if repair settles on the large layout.
    BookImage image(true, true);
    image.addIndividual(1700, "Ann", "555", 1);
    image.addIndividual(3, "Bob", "556", 1);
    image.setVersion(2, 9);
    const std::string path = dir.file("large.pb");
    image.writeTo(path);
    const Outcome r = cli({"repair", path});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("version 2.9 made 2.2"), std::string::npos) << r.out;
    EXPECT_EQ(cli({"check", path}).code, 0);
    EXPECT_EQ(cli({"--json", "show", path, "1700"}).json()["name"], "Ann");
}

}  // namespace
}  // namespace pbcli::test
