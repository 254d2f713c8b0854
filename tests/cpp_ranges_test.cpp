// The C++ layer from C++20: both searches are std::ranges::input_range, so
// the standard views take them, and the layer's header alone brings no
// <windows.h> macros into a host's file (compiled as C++20; the layer itself
// stays C++17).
#include "phonebk/phonebk.hpp"

#if defined(_WIN32) && (defined(DeleteFile) || defined(GetObject) || defined(ERROR))
#error "phonebk.hpp brought in the macros of <windows.h>"
#endif

#include <gtest/gtest.h>

#include <ranges>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>  // after the layer: its own declarations agree with these
#endif

#include "support/files.h"

namespace pb::test {
namespace {

static_assert(std::ranges::input_range<phonebk::narrow_search>);
static_assert(std::ranges::input_range<phonebk::wide_search>);
static_assert(std::input_iterator<phonebk::wide_search::iterator>);
static_assert(std::ranges::viewable_range<phonebk::wide_search>);

TEST(CppRangesTest, TheViewsFilterAndTakeASearch) {
    TempDir dir;
    const std::string narrow = dir.file("book.pb");
    auto book = phonebk::wide_book::create(std::u16string(narrow.begin(), narrow.end()));
    for (const char16_t *name : {u"Ann Smith", u"Bob Smithers", u"Cy Jones", u"Di Smith"}) {
        auto e = book.individual(name, u"555");
        e.mark = name[0] != u'B';
        book.add(e);
    }
    const auto marked = [](const phonebk::wide_entry &e) { return e.mark == 1; };

    std::vector<std::uint16_t> slots;
    auto walk = book.search(u"*smith*");
    for (const auto &e : walk | std::views::filter(marked) | std::views::take(1)) {
        slots.push_back(e.slot);
    }
    EXPECT_EQ(slots, std::vector<std::uint16_t>{0});

    slots.clear();  // a temporary walk, owned by the view
    for (const auto &e : book.search_words({u"*"}) | std::views::filter(marked)) {
        slots.push_back(e.slot);
    }
    EXPECT_EQ(slots, (std::vector<std::uint16_t>{0, 2, 3}));

    auto names = book.search(u"*") | std::views::transform([](const auto &e) { return e.name; }) |
                 std::views::take(2);
    std::vector<std::u16string> first;
    for (auto &&name : names) first.push_back(name);
    EXPECT_EQ(first, (std::vector<std::u16string>{u"Ann Smith", u"Bob Smithers"}));
}

}  // namespace
}  // namespace pb::test
