// vCard 4.0 after RFC 6350: one card per entry, FN and TEL, the fields as
// ORG, NOTE, EMAIL and X- properties by their labels, groups as KIND:group
// cards whose MEMBER properties name the members' UIDs. Lines are folded at
// 75 octets and end with CRLF. Written also as 3.0 (RFC 2426), where an
// individual names its groups in CATEGORIES; read in 2.1, 3.0 and 4.0.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "codepage.h"
#include "exchange.h"
#include "status.h"

namespace pbcli {

namespace {

std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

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
                  unsigned(a >> 16) & 0xFFFF, unsigned(a) & 0x0FFF, unsigned(0x8000 | ((b >> 48) & 0x3FFF)),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return buf;
}

}  // namespace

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

std::string writeVcard(const std::vector<Entry> &entries, const HeaderInfo &h, std::vector<Refusal> &refused,
                       std::vector<std::string> &notes, const std::string &version) {
    // 3.0 has no group cards: an individual names its groups in CATEGORIES.
    const bool v3 = version == "3.0";
    auto slotOf = [&](uint16_t s) {
        return std::find_if(entries.begin(), entries.end(), [&](const Entry &x) { return x.slot == s; });
    };
    std::string out;
    size_t line = 1;
    for (const Entry &e : entries) {
        if (v3 && e.isGroup()) {
            if (e.links.empty()) notes.push_back("group \"" + e.name + "\" has no members, so no card names it");
            continue;
        }
        if (!e.unconvertible.empty()) {
            refused.push_back({line, e.name, "slot " + std::to_string(e.slot) + ": " + e.unconvertible.front() +
                                                 " has characters without a UTF-8 form"});
            continue;
        }
        std::string card = "BEGIN:VCARD\r\nVERSION:" + std::string(v3 ? "3.0" : "4.0") + "\r\n";
        if (e.isGroup()) card += "KIND:group\r\n";
        card += folded("UID:" + uidOf(e));
        card += folded("FN:" + escaped(e.name));
        if (v3) card += folded("N:" + escaped(e.name) + ";;;;");
        if (!e.isGroup()) {
            if (!e.number.empty()) card += folded((v3 ? "TEL;TYPE=FAX:" : "TEL;TYPE=fax:") + escaped(e.number));
            for (size_t k = 0; k < e.fields.size(); ++k) {
                if (!e.fields[k].empty()) card += folded(vcardProperty(h, k) + ":" + escaped(e.fields[k]));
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
                if (const auto it = slotOf(m); it != entries.end()) card += folded("MEMBER:" + uidOf(*it));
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
    std::string group, name, value;             // group and name upper-cased
    std::vector<std::string> types;             // TYPE values and 2.1's bare parameters, upper-cased
    std::string charset;                        // CHARSET, as given
    bool quotedPrintable = false, binary = false;
    bool valueUri = false;
};

bool contains(const std::vector<std::string> &list, const std::string &what) {
    return std::find(list.begin(), list.end(), what) != list.end();
}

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
        const std::string key = upper(eq == std::string::npos ? std::string("TYPE") : head[k].substr(0, eq));
        std::string value = eq == std::string::npos ? head[k] : head[k].substr(eq + 1);
        value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
        if (key == "CHARSET") {
            p.charset = value;
            continue;
        }
        for (const std::string &v : splitOutsideQuotes(upper(value), ',')) {
            if (key == "ENCODING" || (key == "TYPE" && (v == "QUOTED-PRINTABLE" || v == "BASE64"))) {
                p.quotedPrintable = p.quotedPrintable || v == "QUOTED-PRINTABLE";
                p.binary = p.binary || v == "BASE64" || v == "B";
            } else if (key == "TYPE") {
                p.types.push_back(v);
            } else if (key == "VALUE") {
                p.valueUri = v == "URI";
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
    return colon != std::string::npos && upper(content.substr(0, colon)).find("QUOTED-PRINTABLE") != std::string::npos;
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
            base64 = head.find("BASE64") != std::string::npos || head.find("ENCODING=B") != std::string::npos;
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

struct Tel {
    std::string number, group;
    bool fax = false;
    size_t line = 0;
};

}  // namespace

ReadResult readVcard(const std::string &text, const HeaderInfo &h, bool declared) {
    ReadResult result;
    std::map<std::string, size_t> fieldOf;
    for (size_t k = 0; k < h.fieldCount; ++k) fieldOf[vcardProperty(h, k)] = k;

    std::optional<Contact> card;
    std::string fromN;
    std::vector<Tel> tels;
    std::map<std::string, std::string> groupLabels;  // item group -> its X-...LABEL text
    std::optional<std::string> problem;             // the first reason to refuse the card
    size_t problemLine = 0;
    for (const auto &[no, content] : logicalLines(text)) {
        auto parsed = property(no, content);
        if (!parsed) {
            result.refused.push_back({no, "", "not a vCard content line (no colon)"});
            continue;
        }
        Property &p = *parsed;
        if (p.name == "BEGIN" && upper(p.value) == "VCARD") {
            if (card) result.refused.push_back({card->line, card->name, "the card has no END:VCARD"});
            card = Contact{};
            card->line = no;
            fromN.clear();
            tels.clear();
            groupLabels.clear();
            problem.reset();
            continue;
        }
        if (!card) {
            result.refused.push_back({no, "", "a content line outside BEGIN:VCARD and END:VCARD"});
            continue;
        }
        if (p.name == "END" && upper(p.value) == "VCARD") {
            if (card->name.empty() && !fromN.empty()) {
                card->name = fromN;
                card->lines["name"] = card->lines["N"];
            }
            // The number: the first fax (by its type, or by its item
            // group's label), else the first number.
            const Tel *chosen = nullptr;
            for (const Tel &t : tels) {
                const auto label = groupLabels.find(t.group);
                const bool fax = t.fax || (!t.group.empty() && label != groupLabels.end() &&
                                           upper(label->second).find("FAX") != std::string::npos);
                if (fax) {
                    chosen = &t;
                    break;
                }
            }
            if (!chosen && !tels.empty()) chosen = &tels.front();
            if (chosen) {
                card->number = chosen->number;
                card->lines["number"] = chosen->line;
            }
            if (problem) {
                result.refused.push_back({problemLine, card->name, *problem});
            } else if (card->name.empty()) {
                result.refused.push_back({card->line, "", "the card has neither FN (formatted name) nor N (name)"});
            } else {
                result.contacts.push_back(std::move(*card));
            }
            card.reset();
            continue;
        }
        const bool label = p.name.size() >= 7 && p.name.rfind("X-", 0) == 0 &&
                           p.name.compare(p.name.size() - 5, 5, "LABEL") == 0 && !p.group.empty();
        static const char *const kRead[] = {"FN", "N", "TEL", "KIND", "UID", "MEMBER", "CATEGORIES", "X-MARK"};
        const bool read = label || fieldOf.count(p.name) ||
                          std::any_of(std::begin(kRead), std::end(kRead), [&](const char *n) { return p.name == n; });
        if (p.binary || !read) continue;  // photos, logos, sounds, keys; what no part of an entry holds

        // The value as UTF-8 text: quoted-printable undone, then its CHARSET
        // followed where the bytes are still the file's own.
        std::string value = p.quotedPrintable ? fromQuotedPrintable(p.value) : p.value;
        const bool ownBytes = p.quotedPrintable || !declared;
        if (ownBytes && !p.charset.empty() && upper(p.charset) != "UTF-8") {
            std::optional<std::string> converted;
            try {
                converted = toUtf8(value, p.charset);
            } catch (const ToolError &) {
                if (!problem) problem = p.name + " names CHARSET " + p.charset + ", which iconv does not know";
            }
            if (converted) {
                value = *converted;
            } else if (!problem) {
                problem = p.name + " is not " + p.charset + " text";
            }
            if (problem && !problemLine) problemLine = no;
        }
        if (!problem && firstNonUtf8(value)) {
            problem = p.name + " is not UTF-8 text; give its CHARSET in the card or the file's --encoding";
            problemLine = no;
        }

        if (p.name == "FN") {
            if (card->name.empty()) {
                card->name = unescaped(value);
                card->lines["name"] = no;
            }
        } else if (p.name == "N") {
            if (fromN.empty()) {
                fromN = nameFromN(value);
                card->lines["N"] = no;
            }
        } else if (p.name == "TEL") {
            std::string number = unescaped(value);
            if (number.rfind("tel:", 0) == 0) number = number.substr(4);
            if (!number.empty()) tels.push_back({number, p.group, contains(p.types, "FAX"), no});
        } else if (label) {
            groupLabels[p.group] = unescaped(value);
        } else if (p.name == "KIND") {
            card->group = upper(value) == "GROUP";
        } else if (p.name == "UID") {
            card->uid = value;
        } else if (p.name == "MEMBER") {
            card->members.emplace_back(value, no);
        } else if (p.name == "CATEGORIES") {
            // Names separated by commas that are not escaped.
            std::string name;
            for (size_t k = 0; k <= value.size(); ++k) {
                if (k == value.size() || value[k] == ',') {
                    if (!unescaped(name).empty()) card->groups.push_back(unescaped(name));
                    name.clear();
                } else {
                    name += value[k];
                    if (value[k] == '\\' && k + 1 < value.size()) name += value[++k];
                }
            }
        } else if (p.name == "X-MARK") {
            if (value == "0" || value == "1") card->mark = value[0] - '0';
        } else if (const auto f = fieldOf.find(p.name); f != fieldOf.end()) {
            if (!card->fields.count(f->second)) {
                card->fields[f->second] = unescaped(value, p.name == "ORG");
                card->lines["field " + std::to_string(f->second)] = no;
            }
        }
    }
    if (card) result.refused.push_back({card->line, card->name, "the card has no END:VCARD"});
    return result;
}

}  // namespace pbcli
