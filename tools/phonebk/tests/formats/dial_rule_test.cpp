// The rule that chooses the number an office dials, case by case.
#include <gtest/gtest.h>

#include "dial_rule.h"

namespace pbcli {
namespace {

// Expected values are number strings and not indexes, so the phones of one row need different
// numbers for a mix-up to show.
struct Case {
    const char *what;
    std::vector<Phone> phones;
    std::string number;  // the one chosen first
    std::string voice;   // VOICE, or empty
};

// The third value is what makes this a fax; tel() differs from it in that value alone. Without a
// place the phone counts as Other, as phone 2 does in "no fax: other before mobile".
Phone fax(const char *n, Place p = Place::Other, bool pref = false) {
    return {n, "", true, pref, p, 0};
}
Phone tel(const char *n, Place p = Place::Other, bool pref = false) {
    return {n, "", false, pref, p, 0};
}

TEST(DialRule, TheFaxAnOfficeDials) {
    const Case cases[] = {
        {"a fax before any phone", {tel("1", Place::Work), fax("2", Place::Home)}, "2", "1"},
        {"work fax before home fax", {fax("1", Place::Home), fax("2", Place::Work)}, "2", ""},
        {"another fax before home", {fax("1", Place::Home), fax("2")}, "2", ""},
        {"the preferred fax first", {fax("1", Place::Work), fax("2", Place::Home, true)}, "2", ""},
        {"faxes of one kind in file order",
         {fax("1", Place::Work), fax("2", Place::Work)},
         "1",
         ""},
        {"no fax: work phone",
         {tel("1", Place::Mobile), tel("2", Place::Home), tel("3", Place::Work)},
         "3",
         "1"},
        {"no fax: main before mobile", {tel("1", Place::Mobile), tel("2", Place::Main)}, "2", "1"},
        {"no fax: mobile before home", {tel("1", Place::Home), tel("2", Place::Mobile)}, "2", "1"},
        {"no fax: other before mobile", {tel("1", Place::Mobile), tel("2")}, "2", "1"},
        {"no fax: the preferred phone",
         {tel("1", Place::Work), tel("2", Place::Home, true)},
         "2",
         "1"},
        {"VOICE: first phone, not a fax",
         {fax("1"), fax("2"), tel("3", Place::Home), tel("4", Place::Work)},
         "1",
         "3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto order = dialOrder(c.phones);
        // The order holds indexes into phones, the one to dial first at the front. ASSERT ends the
        // test on a wrong size, before front() could be read from an empty order.
        ASSERT_EQ(order.size(), c.phones.size());
        EXPECT_EQ(c.phones[order.front()].number, c.number);
        // The chosen index is passed in so that VOICE does not repeat it. In the last row index 0
        // is chosen; fax 2 is passed over and home phone 3 taken ahead of work phone 4, because
        // VOICE goes by list order and not by place.
        const auto voice = voiceOf(c.phones, order.front());
        EXPECT_EQ(voice ? c.phones[*voice].number : "", c.voice);
    }
}

TEST(DialRule, ParametersAndExtensionsNeverReachTheNumber) {
    // Each row is a text, then the number and the extension it splits into. A phone-context ends
    // up in neither, and the letters of the last row stay in the number.
    const std::pair<const char *, std::pair<std::string, std::string>> cases[] = {
        {"tel:+1-418-656-9254;ext=102", {"+1-418-656-9254", "102"}},
        {"TEL:+1-418-656-9254;phone-context=example.com", {"+1-418-656-9254", ""}},
        {"+1 555 0101 x12", {"+1 555 0101", "12"}},
        {"555 0101x12", {"555 0101", "12"}},
        {"555 0101 ext. 12", {"555 0101", "12"}},
        {"555 0101 ext 12", {"555 0101", "12"}},
        {"  555 0101  ", {"555 0101", ""}},
        {"1-800-FLOWERS", {"1-800-FLOWERS", ""}},
    };
    for (const auto &[text, want] : cases) {
        SCOPED_TRACE(text);
        const Phone p = phoneFrom(text, false, false, Place::Other, 0);
        EXPECT_EQ(p.number, want.first);
        EXPECT_EQ(p.extension, want.second);
    }
}

}  // namespace
}  // namespace pbcli
