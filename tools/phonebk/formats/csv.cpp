// CSV after RFC 4180: a header row, fields separated by commas, quoted when
// they hold a comma, a quote or a line break, CRLF between records. Read
// also with semicolons or tabs between fields, and with the column names
// that address-book programs export.
#include <algorithm>
#include <cctype>

#include "ascii.h"
#include "codepage.h"
#include "csv_columns.h"
#include "exchange.h"
#include "status.h"

namespace pbcli {

namespace {

// Reads CSV with varying separators and titles into contacts, and writes entries as CSV. For
// reading, readCsv checks the text for UTF-8, settles the separator, has parse cut the rows, gives
// each header title a column kind and lets the --map options overrule these; a new RowReader then
// builds the contact for each later row. A wrong option throws and ends the run, whereas faults in
// the data become refusals with a line number. writeCsv makes one row per individual and puts
// group names in the last column, joined by semicolons.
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

// CR, CR LF or CR CR LF (as some phones write) at `i`: one line end.
size_t lineEndLength(const std::string &text, size_t i) {
    // CR CR LF has to be matched as a whole: taken as a lone CR it would leave CR LF behind as a
    // blank row, and each line number after it would be one too high.
    if (text[i] == '\n') return 1;
    if (text.compare(i, 3, "\r\r\n") == 0) return 3;
    return text.compare(i, 2, "\r\n") == 0 ? 2 : 1;
}

// Records with the line each begins on; a quoted cell may span lines.
std::vector<Row> parse(const std::string &text, char sep, std::vector<Refusal> &refused) {
    std::vector<Row> rows;
    size_t line = 1, i = 0;
    // Each pass reads one row. The inner loop ends at a line break outside quotes or at the end of
    // the text, where the last cell is still stored although no break follows it.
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
                    // Only LF is counted inside quotes, so CR LF in a cell moves the line on by
                    // one, not two.
                    if (c == '\n') ++line;
                    cell += c;
                    ++i;
                }
                continue;
            }
            // Quotes count as syntax only at the start of a cell; 12" typed in a bare cell keeps
            // its quote.
            if (c == '"' && cell.empty()) {
                quotedCell = true;
                ++i;
            } else if (c == sep) {
                row.cells.push_back(cell);
                cell.clear();
                ++i;
            } else if (c == '\r' || c == '\n') {
                row.cells.push_back(cell);
                i += lineEndLength(text, i);
                ++line;
                done = true;
            } else {
                cell += c;
                ++i;
            }
        }
        if (quotedCell)
            refused.push_back(
                {row.line, "", "a quoted field is not closed before the end of the file"});
        // Drops blank lines, whose only cell is empty. A row of bare separators has several cells
        // and is kept.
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
        // A doubled quote flips the state twice and so changes nothing; separators and line breaks
        // in a quoted title are passed over.
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\r' || c == '\n') break;
        comma += c == ',';
        semicolon += c == ';';
        tab += c == '\t';
    }
    // For the header Name;Phone;"Home, work" the counts are 2 semicolons and 0 commas, since the
    // comma stands in quotes, and the semicolon is chosen.
    if (semicolon > comma && semicolon >= tab) return ';';
    if (tab > comma && tab > semicolon) return '\t';
    return ',';
}

char separatorOf(const std::string &given, const std::string &text) {
    if (given.empty()) return sniffSeparator(text);
    // The names are matched without regard to case, but a single character is returned just as it
    // was given.
    const std::string g = lower(given);
    // The second form is a backslash and the letter t as typed on a command line, not a tab
    // character.
    if (g == "tab" || g == "\\t") return '\t';
    if (g == "comma") return ',';
    if (g == "semicolon") return ';';
    // A quote, CR or LF cannot separate fields, because parse needs them to mark quoted cells and
    // row ends.
    if (given.size() == 1 && given[0] != '"' && given[0] != '\r' && given[0] != '\n')
        return given[0];
    throw ToolError(kExitRefused,
                    "--delimiter takes one character, \"tab\", \"comma\" or \"semicolon\", not \"" +
                        given + "\"");
}

// Cuts at semicolons, trims each piece and drops empty ones: "Family; ;Work" gives "Family" and
// "Work".
std::vector<std::string> splitGroups(const std::string &v) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= v.size()) {
        size_t end = v.find(';', start);
        if (end == std::string::npos) end = v.size();
        std::string g = trimmed(v.substr(start, end - start));
        if (!g.empty()) out.push_back(g);
        // With no semicolon left, end is the size of the text, so this steps past it and ends the
        // loop.
        start = end + 1;
    }
    return out;
}

// Web mail puts several numbers in one cell, " ::: " between them.
std::vector<std::string> cellValues(const std::string &v) {
    std::vector<std::string> out;
    for (size_t start = 0; start <= v.size();) {
        // For "12 ::: 34" the mark is found at 3, which gives "12"; the search goes on at 6 and
        // gives "34". Empty pieces are dropped, so an empty cell has no values.
        size_t end = v.find(":::", start);
        if (end == std::string::npos) end = v.size();
        const std::string one = trimmed(v.substr(start, end - start));
        if (!one.empty()) out.push_back(one);
        start = end + 3;
    }
    return out;
}

// --map overrides what the titles say. Throws for a column the header row
// does not have.
void applyMaps(const HeaderInfo &h, const std::vector<std::string> &titles,
               const std::vector<std::string> &maps, std::vector<Column> &columns) {
    for (const std::string &m : maps) {
        // Split at the first equals sign; any later one belongs to the field part.
        const size_t eq = m.find('=');
        if (eq == std::string::npos)
            throw ToolError(kExitRefused, "--map takes COLUMN=FIELD, not \"" + m + "\"");
        const std::string column = lower(trimmed(m.substr(0, eq)));
        const Column to = mapped(h, m.substr(eq + 1));
        bool found = false;
        // Does not stop at the first match, so columns that share a title are all mapped. The
        // vectors titles and columns must be of equal length, and a later --map for the same
        // column replaces an earlier one.
        for (size_t k = 0; k < titles.size(); ++k) {
            if (lower(trimmed(titles[k])) == column) {
                columns[k] = to;
                found = true;
            }
        }
        if (!found) {
            // Lists the titles as they stand in the file, so that the user can correct the option
            // from the message.
            std::string known;
            for (const std::string &t : titles) known += (known.empty() ? "" : ", ") + t;
            throw ToolError(kExitRefused, "--map: the header row has no column \"" +
                                              m.substr(0, eq) + "\" (it has " + known + ")");
        }
    }
}

// The columns nothing reads, for the note: a label column is read when the
// value of its pair is.
std::string passedOver(const std::vector<std::string> &titles, const std::vector<Column> &columns) {
    std::string passed;
    for (size_t k = 0; k < columns.size(); ++k) {
        const Column &c = columns[k];
        if (c.kind == ColumnKind::Label) {
            // A label belongs to the value column with the same stem. It counts as read only if
            // such a column exists that is neither skipped nor a label itself.
            const bool used = std::any_of(columns.begin(), columns.end(), [&](const Column &v) {
                return v.kind != ColumnKind::Label && v.kind != ColumnKind::Skip &&
                       v.stem == c.stem;
            });
            // Of the other kinds, only columns skipped without being asked for are named in the
            // note.
            if (used) continue;
        } else if (c.kind != ColumnKind::Skip || c.skipAsked) {
            continue;
        }
        // A column without a title is named by its position, counted from 1.
        const std::string title =
            titles[k].empty() ? "column " + std::to_string(k + 1) : "\"" + titles[k] + "\"";
        passed += (passed.empty() ? "" : ", ") + title + (c.why.empty() ? "" : " (" + c.why + ")");
    }
    return passed;
}

// A header row that names nothing to call a contact by: said so, and an
// LDIF or vCard file given as CSV named as what it is.
Refusal noNameColumn(size_t line, const std::string &text) {
    // Looks at the content only after no name column was found, so a CSV file with usable titles
    // never gets here.
    const std::optional<Format> shown = formatShown(text);
    if (shown == Format::Vcard)
        return {line, "", "this is a vCard file (it begins with BEGIN:VCARD), not CSV",
                "csv-is-vcard"};
    if (shown == Format::Ldif)
        return {line, "", "this is an LDIF file (its records begin with dn:), not CSV",
                "csv-is-ldif"};
    return {line, "",
            "the header row has no name column (\"name\", given and family names such as \"First "
            "Name\" and "
            "\"Last Name\", or a company)",
            "csv-no-name"};
}

// One row read into a contact by its columns.
class RowReader {
public:
    // Keeps references to the columns and cells, which must outlive the reader; readCsv uses it
    // within a single expression.
    RowReader(const std::vector<Column> &columns, const std::vector<std::string> &cells,
              size_t line)
        : columns_(columns), cells_(cells) {
        c_.line = line;
    }
    // To be called once per reader, since it moves the finished contact out. It sets bad when the
    // row must not be imported and otherwise leaves it as it was.
    Contact read(std::vector<Refusal> &refused, bool &bad);

private:
    void cell(const Column &col, const std::string &v, std::vector<Refusal> &refused, bool &bad);
    std::string labelOf(const std::string &stem) const;
    void phone(const std::string &v, bool fax, bool pref, Place place);

    const std::vector<Column> &columns_;
    const std::vector<std::string> &cells_;
    Contact c_;
    // Held back until all cells are read, because the columns may come in any order and a full
    // name goes before them.
    std::string given_, middle_, family_, company_;
};

// Finds the text of the label column paired with a value column in this row, in lower case; empty
// when there is none or the row ends before it.
std::string RowReader::labelOf(const std::string &stem) const {
    for (size_t k = 0; k < columns_.size() && k < cells_.size(); ++k) {
        if (columns_[k].kind == ColumnKind::Label && columns_[k].stem == stem)
            return lower(trimmed(cells_[k]));
    }
    return "";
}

// One cell may hold several numbers; each becomes a phone of its own with the same fax, preference
// and place settings.
void RowReader::phone(const std::string &v, bool fax, bool pref, Place place) {
    for (const std::string &one : cellValues(v))
        c_.phones.push_back(phoneFrom(one, fax, pref, place, c_.line));
}

void RowReader::cell(const Column &col, const std::string &v, std::vector<Refusal> &refused,
                     bool &bad) {
    switch (col.kind) {
        case ColumnKind::Name:
            // With several name columns, the first one that is not empty in this row is kept.
            if (c_.name.empty()) c_.name = v;
            break;
        case ColumnKind::Given: given_ = v; break;
        case ColumnKind::Middle: middle_ = v; break;
        case ColumnKind::Family: family_ = v; break;
        case ColumnKind::Fax: phone(v, true, col.pref, col.place); break;
        case ColumnKind::Phone: phone(v, false, false, col.place); break;
        case ColumnKind::Value: {
            // "Work Fax", "Mobile", "* Home" (the star marks the first choice).
            const std::string label = labelOf(col.stem);
            const bool fax = label.find("fax") != std::string::npos;
            // Starts with one empty word; each space opens a new one, so "* work fax" becomes "*",
            // "work" and "fax".
            std::vector<std::string> words(1);
            for (char ch : label) ch == ' ' ? void(words.emplace_back()) : void(words.back() += ch);
            Place place = Place::Other;
            // A word that names no place leaves the value as it was; if several do, the last one
            // counts.
            for (const std::string &w : words) place = placeNamed(w).value_or(place);
            phone(v, fax, !label.empty() && label[0] == '*', place);
            break;
        }
        case ColumnKind::Field:
            // When several columns lead to one field, the first text found stays.
            if (!v.empty() && c_.fields[col.field].empty()) c_.fields[col.field] = v;
            break;
        case ColumnKind::Mark:
            // An empty cell leaves the mark unset. Anything else but 0 or 1 refuses the row,
            // though its other cells are still read; the refusal carries the name only if its
            // column came earlier.
            if (v == "0" || v == "1") {
                c_.mark = v[0] - '0';
            } else if (!v.empty()) {
                refused.push_back({c_.line, c_.name, "mark \"" + v + "\" is neither 0 nor 1"});
                bad = true;
            }
            break;
        case ColumnKind::Groups:
            for (std::string &g : splitGroups(v)) c_.groups.push_back(std::move(g));
            break;
        case ColumnKind::Label:
        case ColumnKind::Skip: break;
    }
    // Done apart from the switch, because the company flag is independent of the kind: the cell
    // can fill a field and also serve as a fallback name.
    if (col.company && company_.empty()) company_ = trimmed(v);
}

Contact RowReader::read(std::vector<Refusal> &refused, bool &bad) {
    // Bounded by both lengths: a short row leaves its last columns unset, and cells beyond the
    // header are left for readCsv to refuse.
    for (size_t k = 0; k < cells_.size() && k < columns_.size(); ++k)
        cell(columns_[k], cells_[k], refused, bad);
    if (c_.name.empty()) {
        // Joined in this fixed order whatever the order of the columns; given "Ann", no middle
        // name and family "Lee" make "Ann Lee".
        for (const std::string *part : {&given_, &middle_, &family_}) {
            const std::string p = trimmed(*part);
            if (!p.empty()) c_.name += (c_.name.empty() ? "" : " ") + p;
        }
    }
    if (c_.name.empty()) c_.name = company_;  // a company's own row
    // Erasing returns the next position, so the loop can remove entries as it goes; only fields
    // with text remain.
    for (auto it = c_.fields.begin(); it != c_.fields.end();)
        it = it->second.empty() ? c_.fields.erase(it) : ++it;
    return std::move(c_);
}

}  // namespace

ReadResult readCsv(const std::string &text, const HeaderInfo &h, const ImportOptions &opts) {
    ReadResult result;
    if (const auto bad = firstNonUtf8(text)) {
        const size_t line =
            1 + static_cast<size_t>(std::count(text.begin(), text.begin() + *bad, '\n'));
        result.refused.push_back({line, "", "the text is not UTF-8", "text-encoding"});
        return result;
    }
    const auto rows = parse(text, separatorOf(opts.delimiter, text), result.refused);
    if (rows.empty()) return result;
    const std::vector<std::string> &titles = rows.front().cells;
    std::vector<Column> columns;
    // One column per title, in the same order; applyMaps, passedOver and RowReader all match them
    // by index.
    for (const std::string &title : titles) columns.push_back(titled(h, title));
    applyMaps(h, titles, opts.maps, columns);
    // Tested after the maps, so --map can supply a missing name column. A middle name alone is not
    // enough.
    const bool haveName = std::any_of(columns.begin(), columns.end(), [](const Column &c) {
        return c.kind == ColumnKind::Name || c.kind == ColumnKind::Given ||
               c.kind == ColumnKind::Family || c.company;
    });
    if (!haveName) {
        result.refused.push_back(noNameColumn(rows.front().line, text));
        return result;
    }
    if (const std::string passed = passedOver(titles, columns); !passed.empty()) {
        result.notes.push_back("columns passed over: " + passed);
    }
    for (size_t r = 1; r < rows.size(); ++r) {
        bool bad = false;
        Contact c = RowReader(columns, rows[r].cells, rows[r].line).read(result.refused, bad);
        // Surplus cells have no title to say what they are, so the row is refused, while a shorter
        // row is accepted.
        if (rows[r].cells.size() > columns.size()) {
            result.refused.push_back(
                {c.line, c.name, "the row has more fields than the header row"});
            bad = true;
        }
        // Skipped for a row that is already bad, so that it does not get a further refusal for its
        // name.
        if (!bad && c.name.empty()) {
            result.refused.push_back({c.line, "",
                                      "the row has no name (neither a name, given and family names "
                                      "nor a company)"});
            bad = true;
        }
        if (!bad) result.contacts.push_back(std::move(c));
    }
    return result;
}

std::string writeCsv(const std::vector<Entry> &entries, const HeaderInfo &h,
                     std::vector<Refusal> &refused, std::vector<std::string> &notes) {
    std::string out = "name,number";
    for (size_t k = 0; k < h.fieldCount; ++k) out += "," + csvCell(labelName(h, k));
    out += ",mark,groups\r\n";
    size_t line = 2;
    for (const Entry &e : entries) {
        // Groups are written only through their members, so one without members leaves nothing but
        // a note.
        if (e.isGroup()) {
            if (e.links.empty())
                notes.push_back("group \"" + e.name + "\" has no members, so no row names it");
            if (e.name.find(';') != std::string::npos) {
                refused.push_back(
                    {line, e.name,
                     "slot " + std::to_string(e.slot) +
                         ": a group name with \";\" cannot stand in the groups column"});
            }
            continue;
        }
        // One part without a UTF-8 form is enough to leave out the whole entry; the first such
        // part is named.
        if (!e.unconvertible.empty()) {
            refused.push_back({line, e.name,
                               "slot " + std::to_string(e.slot) + ": " + e.unconvertible.front() +
                                   " has characters without a UTF-8 form"});
            continue;
        }
        std::string row = csvCell(e.name) + "," + csvCell(e.number);
        for (size_t k = 0; k < h.fieldCount; ++k)
            row += "," + csvCell(k < e.fields.size() ? e.fields[k] : "");
        row += "," + std::to_string(e.mark) + ",";
        std::string groups;
        // The links of an individual are the slots of its groups. Each is looked up among the
        // entries, and one that is not there is passed over, as is a name with a semicolon.
        for (uint16_t g : e.links) {
            const auto it = std::find_if(entries.begin(), entries.end(),
                                         [&](const Entry &x) { return x.slot == g; });
            if (it == entries.end() || it->name.find(';') != std::string::npos) continue;
            groups += (groups.empty() ? "" : ";") + it->name;
        }
        // Quoted as one cell after joining, so a comma in a group name does not start a new
        // column.
        row += csvCell(groups);
        out += row + "\r\n";
        // The row's own CR LF is not yet in it, hence the 1; an LF inside a cell adds one more,
        // which keeps the line in later refusals in step with the output.
        line += 1 + static_cast<size_t>(std::count(row.begin(), row.end(), '\n'));
    }
    return out;
}

}  // namespace pbcli
