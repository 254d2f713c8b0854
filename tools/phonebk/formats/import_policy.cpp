#include "import_policy.h"

#include "disk_layout.h"
#include "output.h"

namespace pbcli {

namespace {

// The longest start of `text` at a character boundary that takes at most
// `most` units of the phonebook's text (`text` has a form there).
std::string cutTo(const Phonebook &book, const std::string &text, size_t most) {
    std::vector<size_t> ends;  // where each character ends
    for (size_t i = 1; i <= text.size(); ++i) {
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ends.push_back(i);
    }
    size_t lo = 0, hi = ends.size();  // characters: lo fit, hi + 1 do not (hi may be all)
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        const auto units = book.unitsOf(text.substr(0, ends[mid - 1]));
        if (units && *units <= most) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return text.substr(0, lo ? ends[lo - 1] : 0);
}

class Fitter {
public:
    Fitter(const Phonebook &book, const HeaderInfo &h, Contact &c, const ImportRules &rules)
        : book_(book), h_(h), c_(c), rules_(rules), name_(c.name) {}
    Fit run();

private:
    bool chooseNumber();
    void fillFromPhones(size_t chosen);
    bool text(const std::string &part, const std::string &label, std::string &value, size_t most,
              bool dropable);
    std::string cannotHold(const std::string &label, const std::string &value) const;
    // The rule of what cannotHold says: a narrow book's code page (another
    // code page or a wide book would hold the text).
    const char *codePageRule() const { return h_.family == Family::Wide ? "" : "text-code-page"; }
    void refuse(size_t line, const std::string &reason, const char *rule = "") {
        fit_.refusal = Refusal{line, name_, reason, rule};
    }

    const Phonebook &book_;
    const HeaderInfo &h_;
    Contact &c_;
    const ImportRules &rules_;
    const std::string name_;  // as the file has it, for the messages
    Fit fit_;
};

std::string Fitter::cannotHold(const std::string &label, const std::string &value) const {
    if (h_.family == Family::Wide)
        return label + " \"" + value + "\" cannot be written in UTF-16 of this phonebook";
    return label + " \"" + value + "\" cannot be written in the code page of this phonebook (" +
           rules_.codepage + ")";
}

// The first number in the dial rule's order that the book can hold; with
// --strict only the first, as a shorter number would be.
bool Fitter::chooseNumber() {
    std::string why;
    const char *rule = "";
    size_t line = c_.line;
    for (size_t k : dialOrder(c_.phones)) {
        const Phone &p = c_.phones[k];
        const auto units = book_.unitsOf(p.number);
        if (units && *units <= disk::kNumberUnits) {
            c_.number = p.number;
            c_.lines["number"] = p.line;
            fillFromPhones(k);
            return true;
        }
        if (why.empty()) {
            line = p.line;
            why = units ? "number is " + std::to_string(*units) + " characters long; at most " +
                              std::to_string(disk::kNumberUnits) + " fit (a number is never cut)"
                        : cannotHold("number", p.number);
            if (!units) rule = codePageRule();
        }
        if (!rules_.drop) break;
    }
    if (c_.phones.size() > 1 && rules_.drop)
        why = "none of its " + std::to_string(c_.phones.size()) + " numbers fits: " + why;
    refuse(line, why, rule);
    return false;
}

// DTMF gets the extension of the number, VOICE the first other phone that
// fits, each when the contact gives that field no text of its own.
void Fitter::fillFromPhones(size_t chosen) {
    const auto dtmf = fieldLabelled(h_, "DTMF"), voice = fieldLabelled(h_, "VOICE");
    const Phone &p = c_.phones[chosen];
    if (dtmf && !p.extension.empty() && c_.fields[*dtmf].empty()) c_.fields[*dtmf] = p.extension;
    if (voice && c_.fields[*voice].empty()) {
        const auto k = voiceOf(c_.phones, chosen, [&](const Phone &v) {
            const auto units = book_.unitsOf(v.number);
            return units && *units < disk::kFieldUnits;
        });
        if (k) {
            c_.fields[*voice] = c_.phones[*k].number;
            c_.lines["field " + std::to_string(*voice)] = c_.phones[*k].line;
        }
    }
    for (auto it = c_.fields.begin(); it != c_.fields.end();)
        it = it->second.empty() ? c_.fields.erase(it) : ++it;
}

// One text part: kept, cut, dropped (`value` emptied) or the reason to
// refuse the contact (false).
bool Fitter::text(const std::string &part, const std::string &label, std::string &value,
                  size_t most, bool dropable) {
    const size_t line = c_.lineOf(part);
    const auto units = book_.unitsOf(value);
    if (!units) {
        if (!dropable || !rules_.drop)
            return refuse(line, cannotHold(label, value), codePageRule()), false;
        fit_.drops.push_back(
            {line, name_, label + " dropped: " + cannotHold(label, value), codePageRule()});
        value.clear();
        return true;
    }
    if (*units <= most) return true;
    if (!rules_.cut) {
        refuse(line,
               label + " is " + std::to_string(*units) + " characters long; at most " +
                   std::to_string(most) + " fit",
               "text-too-long");
        return false;
    }
    value = cutTo(book_, value, most);
    fit_.cuts.push_back({line, name_,
                         label + " cut from " + std::to_string(*units) + " to " +
                             std::to_string(book_.unitsOf(value).value_or(0)) + " characters"});
    return true;
}

Fit Fitter::run() {
    for (const Refusal &d : c_.dropped) {
        if (!rules_.drop) return refuse(d.line, d.reason, d.rule), fit_;
        fit_.drops.push_back({d.line, name_, d.reason + "; dropped", d.rule});
    }
    if (!c_.group && !chooseNumber()) return fit_;
    for (auto &[k, value] : c_.fields) {
        if (!text("field " + std::to_string(k), labelName(h_, k), value, disk::kFieldUnits - 1,
                  true))
            return fit_;
    }
    for (auto it = c_.fields.begin(); it != c_.fields.end();)
        it = it->second.empty() ? c_.fields.erase(it) : ++it;
    text("name", "name", c_.name, disk::kNameUnits, false);
    return fit_;
}

}  // namespace

Fit fitContact(const Phonebook &book, const HeaderInfo &h, Contact &c, const ImportRules &rules) {
    return Fitter(book, h, c, rules).run();
}

}  // namespace pbcli
