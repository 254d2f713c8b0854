// vCard 4.0 after RFC 6350: one card per entry, FN and TEL, the fields as
// ORG, NOTE, EMAIL and X- properties by their labels, groups as KIND:group
// cards whose MEMBER properties name the members' UIDs. Lines are folded at
// 75 octets and end with CRLF. Written also as 3.0 (RFC 2426), where an
// individual names its groups in CATEGORIES; read in 2.1, 3.0 and 4.0.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "ascii.h"
#include "codepage.h"
#include "exchange.h"
#include "status.h"

namespace pbcli {

namespace {

std::string escaped(const std::string &s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case ',': out += "\\,"; break;
            case ';': out += "\\;"; break;
            case '\n': out += "\\n"; break;
            case '\r': break;
            default: out += c;
        }
    }
    return out;
}

// Text value with its escapes undone; unescaped semicolons (component
// separators of a structured value such as ORG) become "; ".
std::string unescaped(const std::string &s, bool structured = false) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            out += (n == 'n' || n == 'N') ? '\n' : n;
        } else if (s[i] == ';' && structured) {
            out += "; ";
        } else {
            out += s[i];
        }
    }
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "; ") == 0) out.erase(out.size() - 2);
    return out;
}

// Folds a content line after at most 75 octets, never inside a UTF-8 sequence.
std::string folded(const std::string &line) {
    std::string out;
    size_t start = 0, limit = 75;
    while (line.size() - start > limit) {
        size_t cut = start + limit;
        while (cut > start && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        out += line.substr(start, cut - start) + "\r\n ";
        start = cut;
        limit = 74;  // the leading blank counts
    }
    return out + line.substr(start) + "\r\n";
}

uint64_t fnv1a(const std::string &s, uint64_t h) {
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

// A stable UID for an entry, from its type, name and number (which no two
// entries share): a version-8 UUID of two hashes.
std::string uidOf(const Entry &e) {
    const std::string key = std::string(e.isGroup() ? "g" : "i") + '\0' + e.name + '\0' + e.number;
    const uint64_t a = fnv1a(key, 0xCBF29CE484222325ull), b = fnv1a(key, 0x84222325CBF29CE4ull);
    char buf[64];
    std::snprintf(buf, sizeof buf, "urn:uuid:%08x-%04x-8%03x-%04x-%012llx", unsigned(a >> 32),
                  unsigned(a >> 16) & 0xFFFF, unsigned(a) & 0x0FFF,
                  unsigned(0x8000 | ((b >> 48) & 0x3FFF)),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return buf;
}

}  // namespace

std::string entryUid(const Entry &e) { return uidOf(e); }

std::string vcardProperty(const HeaderInfo &h, size_t k) {
    const std::string label = upper(labelName(h, k));
    std::string base;
    if (label == "COMPANY") {
        base = "ORG";
    } else if (label == "BILL") {
        base = "NOTE";
    } else if (label == "EMAIL") {
        base = "EMAIL";
    } else {
        base = "X-";
        for (char c : label) base += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    }
    // Two fields with one label get distinct properties.
    for (size_t j = 0; j < k; ++j) {
        if (upper(labelName(h, j)) == label) return base + "-" + std::to_string(k);
    }
    return base;
}

std::string writeVcard(const std::vector<Entry> &entries, const HeaderInfo &h,
                       std::vector<Refusal> &refused, std::vector<std::string> &notes,
                       VcardVersion version) {
    // 3.0 has no group cards: an individual names its groups in CATEGORIES.
    const bool v3 = version == VcardVersion::V3;
    auto slotOf = [&](uint16_t s) {
        return std::find_if(entries.begin(), entries.end(),
                            [&](const Entry &x) { return x.slot == s; });
    };
    std::string out;
    size_t line = 1;
    for (const Entry &e : entries) {
        if (v3 && e.isGroup()) {
            if (e.links.empty())
                notes.push_back("group \"" + e.name + "\" has no members, so no card names it");
            continue;
        }
        if (!e.unconvertible.empty()) {
            refused.push_back({line, e.name,
                               "slot " + std::to_string(e.slot) + ": " + e.unconvertible.front() +
                                   " has characters without a UTF-8 form"});
            continue;
        }
        std::string card =
            "BEGIN:VCARD\r\nVERSION:" + nameOf(vcardVersionNames(), version) + "\r\n";
        if (e.isGroup()) card += "KIND:group\r\n";
        card += folded("UID:" + uidOf(e));
        card += folded("FN:" + escaped(e.name));
        if (v3) card += folded("N:" + escaped(e.name) + ";;;;");
        if (!e.isGroup()) {
            if (!e.number.empty())
                card += folded((v3 ? "TEL;TYPE=FAX:" : "TEL;TYPE=fax:") + escaped(e.number));
            for (size_t k = 0; k < e.fields.size(); ++k) {
                if (!e.fields[k].empty())
                    card += folded(vcardProperty(h, k) + ":" + escaped(e.fields[k]));
            }
            if (v3) {
                std::string categories;
                for (uint16_t g : e.links) {
                    if (const auto it = slotOf(g); it != entries.end()) {
                        categories += (categories.empty() ? "" : ",") + escaped(it->name);
                    }
                }
                if (!categories.empty()) card += folded("CATEGORIES:" + categories);
            }
        }
        card += "X-MARK:" + std::to_string(e.mark) + "\r\n";
        if (e.isGroup()) {
            for (uint16_t m : e.links) {
                if (const auto it = slotOf(m); it != entries.end())
                    card += folded("MEMBER:" + uidOf(*it));
            }
        }
        card += "END:VCARD\r\n";
        out += card;
        line += static_cast<size_t>(std::count(card.begin(), card.end(), '\n'));
    }
    return out;
}

namespace {

// One content line: [group.]NAME[;param...]:value, with the line it began on.
struct Property {
    size_t line = 0;
    std::string group, name, value;  // group and name upper-cased
    std::vector<std::string> types;  // TYPE values and 2.1's bare parameters, upper-cased
    std::string charset;             // CHARSET, as given
    bool quotedPrintable = false, binary = false;
    bool valueUri = false;
    bool pref = false;  // TYPE=pref, or 4.0's PREF=n
};

// Splits on `sep` outside double quotes.
std::vector<std::string> splitOutsideQuotes(const std::string &s, char sep) {
    std::vector<std::string> parts(1);
    bool quoted = false;
    for (char c : s) {
        if (c == '"') quoted = !quoted;
        if (c == sep && !quoted) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// The colon that ends the name and parameters: the first outside quotes.
size_t colonOf(const std::string &content) {
    bool quoted = false;
    for (size_t k = 0; k < content.size(); ++k) {
        if (content[k] == '"') quoted = !quoted;
        if (content[k] == ':' && !quoted) return k;
    }
    return std::string::npos;
}

std::optional<Property> property(size_t line, const std::string &content) {
    const size_t colon = colonOf(content);
    if (colon == std::string::npos) return std::nullopt;
    Property p;
    p.line = line;
    p.value = content.substr(colon + 1);
    std::vector<std::string> head = splitOutsideQuotes(content.substr(0, colon), ';');
    p.name = upper(head.front());
    if (const size_t dot = p.name.find('.'); dot != std::string::npos) {
        p.group = p.name.substr(0, dot);
        p.name = p.name.substr(dot + 1);
    }
    for (size_t k = 1; k < head.size(); ++k) {
        const size_t eq = head[k].find('=');
        const std::string key =
            upper(eq == std::string::npos ? std::string("TYPE") : head[k].substr(0, eq));
        std::string value = eq == std::string::npos ? head[k] : head[k].substr(eq + 1);
        value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
        if (key == "CHARSET") {
            p.charset = value;
            continue;
        }
        for (const std::string &v : splitOutsideQuotes(upper(value), ',')) {
            if (key == "ENCODING" ||
                (key == "TYPE" && (v == "QUOTED-PRINTABLE" || v == "BASE64"))) {
                p.quotedPrintable = p.quotedPrintable || v == "QUOTED-PRINTABLE";
                p.binary = p.binary || v == "BASE64" || v == "B";
            } else if (key == "TYPE") {
                p.types.push_back(v);
                p.pref = p.pref || v == "PREF";
            } else if (key == "VALUE") {
                p.valueUri = v == "URI";
            } else if (key == "PREF") {
                p.pref = true;
            }
        }
    }
    return p;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Quoted-printable bytes: =XX is the byte XX; an = before nothing (a soft
// line break, already joined) is dropped.
std::string fromQuotedPrintable(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '=' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 2;
        } else if (s[i] == '=' && i + 1 == s.size()) {
            break;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool startsWithQuotedPrintable(const std::string &content) {
    const size_t colon = colonOf(content);
    return colon != std::string::npos &&
           upper(content.substr(0, colon)).find("QUOTED-PRINTABLE") != std::string::npos;
}

// Logical lines with the line each began on: folded lines joined (a line
// that begins with a blank or a tab continues the one before), the soft
// line breaks of quoted-printable values joined, and the lines of a base64
// value that have no colon kept with their property.
std::vector<std::pair<size_t, std::string>> logicalLines(const std::string &text) {
    std::vector<std::pair<size_t, std::string>> lines;
    size_t lineNo = 0, i = 0;
    bool softBreak = false, base64 = false;
    while (i < text.size()) {
        size_t end = text.find('\n', i);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(i, end - i);
        i = end + 1;
        ++lineNo;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (softBreak && !lines.empty()) {
            lines.back().second.pop_back();  // the "=" that broke the line
            lines.back().second += l;
            softBreak = !l.empty() && l.back() == '=';
            continue;
        }
        if (!l.empty() && (l[0] == ' ' || l[0] == '\t') && !lines.empty()) {
            lines.back().second += l.substr(1);
        } else if (base64 && !l.empty() && l.find(':') == std::string::npos) {
            continue;  // 2.1 writers put base64 on lines of their own
        } else if (!l.empty()) {
            lines.emplace_back(lineNo, l);
            const std::string head = upper(l.substr(0, colonOf(l)));
            base64 = head.find("BASE64") != std::string::npos ||
                     head.find("ENCODING=B") != std::string::npos;
        } else {
            base64 = false;  // the blank line that ends a 2.1 base64 value
        }
        if (!lines.empty() && !lines.back().second.empty() && lines.back().second.back() == '=' &&
            startsWithQuotedPrintable(lines.back().second)) {
            softBreak = true;
        }
    }
    return lines;
}

// A structured value's components (N), escapes undone.
std::vector<std::string> components(const std::string &value) {
    std::vector<std::string> out(1);
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            out.back() += value[++i];
        } else if (value[i] == ';') {
            out.emplace_back();
        } else {
            out.back() += value[i] == ',' ? ' ' : value[i];
        }
    }
    return out;
}

// CATEGORIES: names separated by commas that are not escaped.
std::vector<std::string> categories(const std::string &value) {
    std::vector<std::string> out;
    std::string name;
    for (size_t k = 0; k <= value.size(); ++k) {
        if (k == value.size() || value[k] == ',') {
            if (!unescaped(name).empty()) out.push_back(unescaped(name));
            name.clear();
        } else {
            name += value[k];
            if (value[k] == '\\' && k + 1 < value.size()) name += value[++k];
        }
    }
    return out;
}

// A name from N: prefix, given, additional names, family name, suffix.
std::string nameFromN(const std::string &value) {
    const auto c = components(value);
    static const size_t kOrder[] = {3, 1, 2, 0, 4};
    std::string name;
    for (size_t k : kOrder) {
        if (k >= c.size()) continue;
        std::string part = c[k];
        while (!part.empty() && part.back() == ' ') part.pop_back();
        while (!part.empty() && part.front() == ' ') part.erase(part.begin());
        if (!part.empty()) name += (name.empty() ? "" : " ") + part;
    }
    return name;
}

// A TEL before its card ends: its item group may still get a label.
struct Tel {
    Phone phone;
    std::string group;
};

// The place and kind a TEL's types or its item group's label give.
void typesInto(const std::string &upperText, Phone &p) {
    if (upperText.find("FAX") != std::string::npos) p.fax = true;
    if (upperText.find("PREF") != std::string::npos) p.pref = true;
    static const std::pair<const char *, Place> kPlaces[] = {
        {"HOME", Place::Home},     {"CELL", Place::Mobile}, {"MOBILE", Place::Mobile},
        {"IPHONE", Place::Mobile}, {"MAIN", Place::Main},   {"WORK", Place::Work},
        {"BUSINESS", Place::Work}};
    for (const auto &[word, place] : kPlaces) {
        if (upperText.find(word) != std::string::npos) p.place = place;
    }
}

// Reads cards property by property; a card becomes a contact at its END.
class CardReader {
public:
    CardReader(const HeaderInfo &h, bool declared) : declared_(declared) {
        for (size_t k = 0; k < h.fieldCount; ++k) fieldOf_[vcardProperty(h, k)] = k;
    }
    void line(size_t no, const std::string &content);
    ReadResult finish();

private:
    void begin(size_t no);
    void end();
    std::optional<std::string> decoded(const Property &p);
    void take(const Property &p, const std::string &value);
    bool wanted(const Property &p) const;

    std::map<std::string, size_t> fieldOf_;
    bool declared_;
    ReadResult result_;
    std::optional<Contact> card_;
    std::string fromN_, org_;
    std::vector<Tel> tels_;
    std::map<std::string, std::string> groupLabels_;  // item group -> its X-...LABEL text
};

void CardReader::begin(size_t no) {
    if (card_) result_.refused.push_back({card_->line, card_->name, "the card has no END:VCARD"});
    card_ = Contact{};
    card_->line = no;
    fromN_.clear();
    org_.clear();
    tels_.clear();
    groupLabels_.clear();
}

void CardReader::end() {
    Contact &c = *card_;
    if (c.name.empty() && !fromN_.empty()) {
        c.name = fromN_;
        c.lines["name"] = c.lines["N"];
    }
    if (c.name.empty() && !org_.empty()) {  // a company's card
        c.name = org_;
        c.lines["name"] = c.lines["ORG"];
    }
    for (Tel &t : tels_) {
        if (const auto label = groupLabels_.find(t.group);
            !t.group.empty() && label != groupLabels_.end()) {
            typesInto(upper(label->second), t.phone);
        }
        c.phones.push_back(t.phone);
    }
    if (c.name.empty() && !c.dropped.empty()) {  // its name could not be read
        result_.refused.push_back(c.dropped.front());
    } else if (c.name.empty()) {
        result_.refused.push_back(
            {c.line, "", "the card has neither FN (formatted name), N (name) nor ORG"});
    } else {
        result_.contacts.push_back(std::move(c));
    }
    card_.reset();
}

// The value as UTF-8 text: quoted-printable undone, then its CHARSET
// followed where the bytes are still the file's own. Nothing, and the
// property dropped with the reason, when it is not text.
std::optional<std::string> CardReader::decoded(const Property &p) {
    std::string value = p.quotedPrintable ? fromQuotedPrintable(p.value) : p.value;
    std::string problem;
    const char *rule = "";
    const bool ownBytes = p.quotedPrintable || !declared_;
    if (ownBytes && !p.charset.empty() && upper(p.charset) != "UTF-8") {
        try {
            if (auto converted = toUtf8(value, p.charset)) {
                value = *converted;
            } else {
                problem = p.name + " is not " + p.charset + " text";
            }
        } catch (const ToolError &) {
            problem = p.name + " names CHARSET " + p.charset + ", which iconv does not know";
        }
    }
    if (problem.empty() && firstNonUtf8(value)) {
        problem = p.name + " is not UTF-8 text" +
                  (p.charset.empty() ? " and the card names no CHARSET for it" : "");
        rule = "text-encoding";
    }
    if (problem.empty()) return value;
    card_->dropped.push_back({p.line, "", problem, rule});
    return std::nullopt;
}

bool CardReader::wanted(const Property &p) const {
    static const char *const kRead[] = {"FN",  "N",      "ORG",        "TEL",   "KIND",
                                        "UID", "MEMBER", "CATEGORIES", "X-MARK"};
    const bool label = p.name.size() >= 7 && p.name.rfind("X-", 0) == 0 &&
                       p.name.compare(p.name.size() - 5, 5, "LABEL") == 0 && !p.group.empty();
    return !p.binary && (label || fieldOf_.count(p.name) ||
                         std::any_of(std::begin(kRead), std::end(kRead),
                                     [&](const char *n) { return p.name == n; }));
}

void CardReader::line(size_t no, const std::string &content) {
    auto parsed = property(no, content);
    if (!parsed) {
        result_.refused.push_back({no, "", "not a vCard content line (no colon)"});
        return;
    }
    const Property &p = *parsed;
    if (p.name == "BEGIN" && upper(p.value) == "VCARD") return begin(no);
    if (!card_) {
        result_.refused.push_back({no, "", "a content line outside BEGIN:VCARD and END:VCARD"});
        return;
    }
    if (p.name == "END" && upper(p.value) == "VCARD") return end();
    if (!wanted(p)) return;  // photos, logos, sounds, keys; what no part of an entry holds
    if (const auto value = decoded(p)) take(p, *value);
}

void CardReader::take(const Property &p, const std::string &value) {
    Contact &c = *card_;
    const size_t no = p.line;
    if (p.name == "FN") {
        if (c.name.empty()) {
            c.name = unescaped(value);
            c.lines["name"] = no;
        }
    } else if (p.name == "N") {
        if (fromN_.empty()) fromN_ = nameFromN(value);
        c.lines["N"] = no;
    } else if (p.name == "TEL") {
        std::string types;
        for (const std::string &t : p.types) types += t + ",";
        Phone phone = phoneFrom(unescaped(value), false, p.pref, Place::Other, no);
        typesInto(types, phone);
        if (!phone.number.empty()) tels_.push_back({phone, p.group});
    } else if (p.name.rfind("X-", 0) == 0 && p.name.size() >= 7 &&
               p.name.compare(p.name.size() - 5, 5, "LABEL") == 0 && !p.group.empty() &&
               !fieldOf_.count(p.name)) {
        groupLabels_[p.group] = unescaped(value);
    } else if (p.name == "KIND") {
        c.group = upper(value) == "GROUP";
    } else if (p.name == "UID") {
        c.uid = value;
    } else if (p.name == "MEMBER") {
        c.members.emplace_back(value, no);
    } else if (p.name == "CATEGORIES") {
        for (std::string &g : categories(value)) c.groups.push_back(std::move(g));
    } else if (p.name == "X-MARK") {
        if (value == "0" || value == "1") c.mark = value[0] - '0';
    }
    if (p.name == "ORG" && org_.empty()) {
        org_ = components(value).front();
        c.lines["ORG"] = no;
    }
    if (const auto f = fieldOf_.find(p.name); f != fieldOf_.end() && !c.fields.count(f->second)) {
        c.fields[f->second] = unescaped(value, p.name == "ORG");
        c.lines["field " + std::to_string(f->second)] = no;
    }
}

ReadResult CardReader::finish() {
    if (card_) result_.refused.push_back({card_->line, card_->name, "the card has no END:VCARD"});
    return std::move(result_);
}

}  // namespace

ReadResult readVcard(const std::string &text, const HeaderInfo &h, bool declared) {
    CardReader reader(h, declared);
    for (const auto &[no, content] : logicalLines(unixLineEnds(text))) reader.line(no, content);
    return reader.finish();
}

}  // namespace pbcli
