// CSV after RFC 4180: a header row, fields separated by commas, quoted when
// they hold a comma, a quote or a line break, CRLF between records.
#include <algorithm>
#include <cctype>

#include "exchange.h"

namespace pbcli {

namespace {

// Turns CSV text into contacts, and phonebook entries back into CSV text. On the way in, parse
// cuts the text into rows of cells, each with its starting line; readCsv then sorts the header
// titles into columns and fills one contact from each later row. On the way out, writeCsv makes a
// row for each individual and folds groups into the last column of their members' rows. Both
// directions report what they cannot carry as refusals with a line number.
std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Quotes are doubled inside a quoted cell, so a"b becomes "a""b". A cell with a space at either
// end is quoted too, so that a reader which trims bare fields keeps the space.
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
std::vector<Row> parse(const std::string &text, std::vector<Refusal> &refused) {
    std::vector<Row> rows;
    size_t line = 1, i = 0;
    // Left in place, the mark would stick to the first title, and "name" would no longer match.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;  // a UTF-8 byte order mark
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
                    // Two quotes in a row inside a quoted cell stand for one quote; a single one
                    // closes the cell, and text after it up to the next separator still joins the
                    // same cell.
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
            // A quote opens a quoted cell only at its start; later on, as in 5" pipe, it is plain
            // text.
            if (c == '"' && cell.empty()) {
                quotedCell = true;
                ++i;
            } else if (c == ',') {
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
        // A blank line yields one empty cell and is dropped, yet it has already been counted, so
        // later line numbers stay true.
        if (!(row.cells.size() == 1 && row.cells[0].empty())) rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

ReadResult readCsv(const std::string &text, const HeaderInfo &h) {
    ReadResult result;
    const auto rows = parse(text, result.refused);
    if (rows.empty()) return result;
    // Columns by their header: name, number, the field labels (or field
    // numbers), mark, groups; others are passed over.
    enum Kind { kSkip, kName, kNumber, kField, kMark, kGroups };
    // One entry per header cell, in order; the second part is the field index and matters only for
    // kField.
    std::vector<std::pair<Kind, size_t>> columns;
    bool haveName = false;
    for (const std::string &title : rows.front().cells) {
        const std::string t = lower(title);
        std::pair<Kind, size_t> col{kSkip, 0};
        if (t == "name" || t == "full name" || t == "fn") {
            col.first = kName;
            haveName = true;
        } else if (t == "number" || t == "phone" || t == "fax" || t == "tel") {
            col.first = kNumber;
        } else if (t == "mark") {
            col.first = kMark;
        } else if (t == "groups") {
            col.first = kGroups;
        } else {
            // The fixed titles are tested first, so a field labelled "mark" can be reached only as
            // "field N". The loop does not stop at a match: with two equal labels the later field
            // gets the column.
            for (size_t k = 0; k < h.fieldCount; ++k) {
                if (t == lower(labelName(h, k)) || t == "field " + std::to_string(k)) col = {kField, k};
            }
        }
        columns.push_back(col);
    }
    if (!haveName) {
        result.refused.push_back({rows.front().line, "", "the header row has no \"name\" column"});
        return result;
    }
    for (size_t r = 1; r < rows.size(); ++r) {
        Contact c;
        c.line = rows[r].line;
        bool bad = false;
        // Stops at the shorter of row and header, so a short row leaves its last columns unset.
        for (size_t k = 0; k < rows[r].cells.size() && k < columns.size(); ++k) {
            const std::string &v = rows[r].cells[k];
            switch (columns[k].first) {
                case kName: c.name = v; break;
                case kNumber: c.number = v; break;
                case kField: c.fields[columns[k].second] = v; break;
                case kMark:
                    // An empty cell leaves the mark unset; any other text than 0 or 1 refuses the
                    // whole row.
                    if (v == "0" || v == "1") {
                        c.mark = v[0] - '0';
                    } else if (!v.empty()) {
                        result.refused.push_back({c.line, c.name, "mark \"" + v + "\" is neither 0 nor 1"});
                        bad = true;
                    }
                    break;
                case kGroups: {
                    size_t start = 0;
                    // The end is included so that the piece after the last semicolon is seen: "A;
                    // B" gives "A" and "B", while "A;" ends in an empty piece that is dropped.
                    while (start <= v.size()) {
                        size_t end = v.find(';', start);
                        if (end == std::string::npos) end = v.size();
                        std::string g = v.substr(start, end - start);
                        while (!g.empty() && g.front() == ' ') g.erase(g.begin());
                        while (!g.empty() && g.back() == ' ') g.pop_back();
                        if (!g.empty()) c.groups.push_back(g);
                        start = end + 1;
                    }
                    break;
                }
                case kSkip: break;
            }
        }
        if (rows[r].cells.size() > columns.size()) {
            result.refused.push_back({c.line, c.name, "the row has more fields than the header row"});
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
            // A group gets no row of its own and shows only in its members' rows, so an empty one
            // would vanish without this note.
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
            // Leaves out a link to a slot that is not among the entries, and a group whose name
            // would be split in two when read back.
            if (it == entries.end() || it->name.find(';') != std::string::npos) continue;
            groups += (groups.empty() ? "" : ";") + it->name;
        }
        row += csvCell(groups);
        out += row + "\r\n";
        // Line breaks inside quoted cells count as well: a row with one LF in a cell moves the
        // count on by 2.
        line += 1 + static_cast<size_t>(std::count(row.begin(), row.end(), '\n'));
    }
    return out;
}

}  // namespace pbcli
