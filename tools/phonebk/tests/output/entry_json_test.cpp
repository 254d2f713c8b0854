// Entries written as JSON text must be exactly what the JSON library writes
// for the same value, which the page and every script read.
#include <gtest/gtest.h>

#include <sstream>

#include "output.h"

namespace pbcli {
namespace {

// Compares the JSON text that the output code prints for entries, byte for byte, with what the
// JSON library dumps for a tree built here. Entries are made in memory, so no book is opened.
// treeOf is told the key of each field, while the code under test has to work the keys out from
// the header's labels; that makes the expected keys in cases the statement of the naming rule. One
// test covers single entries and toJson, the other whole lists.
HeaderInfo headerWith(std::vector<std::string> labels) {
    HeaderInfo h;
    // Counted before the move on the next line, after which the size of labels can no longer be
    // relied on.
    h.fieldCount = static_cast<uint16_t>(labels.size());
    h.labels = std::move(labels);
    return h;
}

Entry individual(uint16_t slot, std::string name, std::string number,
                 std::vector<std::string> fields, std::vector<uint16_t> groups = {}) {
    Entry e;
    e.slot = slot;
    e.type = PBE_INDIVIDUAL;
    e.mark = 0;
    e.name = std::move(name);
    e.number = std::move(number);
    e.fields = std::move(fields);
    // links has two meanings: the groups an individual belongs to, or the members of a group.
    e.links = std::move(groups);
    e.recordLength = 120;
    return e;
}

Entry group(uint16_t slot, std::string name, std::vector<uint16_t> members) {
    Entry e;
    e.slot = slot;
    e.type = PBE_GROUP;
    e.name = std::move(name);
    e.links = std::move(members);
    e.recordLength = 80;
    return e;
}

// The same value built as a JSON tree.
Json treeOf(const Entry &e, const std::vector<std::string> &keys) {
    Json j;
    j["slot"] = e.slot;
    // A type that is neither known kind still takes the branch for individuals below, with number,
    // fields and groups.
    j["type"] = e.isGroup() ? "group" : e.type == PBE_INDIVIDUAL ? "individual" : "unknown";
    j["mark"] = e.mark;
    j["name"] = e.name;
    if (!e.isGroup()) {
        j["number"] = e.number;
        // Made an object explicitly, since a default Json is null and an entry without fields must
        // give {}.
        Json fields = Json::object();
        // keys needs at least as many items as the entry has fields. When a key repeats, the later
        // value replaces the earlier, so "first" and "second" both under "field 1" leave only
        // "second".
        for (size_t k = 0; k < e.fields.size(); ++k) fields[keys[k]] = e.fields[k];
        j["fields"] = fields;
        j["groups"] = e.links;
    } else {
        j["members"] = e.links;
    }
    j["recordLength"] = e.recordLength;
    if (!e.unconvertible.empty()) j["unconvertible"] = e.unconvertible;
    return j;
}

std::string dumped(const Json &j) {
    return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

struct Case {
    const char *what;
    Entry entry;
    std::vector<std::string> labels;
    std::vector<std::string> keys;  // the keys its fields must get
};

// A key is the label without its trailing colon and spaces, or "field" and the index when that is
// empty or already used. With "Same", "Same:", "field 1" and "", the second falls back to "field
// 1", which takes that key from the third, so it becomes "field 2", and the last is "field 3". The
// fallback itself is not checked again: two labels "field 1" both keep that key.
std::vector<Case> cases() {
    Entry unknown = individual(7, "Odd", "1", {});
    unknown.type = 9;
    Entry escaped = individual(8, "Name \xE2\x80\x94 Caf\xC3\xA9", "+1", {"a\tb", ""});
    escaped.unconvertible = {"name", "field 1"};
    return {
        {"plain text",
         individual(1, "Ann Smith", "0044 20 7946 0001", {"Acme", "", "x@y.example"}, {3, 4}),
         {"Company", "Bill", "EMAIL:  "},
         {"Company", "Bill", "EMAIL"}},
        {"quotes, backslashes, controls, DEL",
         individual(2, "A \"B\" \\ C", "1\n2\r", {"\x01\x1F\x7F", "\b\f"}),
         {"One", "Two"},
         {"One", "Two"}},
        {"UTF-8 and parts without a UTF-8 form", escaped, {"", ""}, {"field 0", "field 1"}},
        {"bytes that are not UTF-8",
         individual(3, "Bad \xFF\xFE end", "\xC3", {"\x80"}),
         {"L"},
         {"L"}},
        {"labels met twice",
         individual(4, "Dup", "5", {"a", "b", "c", "d"}),
         {"Same", "Same:", "field 1", ""},
         {"Same", "field 1", "field 2", "field 3"}},
        {"a label that is an earlier key",
         individual(5, "Clash", "6", {"first", "second"}),
         {"field 1", "field 1"},
         {"field 1", "field 1"}},
        {"no fields, no groups", individual(6, "", "", {}), {}, {}},
        {"an entry of another type", unknown, {}, {}},
        {"a group", group(9, "Team", {1, 2, 65535}), {"X"}, {}},
        {"an empty group", group(10, "Nobody", {}), {}, {}},
    };
}

TEST(EntryJson, OneEntryIsWhatTheLibraryWrites) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        const HeaderInfo h = headerWith(c.labels);
        const Json tree = treeOf(c.entry, c.keys);
        std::ostringstream out, err;
        printJsonEntry(Context{out, err}, c.entry, h);
        EXPECT_EQ(out.str(), dumped(tree));
        EXPECT_EQ(dumped(toJson(c.entry, h)), dumped(tree));
    }
}

TEST(EntryJson, AListIsWhatTheLibraryWrites) {
    // Entries of one book share its labels.
    const HeaderInfo h = headerWith({"Company", "Company", ""});
    const std::vector<std::string> keys{"Company", "field 1", "field 2"};
    std::vector<Entry> entries{individual(0, "A", "1", {"x", "y", "z"}, {2}), group(2, "G", {0}),
                               individual(5, "B", "2", {"", "", ""})};
    // Tries each length from 0 to 3, so the empty list and the separators between entries are
    // covered.
    for (size_t n = 0; n <= entries.size(); ++n) {
        SCOPED_TRACE(n);
        const std::vector<Entry> some(entries.begin(), entries.begin() + n);
        Json list = Json::array();
        for (const Entry &e : some) list.push_back(treeOf(e, keys));
        std::ostringstream out, err;
        printJsonEntries(Context{out, err}, some, h);
        // The doubled braces make an object with the single key "entries", not an array.
        EXPECT_EQ(out.str(), dumped(Json{{"entries", list}}));
    }
}

}  // namespace
}  // namespace pbcli
