// CSV after RFC 4180: a header row, fields separated by commas, quoted when
// they hold a comma, a quote or a line break, CRLF between records. Read
// also with semicolons or tabs between fields, and with the column names
// that address-book programs export.
#include <algorithm>
#include <cctype>

#include "codepage.h"
#include "exchange.h"
#include "status.h"

namespace pbcli {

namespace {

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string csvCell(const std::string &s) {
    const bool needs = s.find_first_of(",\"\r\n") != std::string::npos ||
                       (!s.empty() && (s.front() == ' ' || s.back() == ' '));
    if (!needs) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

struct Row {
    size_t line;
    std::vector<std::string> cells;
};

// Records with the line each begins on; a quoted cell may span lines.
std::vector<Row> parse(const std::string &text, char sep, std::vector<Refusal> &refused) {
    std::vector<Row> rows;
    size_t line = 1, i = 0;
    while (i < text.size()) {
        Row row{line, {}};
        std::string cell;
        bool quotedCell = false, done = false;
        while (!done) {
            if (i >= text.size()) {
                row.cells.push_back(cell);
                break;
            }
            const char c = text[i];
            if (quotedCell) {
                if (c == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        cell += '"';
                        i += 2;
                    } else {
                        quotedCell = false;
                        ++i;
                    }
                } else {
                    if (c == '\n') ++line;
                    cell += c;
                    ++i;
                }
                continue;
            }
            if (c == '"' && cell.empty()) {
                quotedCell = true;
                ++i;
            } else if (c == sep) {
                row.cells.push_back(cell);
                cell.clear();
                ++i;
            } else if (c == '\r' || c == '\n') {
                row.cells.push_back(cell);
                i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
                ++line;
                done = true;
            } else {
                cell += c;
                ++i;
            }
        }
        if (quotedCell) refused.push_back({row.line, "", "a quoted field is not closed before the end of the file"});
        if (!(row.cells.size() == 1 && row.cells[0].empty())) rows.push_back(std::move(row));
    }
    return rows;
}

// The separator the header row uses most outside quotes: comma, semicolon
// or tab, in that order when they tie; a comma when it has none.
char sniffSeparator(const std::string &text) {
    size_t comma = 0, semicolon = 0, tab = 0;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\r' || c == '\n') break;
        comma += c == ',';
        semicolon += c == ';';
        tab += c == '\t';
    }
    if (semicolon > comma && semicolon >= tab) return ';';
    if (tab > comma && tab > semicolon) return '\t';
    return ',';
}

char separatorOf(const std::string &given, const std::string &text) {
    if (given.empty()) return sniffSeparator(text);
    const std::string g = lower(given);
    if (g == "tab" || g == "\\t") return '\t';
    if (g == "comma") return ',';
    if (g == "semicolon") return ';';
    if (given.size() == 1 && given[0] != '"' && given[0] != '\r' && given[0] != '\n') return given[0];
    throw ToolError(kExitRefused, "--delimiter takes one character, \"tab\", \"comma\" or \"semicolon\", not \"" +
                                    given + "\"");
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
    return s.substr(b);
}

// What a column holds. Phone columns: a fax number is taken as the entry's
// number before any other phone.
enum class Kind { Skip, Name, Given, Middle, Family, Fax, Phone, PhoneType, Field, Mark, Groups };

struct Column {
    Column(Kind k = Kind::Skip, size_t f = 0, int p = -1, std::string w = {})
        : kind(k), field(f), pair(p), why(std::move(w)) {}
    Kind kind;
    size_t field;     // Kind::Field
    int pair;         // "Phone N - Type" and "Phone N - Value": N
    std::string why;  // Kind::Skip: why, when there is more to say than "unknown"
};

bool isDigits(const std::string &s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "phone 2 - value" -> 2 and "value"; nothing for other titles.
std::optional<std::pair<int, std::string>> numbered(const std::string &t, const std::string &stem) {
    if (t.compare(0, stem.size() + 1, stem + " ") != 0) return std::nullopt;
    const size_t dash = t.find(" - ", stem.size() + 1);
    if (dash == std::string::npos) return std::nullopt;
    const std::string n = t.substr(stem.size() + 1, dash - stem.size() - 1);
    if (!isDigits(n) || n.size() > 3) return std::nullopt;
    return std::make_pair(std::stoi(n), t.substr(dash + 3));
}

// A field of the phonebook by its label, or a Skip saying that there is none.
Column labelled(const HeaderInfo &h, const std::string &label) {
    if (const auto k = fieldLabelled(h, label)) return {Kind::Field, *k, -1, ""};
    return {Kind::Skip, 0, -1, "this phonebook has no " + label + " field"};
}

// A column by its title: the tool's own names, the field labels, and the
// names common address-book exports use.
Column recognised(const HeaderInfo &h, const std::string &title) {
    const std::string t = lower(trimmed(title));
    for (size_t k = 0; k < h.fieldCount; ++k) {
        if (t == lower(labelName(h, k)) || t == "field " + std::to_string(k)) return {Kind::Field, k, -1, ""};
    }
    if (t == "name" || t == "full name" || t == "fn" || t == "display name") return {Kind::Name};
    if (t == "given name" || t == "first name") return {Kind::Given};
    if (t == "middle name" || t == "additional name") return {Kind::Middle};
    if (t == "family name" || t == "last name" || t == "surname") return {Kind::Family};
    if (t == "mark") return {Kind::Mark};
    if (t == "groups") return {Kind::Groups};
    if (t == "number") return {Kind::Fax};
    if (const auto p = numbered(t, "phone")) {
        if (p->second == "value") return {Kind::Phone, 0, p->first, ""};
        if (p->second == "type") return {Kind::PhoneType, 0, p->first, ""};
    }
    if (t.find("fax") != std::string::npos) return {Kind::Fax};
    if (t == "tel" || t == "telephone" || t == "mobile" || t.find("phone") != std::string::npos) return {Kind::Phone};
    const auto mail = numbered(t, "e-mail");
    if (t == "email" || t == "e-mail" || t == "email address" || t == "e-mail address" ||
        (mail && mail->second == "value") || (t.compare(0, 7, "e-mail ") == 0 && t.size() > 8 &&
                                             t.compare(t.size() - 8, 8, " address") == 0)) {
        return labelled(h, "EMAIL");
    }
    const auto org = numbered(t, "organization");
    if (t == "company" || t == "organization" || t == "organisation" || t == "org" ||
        (org && org->second == "name")) {
        return labelled(h, "COMPANY");
    }
    if (t == "notes" || t == "note") return labelled(h, "BILL");
    return {};
}

// --map COLUMN=FIELD: FIELD a part of an entry, a label or a field number,
// or "skip".
Column mapped(const HeaderInfo &h, const std::string &target) {
    const std::string t = lower(trimmed(target));
    if (t == "name") return {Kind::Name};
    if (t == "given") return {Kind::Given};
    if (t == "middle") return {Kind::Middle};
    if (t == "family") return {Kind::Family};
    if (t == "number" || t == "fax") return {Kind::Fax};
    if (t == "phone") return {Kind::Phone};
    if (t == "mark") return {Kind::Mark};
    if (t == "groups") return {Kind::Groups};
    if (t == "skip") return {Kind::Skip, 0, -1, "--map"};
    if (isDigits(t) && t.size() < 4 && std::stoul(t) < h.fieldCount) return {Kind::Field, std::stoul(t), -1, ""};
    for (size_t k = 0; k < h.fieldCount; ++k) {
        if (t == lower(labelName(h, k))) return {Kind::Field, k, -1, ""};
    }
    std::string labels;
    for (size_t k = 0; k < h.fieldCount; ++k) labels += ", " + labelName(h, k);
    throw ToolError(kExitRefused, "--map: no field \"" + target +
                                    "\"; FIELD is name, given, middle, family, number, phone, mark, groups, "
                                    "skip, a field number or a label" + labels);
}

std::vector<std::string> splitGroups(const std::string &v) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= v.size()) {
        size_t end = v.find(';', start);
        if (end == std::string::npos) end = v.size();
        std::string g = trimmed(v.substr(start, end - start));
        if (!g.empty()) out.push_back(g);
        start = end + 1;
    }
    return out;
}

}  // namespace

ReadResult readCsv(const std::string &text, const HeaderInfo &h, const ImportOptions &opts) {
    ReadResult result;
    if (const auto bad = firstNonUtf8(text)) {
        const size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + *bad, '\n'));
        result.refused.push_back({line, "", "the text is not UTF-8; give its encoding with --encoding "
                                            "(for instance --encoding CP1252 or ISO-8859-1)"});
        return result;
    }
    const auto rows = parse(text, separatorOf(opts.delimiter, text), result.refused);
    if (rows.empty()) return result;
    const std::vector<std::string> &titles = rows.front().cells;

    std::vector<Column> columns;
    for (const std::string &title : titles) columns.push_back(recognised(h, title));
    for (const std::string &m : opts.maps) {
        const size_t eq = m.find('=');
        if (eq == std::string::npos) throw ToolError(kExitRefused, "--map takes COLUMN=FIELD, not \"" + m + "\"");
        const std::string column = lower(trimmed(m.substr(0, eq)));
        const Column to = mapped(h, m.substr(eq + 1));
        bool found = false;
        for (size_t k = 0; k < titles.size(); ++k) {
            if (lower(trimmed(titles[k])) == column) {
                columns[k] = to;
                found = true;
            }
        }
        if (!found) {
            std::string known;
            for (const std::string &t : titles) known += (known.empty() ? "" : ", ") + t;
            throw ToolError(kExitRefused, "--map: the header row has no column \"" + m.substr(0, eq) +
                                            "\" (it has " + known + ")");
        }
    }
    const bool haveName = std::any_of(columns.begin(), columns.end(), [](const Column &c) {
        return c.kind == Kind::Name || c.kind == Kind::Given || c.kind == Kind::Family;
    });
    if (!haveName) {
        result.refused.push_back({rows.front().line, "",
                                  "the header row has no name column (\"name\", or given and family names such as "
                                  "\"First Name\" and \"Last Name\"); --map COLUMN=name names one"});
        return result;
    }
    // "Phone N - Type" columns are used by their "Phone N - Value"; the rest
    // that nothing reads are listed once.
    std::string passed;
    for (size_t k = 0; k < columns.size(); ++k) {
        const Column &c = columns[k];
        if (c.kind == Kind::PhoneType) {
            const bool used = std::any_of(columns.begin(), columns.end(), [&](const Column &v) {
                return v.kind == Kind::Phone && v.pair == c.pair;
            });
            if (used) continue;
        } else if (c.kind != Kind::Skip || c.why == "--map") {
            continue;
        }
        const std::string title = titles[k].empty() ? "column " + std::to_string(k + 1) : "\"" + titles[k] + "\"";
        passed += (passed.empty() ? "" : ", ") + title + (c.why.empty() ? "" : " (" + c.why + ")");
    }
    if (!passed.empty()) result.notes.push_back("columns passed over: " + passed);
    const auto voice = fieldLabelled(h, "VOICE");
    const bool voiceColumn = voice && std::any_of(columns.begin(), columns.end(), [&](const Column &c) {
        return c.kind == Kind::Field && c.field == *voice;
    });

    for (size_t r = 1; r < rows.size(); ++r) {
        const std::vector<std::string> &cells = rows[r].cells;
        Contact c;
        c.line = rows[r].line;
        bool bad = false;
        std::string given, middle, family;
        std::vector<std::string> faxes, phones;
        auto typeOf = [&](int pair) {
            for (size_t k = 0; k < columns.size() && k < cells.size(); ++k) {
                if (columns[k].kind == Kind::PhoneType && columns[k].pair == pair) return lower(cells[k]);
            }
            return std::string();
        };
        for (size_t k = 0; k < cells.size() && k < columns.size(); ++k) {
            const std::string &v = cells[k];
            switch (columns[k].kind) {
                case Kind::Name:
                    if (c.name.empty()) c.name = v;
                    break;
                case Kind::Given: given = v; break;
                case Kind::Middle: middle = v; break;
                case Kind::Family: family = v; break;
                case Kind::Fax:
                    if (!v.empty()) faxes.push_back(v);
                    break;
                case Kind::Phone:
                    if (v.empty()) break;
                    if (columns[k].pair >= 0 && typeOf(columns[k].pair).find("fax") != std::string::npos) {
                        faxes.push_back(v);
                    } else {
                        phones.push_back(v);
                    }
                    break;
                case Kind::Field:
                    if (!v.empty() && c.fields[columns[k].field].empty()) c.fields[columns[k].field] = v;
                    break;
                case Kind::Mark:
                    if (v == "0" || v == "1") {
                        c.mark = v[0] - '0';
                    } else if (!v.empty()) {
                        result.refused.push_back({c.line, c.name, "mark \"" + v + "\" is neither 0 nor 1"});
                        bad = true;
                    }
                    break;
                case Kind::Groups:
                    for (std::string &g : splitGroups(v)) c.groups.push_back(std::move(g));
                    break;
                case Kind::PhoneType:
                case Kind::Skip: break;
            }
        }
        if (c.name.empty()) {
            for (const std::string *part : {&given, &middle, &family}) {
                const std::string p = trimmed(*part);
                if (!p.empty()) c.name += (c.name.empty() ? "" : " ") + p;
            }
        }
        // The number: the first fax number, else the first phone; the first
        // phone not taken goes to a VOICE field that no column fills.
        if (!faxes.empty()) {
            c.number = faxes.front();
        } else if (!phones.empty()) {
            c.number = phones.front();
            phones.erase(phones.begin());
        }
        if (voice && !voiceColumn && !phones.empty()) c.fields[*voice] = phones.front();
        for (auto it = c.fields.begin(); it != c.fields.end();) it = it->second.empty() ? c.fields.erase(it) : ++it;
        if (cells.size() > columns.size()) {
            result.refused.push_back({c.line, c.name, "the row has more fields than the header row"});
            bad = true;
        }
        if (!bad && c.name.empty()) {
            result.refused.push_back({c.line, "", "the row has no name (neither a name nor given and family names)"});
            bad = true;
        }
        if (!bad) result.contacts.push_back(std::move(c));
    }
    return result;
}

std::string writeCsv(const std::vector<Entry> &entries, const HeaderInfo &h, std::vector<Refusal> &refused,
                     std::vector<std::string> &notes) {
    std::string out = "name,number";
    for (size_t k = 0; k < h.fieldCount; ++k) out += "," + csvCell(labelName(h, k));
    out += ",mark,groups\r\n";
    size_t line = 2;
    for (const Entry &e : entries) {
        if (e.isGroup()) {
            if (e.links.empty()) notes.push_back("group \"" + e.name + "\" has no members, so no row names it");
            if (e.name.find(';') != std::string::npos) {
                refused.push_back({line, e.name, "slot " + std::to_string(e.slot) +
                                                     ": a group name with \";\" cannot stand in the groups column"});
            }
            continue;
        }
        if (!e.unconvertible.empty()) {
            refused.push_back({line, e.name, "slot " + std::to_string(e.slot) + ": " + e.unconvertible.front() +
                                                 " has characters without a UTF-8 form"});
            continue;
        }
        std::string row = csvCell(e.name) + "," + csvCell(e.number);
        for (size_t k = 0; k < h.fieldCount; ++k) row += "," + csvCell(k < e.fields.size() ? e.fields[k] : "");
        row += "," + std::to_string(e.mark) + ",";
        std::string groups;
        for (uint16_t g : e.links) {
            const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry &x) { return x.slot == g; });
            if (it == entries.end() || it->name.find(';') != std::string::npos) continue;
            groups += (groups.empty() ? "" : ";") + it->name;
        }
        row += csvCell(groups);
        out += row + "\r\n";
        line += 1 + static_cast<size_t>(std::count(row.begin(), row.end(), '\n'));
    }
    return out;
}

}  // namespace pbcli
