// vCard 4.0 after RFC 6350: one card per entry, FN and TEL, the fields as
// ORG, NOTE, EMAIL and X- properties by their labels, groups as KIND:group
// cards whose MEMBER properties name the members' UIDs. Lines are folded at
// 75 octets and end with CRLF.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "exchange.h"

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
            // Carriage returns are dropped, so a CRLF inside a field is written as a single \n and
            // comes back as a plain line feed.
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
        // Any escaped character other than n or N stands for itself. A backslash at the very end
        // has nothing to escape and is kept.
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            out += (n == 'n' || n == 'N') ? '\n' : n;
        } else if (s[i] == ';' && structured) {
            // "Acme;Sales;" becomes "Acme; Sales; ", and the loop at the end trims it to "Acme;
            // Sales", so empty last components leave no trace.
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
        // `cut` is the first octet of the next line. While it is a continuation byte it moves back
        // to the start of its character. A line of 200 ASCII letters comes out as 75, 74 and 51 of
        // them.
        size_t cut = start + limit;
        while (cut > start && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        out += line.substr(start, cut - start) + "\r\n ";
        start = cut;
        limit = 74;  // the leading blank counts
    }
    return out + line.substr(start) + "\r\n";
}

// The caller gives the starting value, so one key hashed from two starts yields two 64-bit
// results. The product wraps modulo 2^64 by design of the hash.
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
    // The zero bytes keep the parts apart: without them the name "ab" with number "c" and the name
    // "a" with number "bc" would share a key.
    const std::string key = std::string(e.isGroup() ? "g" : "i") + '\0' + e.name + '\0' + e.number;
    const uint64_t a = fnv1a(key, 0xCBF29CE484222325ull), b = fnv1a(key, 0x84222325CBF29CE4ull);
    char buf[64];
    // The 8 before the third group's digits is the version, and 0x8000 with 14 bits of `b` sets
    // the variant, so the fourth group begins with 8, 9, a or b. A change to the key or to this
    // layout gives all entries new UIDs, which no longer match those in cards written before.
    std::snprintf(buf, sizeof buf, "urn:uuid:%08x-%04x-8%03x-%04x-%012llx", unsigned(a >> 32),
                  unsigned(a >> 16) & 0xFFFF, unsigned(a) & 0x0FFF, unsigned(0x8000 | ((b >> 48) & 0x3FFF)),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return buf;
}

}  // namespace

// writeVcard names its properties with this function and readVcard looks them up with it, so a
// card reads back into the same fields as long as the labels and their order agree.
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
        // A label "Home page" becomes X-HOME-PAGE, as characters other than letters and digits
        // turn into hyphens.
        for (char c : label) base += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    }
    // Two fields with one label get distinct properties.
    for (size_t j = 0; j < k; ++j) {
        // The first field with a label keeps the plain name and later ones add their index: with
        // "Email" at 0 and 2 the names are EMAIL and EMAIL-2.
        if (upper(labelName(h, j)) == label) return base + "-" + std::to_string(k);
    }
    return base;
}

std::string writeVcard(const std::vector<Entry> &entries, const HeaderInfo &h, std::vector<Refusal> &refused) {
    std::string out;
    // The line of the output at which the next card begins. A refused entry writes nothing, so it
    // is reported at the line where its card would have stood.
    size_t line = 1;
    for (const Entry &e : entries) {
        if (!e.unconvertible.empty()) {
            refused.push_back({line, e.name, "slot " + std::to_string(e.slot) + ": " + e.unconvertible.front() +
                                                 " has characters without a UTF-8 form"});
            continue;
        }
        std::string card = "BEGIN:VCARD\r\nVERSION:4.0\r\n";
        if (e.isGroup()) card += "KIND:group\r\n";
        card += folded("UID:" + uidOf(e));
        card += folded("FN:" + escaped(e.name));
        if (!e.isGroup()) {
            // The fax type is what readVcard prefers when a card has more than one number.
            if (!e.number.empty()) card += folded("TEL;TYPE=fax:" + escaped(e.number));
            for (size_t k = 0; k < e.fields.size(); ++k) {
                if (!e.fields[k].empty()) card += folded(vcardProperty(h, k) + ":" + escaped(e.fields[k]));
            }
        }
        card += "X-MARK:" + std::to_string(e.mark) + "\r\n";
        if (e.isGroup()) {
            for (uint16_t m : e.links) {
                // Links hold slot numbers, which are looked up among the entries being written. A
                // slot that is not among them gives no MEMBER line.
                const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry &x) { return x.slot == m; });
                if (it != entries.end()) card += folded("MEMBER:" + uidOf(*it));
            }
        }
        card += "END:VCARD\r\n";
        out += card;
        // Counts the line ends of the finished card, so the lines added by folding are included.
        line += static_cast<size_t>(std::count(card.begin(), card.end(), '\n'));
    }
    return out;
}

ReadResult readVcard(const std::string &text, const HeaderInfo &h, bool) {
    ReadResult result;
    // Unfold: a line that begins with a blank or a tab continues the one before.
    std::vector<std::pair<size_t, std::string>> lines;
    size_t lineNo = 0, i = 0;
    // A UTF-8 byte order mark is skipped, as it would otherwise become part of the first BEGIN.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
    while (i < text.size()) {
        size_t end = text.find('\n', i);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(i, end - i);
        // Lines may end in LF or CRLF, whichever the file uses.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        ++lineNo;
        if (!l.empty() && (l[0] == ' ' || l[0] == '\t') && !lines.empty()) {
            // Just one blank is removed, the one that folding put in; further blanks belong to the
            // value. The joined line keeps the number of its first part, which is the one reported
            // in refusals.
            lines.back().second += l.substr(1);
        } else if (!l.empty()) {
            lines.emplace_back(lineNo, l);
        }
        i = end + 1;
    }

    std::map<std::string, size_t> fieldOf;
    for (size_t k = 0; k < h.fieldCount; ++k) fieldOf[vcardProperty(h, k)] = k;

    // Empty between cards, so it also tells whether a content line stands inside one.
    std::optional<Contact> card;
    std::string tel;
    bool telIsFax = false;
    for (const auto &[no, content] : lines) {
        // [group.]NAME[;param...]:value; the colon is the first outside quotes.
        size_t colon = std::string::npos;
        bool inQuotes = false;
        for (size_t k = 0; k < content.size(); ++k) {
            if (content[k] == '"') inQuotes = !inQuotes;
            // In TEL;LABEL="a:b":123 the colon inside the quotes is passed over, and the value is
            // 123.
            if (content[k] == ':' && !inQuotes) {
                colon = k;
                break;
            }
        }
        if (colon == std::string::npos) {
            result.refused.push_back({no, "", "not a vCard content line (no colon)"});
            continue;
        }
        std::string head = content.substr(0, colon);
        const std::string value = content.substr(colon + 1);
        std::vector<std::string> params;
        size_t semi = head.find(';');
        std::string name = upper(head.substr(0, semi));
        if (semi != std::string::npos) {
            std::string rest = head.substr(semi + 1);
            size_t s = 0;
            while (s <= rest.size()) {
                size_t e = rest.find(';', s);
                if (e == std::string::npos) e = rest.size();
                // Parameters are upper-cased whole, so the tests for TYPE= and FAX below ignore
                // case.
                params.push_back(upper(rest.substr(s, e - s)));
                s = e + 1;
            }
        }
        // Drops a group prefix, so "item1.TEL" is read as TEL.
        if (const size_t dot = name.find('.'); dot != std::string::npos) name = name.substr(dot + 1);

        if (name == "BEGIN" && upper(value) == "VCARD") {
            // A BEGIN inside an open card refuses that card at its own first line and starts
            // afresh, so one missing END does not cost the card that follows.
            if (card) result.refused.push_back({card->line, card->name, "the card has no END:VCARD"});
            card = Contact{};
            card->line = no;
            tel.clear();
            telIsFax = false;
            continue;
        }
        if (!card) {
            result.refused.push_back({no, "", "a content line outside BEGIN:VCARD and END:VCARD"});
            continue;
        }
        if (name == "END" && upper(value) == "VCARD") {
            // The number is set only now, because a later TEL line may still replace the one
            // chosen so far.
            card->number = tel;
            if (card->name.empty()) {
                result.refused.push_back({card->line, "", "the card has no FN (formatted name)"});
            } else {
                result.contacts.push_back(std::move(*card));
            }
            card.reset();
            continue;
        }
        if (name == "FN") {
            // The first FN that is not empty wins, and its line is kept with it.
            if (card->name.empty()) {
                card->name = unescaped(value);
                card->lines["name"] = no;
            }
        } else if (name == "TEL") {
            bool fax = false, uri = false;
            for (const std::string &p : params) {
                // A list of types counts too: TYPE=work,fax is a fax.
                fax = fax || (p.rfind("TYPE=", 0) == 0 && p.find("FAX") != std::string::npos);
                uri = uri || p == "VALUE=URI";
            }
            std::string number = unescaped(value);
            if (uri || number.rfind("tel:", 0) == 0) {
                if (number.rfind("tel:", 0) == 0) number = number.substr(4);
            }
            // The first number is kept until a fax number comes, and the first fax then stays.
            // Voice 100, fax 200 and fax 300 give 200.
            if (tel.empty() || (fax && !telIsFax)) {
                tel = number;
                telIsFax = fax;
                card->lines["number"] = no;
            }
        } else if (name == "KIND") {
            card->group = upper(value) == "GROUP";
        } else if (name == "UID") {
            card->uid = value;
        } else if (name == "MEMBER") {
            card->members.emplace_back(value, no);
        } else if (name == "X-MARK") {
            // Other values are passed over and leave the mark as it was.
            if (value == "0" || value == "1") card->mark = value[0] - '0';
        } else if (const auto f = fieldOf.find(name); f != fieldOf.end()) {
            // A repeated property does not overwrite the first. Names that match no field, VERSION
            // among them, are skipped without a refusal.
            if (!card->fields.count(f->second)) {
                card->fields[f->second] = unescaped(value, name == "ORG");
                card->lines["field " + std::to_string(f->second)] = no;
            }
        }
    }
    // Input that ends inside a card leaves it open, and it is refused instead of being taken in
    // part.
    if (card) result.refused.push_back({card->line, card->name, "the card has no END:VCARD"});
    return result;
}

}  // namespace pbcli
