/*
 * Decides what a CSV column holds; the kind stays Skip when nothing matches. titled goes from
 * strict to loose: the phonebook's own labels and field numbers, the table of whole titles,
 * numbered pairs, then single words. The first step that answers wins, so their order matters.
 * mapped resolves a --map target by exact match only, and throws where titled would return a Skip
 * column. Both compare in trimmed lower case.
 */
#include "csv_columns.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "ascii.h"
#include "exchange.h"
#include "output.h"
#include "status.h"

namespace pbcli {

namespace {

// Words of a title: letters and digits; "E-mail" is one word, "email".
std::vector<std::string> wordsOf(const std::string &t) {
    // Starts with one empty word to append to. A separator opens a new word only when the last one
    // has text, and a hyphen is dropped without splitting: "phone 2 - label" gives "phone", "2"
    // and "label".
    std::vector<std::string> words(1);
    for (char c : t) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            words.back() += c;
        } else if (c != '-' && !words.back().empty()) {
            words.emplace_back();
        }
    }
    if (words.back().empty()) words.pop_back();
    return words;
}

bool isDigits(const std::string &s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool has(const std::vector<std::string> &words, const char *w) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

// The titles read whole (lower case). Fields are named by their label.
struct Exact {
    const char *title;
    ColumnKind kind;
    const char *label;  // ColumnKind::Field
};
const Exact kExact[] = {
    {"name", ColumnKind::Name, nullptr},
    {"full name", ColumnKind::Name, nullptr},
    {"fn", ColumnKind::Name, nullptr},
    {"display name", ColumnKind::Name, nullptr},
    {"formatted name", ColumnKind::Name, nullptr},
    {"given name", ColumnKind::Given, nullptr},
    {"first name", ColumnKind::Given, nullptr},
    {"middle name", ColumnKind::Middle, nullptr},
    {"additional name", ColumnKind::Middle, nullptr},
    {"family name", ColumnKind::Family, nullptr},
    {"last name", ColumnKind::Family, nullptr},
    {"surname", ColumnKind::Family, nullptr},
    {"number", ColumnKind::Fax, nullptr},
    {"mark", ColumnKind::Mark, nullptr},
    {"groups", ColumnKind::Groups, nullptr},
    {"company", ColumnKind::Field, "COMPANY"},
    {"company name", ColumnKind::Field, "COMPANY"},
    {"organization", ColumnKind::Field, "COMPANY"},
    {"organisation", ColumnKind::Field, "COMPANY"},
    {"organization name", ColumnKind::Field, "COMPANY"},
    {"org", ColumnKind::Field, "COMPANY"},
    {"notes", ColumnKind::Field, "BILL"},
    {"note", ColumnKind::Field, "BILL"},
};

// The words that make a title a number, an e-mail or a company of its own,
// whatever else it says ("Business Fax", "Mobile Number", "Email Home").
const char *const kFaxWords[] = {"fax", "facsimile"};
const char *const kPhoneWords[] = {"phone", "telephone", "tel", "mobile", "cell", "cellular"};
const char *const kMailWords[] = {"email", "mail"};
// Words that make a title about a number or an e-mail but not one itself
// ("E-mail Display Name", "E-mail Type").
const char *const kAboutWords[] = {"display", "type", "label", "name", "kind"};

// The place a title's words give a number: a mobile word first, then main,
// work, home, other.
Place placeOf(const std::vector<std::string> &words) {
    // The outer loop runs over places, so rank beats position in the title: "company main phone"
    // is Main although "company", a Work word, comes first.
    for (Place want : {Place::Mobile, Place::Main, Place::Work, Place::Home}) {
        for (const std::string &w : words) {
            if (placeNamed(w) == want) return want;
        }
    }
    return Place::Other;
}

Column fieldNumbered(size_t k) {
    Column c;
    c.kind = ColumnKind::Field;
    c.field = k;
    return c;
}

Column fieldColumn(const HeaderInfo &h, const std::string &label) {
    Column c;
    c.company = label == "COMPANY";
    // A phonebook without the label gives a Skip column with the reason in why, not an error.
    if (const auto k = fieldLabelled(h, label)) {
        c.kind = ColumnKind::Field;
        c.field = *k;
    } else {
        c.why = "this phonebook has no " + label + " field";
    }
    return c;
}

// "Phone 2 - Label" / "Phone 2 - Type" / "Phone 2 - Value", and likewise
// for e-mails and organizations: the pair's stem and which half.
std::optional<Column> pairHalf(const HeaderInfo &h, const std::string &t) {
    // The last " - " splits the title, and the stem must be one word and a number: "phone 2 -
    // value" has the stem "phone 2", while "phone - value" is left to the word search in titled.
    const size_t dash = t.rfind(" - ");
    if (dash == std::string::npos) return std::nullopt;
    const std::string stem = t.substr(0, dash), half = trimmed(t.substr(dash + 3));
    const auto words = wordsOf(stem);
    if (words.size() != 2 || !isDigits(words[1])) return std::nullopt;
    Column c;
    c.stem = stem;
    if (half == "label" || half == "type") {
        c.kind = ColumnKind::Label;
        return c;
    }
    if (words[0] == "phone" && half == "value") c.kind = ColumnKind::Value;
    if ((words[0] == "email" || words[0] == "e-mail") && half == "value")
        c = fieldColumn(h, "EMAIL");
    if (words[0] == "organization" && half == "name") c = fieldColumn(h, "COMPANY");
    if (c.kind == ColumnKind::Label) return std::nullopt;  // another half: passed over
    // fieldColumn returns a fresh Column, so the stem is set again here. A half that no test
    // matched goes out as Skip, which stops titled from trying its words.
    c.stem = stem;
    return c;
}

}  // namespace

Column titled(const HeaderInfo &h, const std::string &title) {
    const std::string t = lower(trimmed(title));
    // The phonebook's own labels come first, so a label that equals a title in the table points to
    // that field. Field numbers count from 0.
    for (size_t k = 0; k < h.fieldCount; ++k) {
        if (t == lower(labelName(h, k)) || t == "field " + std::to_string(k))
            return fieldNumbered(k);
    }
    for (const Exact &e : kExact) {
        if (t != e.title) continue;
        if (e.label) return fieldColumn(h, e.label);
        Column c;
        c.kind = e.kind;
        c.pref = e.kind == ColumnKind::Fax;
        return c;
    }
    if (const auto half = pairHalf(h, t)) return *half;
    const auto words = wordsOf(t);
    auto any = [&](const auto &list) {
        return std::any_of(std::begin(list), std::end(list),
                           [&](const char *w) { return has(words, w); });
    };
    Column c;
    c.place = placeOf(words);
    // Must come before the number and mail words, or "e-mail type" would fill the EMAIL field.
    // Titles such as "first name" were already answered by the table.
    if (any(kAboutWords)) return c;
    // Fax is tested before phone, so "telephone fax" is a fax. A pager is also caught before
    // phone, so "pager phone" gets a reason instead of a Phone column.
    if (any(kFaxWords)) {
        c.kind = ColumnKind::Fax;
    } else if (has(words, "pager")) {
        c.why = "a pager takes no fax";
    } else if (any(kPhoneWords)) {
        c.kind = ColumnKind::Phone;
    } else if (any(kMailWords)) {
        return fieldColumn(h, "EMAIL");
    }
    return c;
}

Column mapped(const HeaderInfo &h, const std::string &target) {
    const std::string t = lower(trimmed(target));
    static const std::pair<const char *, ColumnKind> kParts[] = {
        {"name", ColumnKind::Name},     {"given", ColumnKind::Given},
        {"middle", ColumnKind::Middle}, {"family", ColumnKind::Family},
        {"number", ColumnKind::Fax},    {"fax", ColumnKind::Fax},
        {"phone", ColumnKind::Phone},   {"mark", ColumnKind::Mark},
        {"groups", ColumnKind::Groups}};
    // Part names win over labels: a field labelled like one of them can be mapped only by its
    // number.
    for (const auto &[part, kind] : kParts) {
        if (t != part) continue;
        Column c;
        c.kind = kind;
        c.pref = kind == ColumnKind::Fax;
        return c;
    }
    if (t == "skip") {
        Column c;
        c.skipAsked = true;
        return c;
    }
    // isDigits guards std::stoul, which throws on text without digits, and the length limit keeps
    // it from overflowing. A number past the last field falls through to the labels, then to the
    // error.
    if (isDigits(t) && t.size() < 4 && std::stoul(t) < h.fieldCount)
        return fieldNumbered(std::stoul(t));
    for (size_t k = 0; k < h.fieldCount; ++k) {
        if (t == lower(labelName(h, k))) return fieldNumbered(k);
    }
    std::string labels;
    for (size_t k = 0; k < h.fieldCount; ++k) labels += ", " + labelName(h, k);
    throw ToolError(kExitRefused,
                    "--map: no field \"" + target +
                        "\"; FIELD is name, given, middle, family, number, phone, mark, groups, "
                        "skip, a field number or a label" +
                        labels);
}

}  // namespace pbcli
