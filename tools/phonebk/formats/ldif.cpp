// LDIF after RFC 2849, as desktop mail clients export address books: one
// record per person (cn, sn, givenName, displayName, o, mail, the phones,
// description), groupOfNames records whose member lines name the dn of each
// member. Values are base64 (attr:: ...) when they are not plain ASCII;
// lines are folded at 76 characters with a leading blank.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "ascii.h"
#include "codepage.h"
#include "exchange.h"
#include "output.h"

namespace pbcli {

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes form a 24-bit group that gives four characters of six bits; bytes lacking at the end
// count as zero and their places become "=". "Hi" is 0x486900, so the indexes 18, 6 and 36 give
// "SGk=".
std::string toBase64(const std::string &bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kBase64[v & 63] : '=';
    }
    return out;
}

// Nothing when `text` is not base64 (blanks inside are passed over).
std::optional<std::string> fromBase64(const std::string &text) {
    std::string out;
    uint32_t v = 0;
    int bits = 0;
    for (char c : text) {
        // Padding is passed over like blanks, since the count of bits alone tells how many whole
        // bytes there are.
        if (c == ' ' || c == '\t' || c == '=') continue;
        const char *at = std::strchr(kBase64, c);
        // strchr also finds the terminator of kBase64, so a zero byte needs its own test.
        if (!at || c == '\0') return std::nullopt;
        v = (v << 6) | static_cast<uint32_t>(at - kBase64);
        bits += 6;
        // At most 4 bits wait from earlier characters, so one more character completes at most one
        // byte. Used bits stay in v and are masked off or shifted out. After "SGk=" two bits
        // remain, which are padding and are left out.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xFF);
        }
    }
    return out;
}

// A dn compared as a dn: case and blanks around its separators do not count.
std::string dnKey(const std::string &dn) {
    std::string out;
    for (size_t i = 0; i < dn.size(); ++i) {
        const char c = dn[i];
        // A blank goes at either end, beside a separator or before another blank, so a run inside
        // a value shrinks to one: "CN=Ann  Lee , O=X" becomes "cn=ann lee,o=x".
        if (c == ' ' &&
            (out.empty() || std::strchr(",=+", out.back()) ||
             (i + 1 < dn.size() && std::strchr(",=+ ", dn[i + 1])) || i + 1 == dn.size())) {
            continue;
        }
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The attribute of field k: the standard one for the known labels, else
// the vCard property's name in lower case (x-dtmf).
std::string ldifAttribute(const HeaderInfo &h, size_t k) {
    // Reader and writer both take the attribute from here, so an exported field finds its way
    // back. A second field with the same label has its index in the property, such as ORG-3,
    // misses the standard names and becomes org-3.
    const std::string p = vcardProperty(h, k);
    if (p == "ORG") return "o";
    if (p == "NOTE") return "description";
    if (p == "EMAIL") return "mail";
    if (p == "X-VOICE") return "telephoneNumber";
    return lower(p);
}

// One attribute line of a record, with its line number.
struct Attribute {
    size_t line;
    std::string name;  // lower case, without options
    std::string value;
    bool base64 = false;
    bool url = false;
};

// Records: attribute lines between blank lines, folded lines joined,
// comments and the version line left out.
std::vector<std::vector<Attribute>> records(const std::string &text,
                                            std::vector<Refusal> &refused) {
    // The last element is the record being filled; it starts empty so that back() is valid from
    // the first line on.
    std::vector<std::vector<Attribute>> out(1);
    size_t no = 0;
    bool comment = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string l = text.substr(at, end - at);
        at = end + 1;
        ++no;
        if (!l.empty() && l[0] == ' ') {
            // The fold's one blank is removed and the rest joined unchanged. Base64 is decoded
            // only later, in RecordReader, because a value may be spread over several lines. The
            // continuation of a comment is dropped with it.
            if (!comment && !out.back().empty()) out.back().back().value += l.substr(1);
            continue;
        }
        comment = !l.empty() && l[0] == '#';
        if (comment) continue;
        if (l.find_first_not_of(" \t") == std::string::npos) {
            // A new record starts only after one with attributes, so several blank lines in a row
            // leave no empty record between.
            if (!out.back().empty()) out.emplace_back();
            continue;
        }
        const size_t colon = l.find(':');
        if (colon == std::string::npos) {
            refused.push_back({no, "", "not an LDIF line (no colon)"});
            continue;
        }
        // The name ends at the first option or at the colon, whichever comes first: "cn;lang-en:
        // Ann" gives cn. A semicolon inside the value lies after the colon and has no effect.
        Attribute a{no, lower(l.substr(0, std::min(colon, l.find(';')))), l.substr(colon + 1)};
        if (!a.value.empty() && (a.value[0] == ':' || a.value[0] == '<')) {
            a.base64 = a.value[0] == ':';
            a.url = a.value[0] == '<';
            a.value.erase(0, 1);
        }
        // With nothing but blanks the search gives npos, which the min turns into the whole
        // length, leaving an empty value.
        a.value.erase(0, std::min(a.value.find_first_not_of(' '), a.value.size()));
        // Only ahead of the very first attribute is this the file's version line; elsewhere it is
        // kept as an ordinary attribute.
        if (a.name == "version" && out.size() == 1 && out.back().empty()) continue;
        out.back().push_back(std::move(a));
    }
    // A file that ends in a blank line, or has no attributes, leaves an empty last element.
    // Without it each record has a front(), which read() relies on.
    if (out.back().empty()) out.pop_back();
    return out;
}

// A record read into a contact.
class RecordReader {
public:
    RecordReader(const HeaderInfo &h) {
        // Lower case again, because records() lowers the names it reads while ldifAttribute can
        // give telephoneNumber.
        for (size_t k = 0; k < h.fieldCount; ++k) fieldOf_[lower(ldifAttribute(h, k))] = k;
    }
    std::optional<Contact> read(const std::vector<Attribute> &record,
                                std::vector<Refusal> &refused);

private:
    void take(const Attribute &a, const std::string &value);
    std::optional<std::string> decoded(const Attribute &a);

    std::map<std::string, size_t> fieldOf_;
    Contact c_;
    std::string cn_, display_, given_, family_, company_;
};

// The order of the tests matters: a URL is not looked into, base64 is decoded before the UTF-8
// check sees the bytes, and a failed decoding ends the chain before the empty value is read. A
// problem costs the contact this attribute only; it is noted in c_.dropped, where fitContact warns
// of it or refuses the contact.
std::optional<std::string> RecordReader::decoded(const Attribute &a) {
    std::optional<std::string> value = a.value;
    std::string problem;
    if (a.url) {
        problem = a.name + " names a URL; its content is not fetched";
    } else if (a.base64 && !(value = fromBase64(a.value))) {
        problem = a.name + " is not base64";
    } else if (firstNonUtf8(*value)) {
        problem = a.name + " is not UTF-8 text";
    }
    if (problem.empty()) return value;
    c_.dropped.push_back({a.line, "", problem});
    return std::nullopt;
}

// The tests are not exclusive: "o" sets both the company name and the field that maps to it. For
// names and fields the first value wins, while phones and members add up.
void RecordReader::take(const Attribute &a, const std::string &v) {
    const std::string &n = a.name;
    auto phone = [&](bool fax, Place place) {
        Phone p = phoneFrom(v, fax, false, place, a.line);
        if (!p.number.empty()) c_.phones.push_back(p);
    };
    // The dn and the member values go through the same dnKey, so a member can be matched to its
    // record by plain comparison.
    if (n == "dn") c_.uid = dnKey(v);
    if (n == "objectclass" && (lower(v) == "groupofnames" || lower(v) == "groupofuniquenames"))
        c_.group = true;
    if (n == "cn" && cn_.empty()) cn_ = v;
    if (n == "displayname" && display_.empty()) display_ = v;
    if (n == "givenname" && given_.empty()) given_ = v;
    if (n == "sn" && family_.empty()) family_ = v;
    if (n == "o" && company_.empty()) company_ = v;
    if (n == "member" || n == "uniquemember") c_.members.emplace_back(dnKey(v), a.line);
    if (n == "facsimiletelephonenumber" || n == "fax") phone(true, Place::Work);
    if (n == "telephonenumber") phone(false, Place::Work);
    if (n == "mobile") phone(false, Place::Mobile);
    if (n == "homephone") phone(false, Place::Home);
    if (n == "x-mark" && (v == "0" || v == "1")) c_.mark = v[0] - '0';
    // telephoneNumber is kept out of the fields, as it was already taken as a phone; fitContact
    // may later fill VOICE from the phones.
    if (const auto f = fieldOf_.find(n);
        f != fieldOf_.end() && n != "telephonenumber" && !c_.fields.count(f->second)) {
        c_.fields[f->second] = v;
        c_.lines["field " + std::to_string(f->second)] = a.line;
    }
}

std::optional<Contact> RecordReader::read(const std::vector<Attribute> &record,
                                          std::vector<Refusal> &refused) {
    // One reader serves all records, and the last contact was moved out, so everything gathered
    // before must be reset here.
    c_ = Contact{};
    cn_.clear(), display_.clear(), given_.clear(), family_.clear(), company_.clear();
    c_.line = record.front().line;
    if (record.front().name != "dn") {
        refused.push_back({c_.line, "", "an LDIF record begins with its dn"});
        return std::nullopt;
    }
    for (const Attribute &a : record) {
        if (const auto v = decoded(a)) take(a, *v);
    }
    // The name comes from cn, then displayName, then givenName and sn, then o. "Ann" and "Lee"
    // give "Ann Lee"; either alone gets no extra blank.
    c_.name = !cn_.empty() ? cn_ : display_;
    if (c_.name.empty())
        c_.name = given_ + (given_.empty() || family_.empty() ? "" : " ") + family_;
    if (c_.name.empty()) c_.name = company_;
    if (c_.name.empty()) {
        refused.push_back(
            {c_.line, "", "the record has no name (cn, displayName, givenName, sn or o)"});
        return std::nullopt;
    }
    return std::move(c_);
}

}  // namespace

// Line ends are made uniform first because records() splits at LF only. It also runs to its end
// before any record is read, so refused lines are listed ahead of refused records.
ReadResult readLdif(const std::string &text, const HeaderInfo &h) {
    ReadResult result;
    RecordReader reader(h);
    for (const auto &record : records(unixLineEnds(text), result.refused)) {
        if (auto c = reader.read(record, result.refused)) result.contacts.push_back(std::move(*c));
    }
    return result;
}

namespace {

// attr: value, or attr:: base64 when the value is not a safe string; folded.
std::string attributeLine(const std::string &name, const std::string &value) {
    // A leading blank would be lost on reading, and a leading ":" or "<" taken for the base64 or
    // URL mark, so such values go out as base64, as do those with line breaks or a blank at the
    // end.
    const bool safe = std::all_of(value.begin(), value.end(),
                                  [](char c) { return c > 0 && c != '\n' && c != '\r'; }) &&
                      (value.empty() || (value[0] != ' ' && value[0] != ':' && value[0] != '<' &&
                                         value.back() != ' '));
    const std::string line = safe ? name + ": " + value : name + ":: " + toBase64(value);
    std::string out = line.substr(0, 76);
    // Later pieces take 75 characters, as the leading blank is the 76th: a line of 200 becomes
    // pieces of 76, 75 and 49.
    for (size_t at = 76; at < line.size(); at += 75) out += "\n " + line.substr(at, 75);
    return out + "\n";
}

std::string dnOf(const Entry &e) { return "uid=" + entryUid(e).substr(9); }  // without "urn:uuid:"

std::string record(const Entry &e, const std::vector<Entry> &entries, const HeaderInfo &h) {
    std::string r = attributeLine("dn", dnOf(e)) + "objectClass: top\n";
    r += e.isGroup() ? "objectClass: groupOfNames\n"
                     : "objectClass: person\nobjectClass: organizationalPerson\nobjectClass: "
                       "inetOrgPerson\n";
    r += attributeLine("cn", e.name);
    if (!e.isGroup()) {
        // The person class requires sn, and an entry has just one name, so it is written twice; on
        // reading, cn comes first and sn is not added to it.
        r += attributeLine("sn", e.name);
        r += attributeLine("facsimileTelephoneNumber", e.number);
        for (size_t k = 0; k < e.fields.size(); ++k) {
            if (!e.fields[k].empty()) r += attributeLine(ldifAttribute(h, k), e.fields[k]);
        }
    }
    // Links hold slot numbers, which mean nothing outside the book, so each is turned into the dn
    // of the entry in that slot. A link to a slot not among the entries gives no member line.
    for (uint16_t link : e.isGroup() ? e.links : std::vector<uint16_t>()) {
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&](const Entry &x) { return x.slot == link; });
        if (it != entries.end()) r += attributeLine("member", dnOf(*it));
    }
    return r + "x-mark: " + std::to_string(e.mark) + "\n\n";
}

}  // namespace

std::string writeLdif(const std::vector<Entry> &entries, const HeaderInfo &h,
                      std::vector<Refusal> &refused, std::vector<std::string> &) {
    std::string out = "version: 1\n\n";
    size_t line = 3;
    for (const Entry &e : entries) {
        if (!e.unconvertible.empty()) {
            refused.push_back({line, e.name,
                               "slot " + std::to_string(e.slot) + ": " + e.unconvertible.front() +
                                   " has characters without a UTF-8 form"});
            continue;
        }
        const std::string r = record(e, entries, h);
        out += r;
        // Folded pieces count as lines of their own, so the line breaks of the finished record are
        // counted rather than its attributes.
        line += static_cast<size_t>(std::count(r.begin(), r.end(), '\n'));
    }
    return out;
}

}  // namespace pbcli
