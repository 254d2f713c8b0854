// check on damaged fixtures: one per kind of violation, each found at the
// slot and offset where it shows; and the exit codes 0, 1 and 2.
#include <set>

#include "check.h"
#include "cli_support.h"
#include "damages.h"

namespace pbcli::test {
namespace {

class Check : public PerFamily {};

// Each kind has a name of its own, which --json prints and the damaged
// fixtures name; the header's kinds are the four that make every entry
// unreadable.
TEST(ViolationKinds, EachHasItsOwnNameAndTheHeaderHasFour) {
    std::set<std::string> names, header;
    const int last = static_cast<int>(ViolationKind::Duplicate);
    for (int k = 0; k <= last; ++k) {
        const auto kind = static_cast<ViolationKind>(k);
        EXPECT_TRUE(names.insert(kindName(kind)).second) << kindName(kind);
        if (inHeader(kind)) header.insert(kindName(kind));
    }
    EXPECT_EQ(header,
              (std::set<std::string>{"version", "field-count", "label", "index-truncated"}));
    for (const Damage &d : kDamages) EXPECT_TRUE(names.count(d.kind)) << d.kind;
}

TEST_P(Check, TheSoundBaseChecksSound) {
    Base base(wide());
    base.image.writeTo(dir.file("sound.pb"));
    const Outcome r = cli({"--json", "check", dir.file("sound.pb")});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(r.json()["sound"].get<bool>());
    EXPECT_TRUE(r.json()["violations"].empty());
}

TEST_P(Check, EachViolationAtItsSlotAndOffset) {
    for (const Damage &d : kDamages) {
        SCOPED_TRACE(d.kind);
        Base base(wide());
        const uint32_t offset = d.apply(base);
        const std::string path = dir.file(std::string(d.kind) + ".pb");
        base.image.writeTo(path);
        const Outcome r = cli({"--json", "check", path});
        EXPECT_EQ(r.code, 3) << r.out;
        const Json j = r.json();
        EXPECT_FALSE(j["sound"].get<bool>());
        bool found = false;
        for (const Json &v : j["violations"]) {
            const bool slotMatches = d.slot < 0 ? v["slot"].is_null() : v["slot"] == d.slot;
            found = found || (v["kind"] == d.kind && slotMatches && v["offset"] == offset);
        }
        EXPECT_TRUE(found) << "expected " << d.kind << " at slot " << d.slot << ", offset "
                           << offset << " in\n"
                           << j["violations"].dump(1);
        std::remove(path.c_str());
    }
}

TEST_P(Check, TextOutputNamesSlotAndOffset) {
    Base base(wide());
    base.image.setU16(base.bob, 7);
    base.image.writeTo(dir.file("b.pb"));
    const Outcome r = cli({"check", dir.file("b.pb")});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(
        r.out.find("slot 1, offset " + std::to_string(base.bob) + ": the record's index is 7"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("damaged, 1 violation"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Families, Check, ::testing::Bool(), familyLabel);

}  // namespace
}  // namespace pbcli::test
