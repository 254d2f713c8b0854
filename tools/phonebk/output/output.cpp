/*
 * Turns headers, entries and ready JSON values into text, aligned for a terminal or indented for
 * programs. Names, numbers and field texts pass through visible() before pad() measures them, so
 * columns are aligned on what is really shown. The rendered text goes to ctx.out, while notes on
 * characters that could not be converted go to ctx.err and stay out of the listing.
 */
#include "output.h"

#include <iomanip>

#include "display_width.h"
#include "visible.h"

namespace pbcli {

std::string pad(const std::string &s, size_t width) {
    // Text already `width` columns or wider comes back whole, never cut, so a long name pushes the
    // rest of its line to the right.
    const size_t n = displayWidth(s);
    return n >= width ? s : s + std::string(width - n, ' ');
}

Json toJson(const HeaderInfo &h) {
    Json j;
    j["family"] = familyName(h.family);
    j["version"] = std::to_string(h.versionMajor) + "." + std::to_string(h.versionMinor);
    j["capacity"] = h.capacity;
    j["entryCount"] = h.entryCount;
    j["packedWord"] = h.packedWord;
    j["fieldCount"] = h.fieldCount;
    j["labels"] = h.labels;
    return j;
}

// A `k` past the last label counts as an empty label. "Fax : " gives "Fax"; " : " at k = 2 loses
// everything and gives "field 2".
std::string labelName(const HeaderInfo &h, size_t k) {
    std::string s = k < h.labels.size() ? h.labels[k] : std::string();
    while (!s.empty() && (s.back() == ' ' || s.back() == ':')) s.pop_back();
    return s.empty() ? "field " + std::to_string(k) : s;
}

void printTable(const Context &ctx, const std::vector<Entry> &entries) {
    // setw holds for the next item only, so header and rows each repeat the widths; they must stay
    // equal (5, 10, 4, 32) for the columns to line up.
    ctx.out << std::setw(5) << "slot"
            << "  " << pad("type", 10) << "  mark  " << pad("name", 32) << "  number\n";
    for (const Entry &e : entries) {
        ctx.out << std::setw(5) << e.slot << "  " << pad(e.isGroup() ? "group" : "individual", 10)
                << "  " << std::setw(4) << int(e.mark) << "  " << pad(visible(e.name), 32) << "  ";
        if (e.isGroup()) {
            ctx.out << "(" << e.links.size() << (e.links.size() == 1 ? " member)" : " members)");
        } else {
            ctx.out << visible(e.number);
        }
        ctx.out << "\n";
    }
}

bool printEntry(const Context &ctx, Phonebook &book, const Entry &e) {
    const HeaderInfo h = book.header();
    ctx.out << "slot " << e.slot << ": " << (e.isGroup() ? "group" : "individual") << "\n";
    ctx.out << "  " << pad("name", 12) << visible(e.name) << "\n";
    if (!e.isGroup()) ctx.out << "  " << pad("number", 12) << visible(e.number) << "\n";
    ctx.out << "  " << pad("mark", 12) << int(e.mark) << "\n";
    for (size_t k = 0; k < e.fields.size(); ++k) {
        ctx.out << "  " << pad(visible(labelName(h, k)), 12) << visible(e.fields[k]) << "\n";
    }
    ctx.out << "  " << pad(e.isGroup() ? "members" : "groups", 12);
    if (e.links.empty()) ctx.out << "none";
    bool complete = true;
    for (size_t k = 0; k < e.links.size(); ++k) {
        std::string name = "?";
        // A failed lookup costs only this link its name: the slot is still printed, with "?", and
        // the loop goes on to the next.
        try {
            if (auto other = book.get(e.links[k])) {
                name = visible(other->name);
            } else {
                complete = false;  // a link to a free slot, or a read that failed
            }
        } catch (const std::exception &) {
            complete = false;
        }
        ctx.out << (k ? ", " : "") << e.links[k] << " (" << name << ")";
    }
    ctx.out << "\n  " << pad("record", 12) << e.recordLength << " bytes\n";
    for (const std::string &part : e.unconvertible) {
        ctx.err << "phonebk: slot " << e.slot << ": " << part
                << " has characters without a UTF-8 form, shown escaped\n";
    }
    return complete;
}

void printJson(const Context &ctx, const Json &j) {
    // With the default handler dump() throws on invalid UTF-8; `replace` writes U+FFFD instead.
    ctx.out << j.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

}  // namespace pbcli
