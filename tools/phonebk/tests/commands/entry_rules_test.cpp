// A refused entry says, in the error the command throws, which part of the
// entry broke which rule, so that a form can show the refusal beside it.
#include <sstream>

#include "cli_support.h"
#include "commands.h"
#include "status.h"

namespace pbcli::test {
namespace {

struct RuleCase {
    const char *what;
    EntryOptions entry;
    Part part;
    const char *rule;
};

EntryOptions individual(std::optional<std::string> name, std::optional<std::string> number,
                        std::vector<std::string> fields = {}) {
    EntryOptions o;
    o.name = std::move(name);
    o.number = std::move(number);
    o.fields = std::move(fields);
    return o;
}

EntryOptions group(std::vector<uint16_t> members, std::optional<int> mark = std::nullopt) {
    EntryOptions o;
    o.group = true;
    o.name = "G";
    o.members = std::move(members);
    o.mark = mark;
    return o;
}

class EntryRules : public PerFamily {};

TEST_P(EntryRules, ARefusalNamesItsPartAndRule) {
    const std::string book = makeTeam(dir, wide());
    const std::vector<RuleCase> cases = {
        {"blank name", individual("  ", "1"), Part::Name, "name-blank"},
        {"no number", individual("Cy", std::nullopt), Part::Number, "number-missing"},
        {"field without =", individual("Cy", "1", {"COMPANY"}), Part::Fields, "field-syntax"},
        {"unknown field", individual("Cy", "1", {"NOPE=x"}), Part::Fields, "field-unknown"},
        {"member twice", group({1, 1}), Part::Members, "member-twice"},
        {"member empty", group({7}), Part::Members, "member-empty"},
        {"member a group", group({2}), Part::Members, "member-group"},
        {"group's mark", group({0}, 1), Part::Mark, "group-mark"},
    };
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream out, err;
        const Context ctx{out, err};
        try {
            cmdAdd(ctx, book, c.entry);
            ADD_FAILURE() << "accepted";
        } catch (const ToolError &e) {
            EXPECT_EQ(e.exitCode(), kExitRefused);
            EXPECT_EQ(e.part(), c.part) << partName(e.part());
            EXPECT_STREQ(e.rule(), c.rule);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, EntryRules, ::testing::Bool(), familyLabel);

}  // namespace
}  // namespace pbcli::test
