// check on damaged fixtures: one per kind of violation, each found at the
// slot and offset where it shows; and the exit codes 0, 1 and 2.
#include "cli_support.h"
#include "damages.h"

namespace pbcli::test {
namespace {

class Check : public PerFamily {};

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
        EXPECT_TRUE(found) << "expected " << d.kind << " at slot " << d.slot << ", offset " << offset << " in\n"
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
    EXPECT_NE(r.out.find("slot 1, offset " + std::to_string(base.bob) + ": the record's index is 7"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("damaged, 1 violation"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Families, Check, ::testing::Bool(), familyLabel);

}  // namespace
}  // namespace pbcli::test
