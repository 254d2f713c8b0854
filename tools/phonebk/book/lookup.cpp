/*
 * Turns what was typed for an entry into one slot, and compares numbers by what they dial. An
 * all-digit reference is settled from its text alone. Any other goes to the book's pattern search,
 * and each hit must then pass an exact lookup by name and, where a number was given, a comparison
 * of dialled forms. One survivor gives the slot; none or several end in a ToolError.
 */
#include "lookup.h"

#include <algorithm>
#include <cctype>

#include "status.h"
#include "visible.h"

namespace pbcli {

std::string dialledForm(const std::string &number) {
    std::string out;
    for (size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        if (c == ' ' || c == '\t' || c == '-' || c == '.' || c == '(' || c == ')') continue;
        if (c == '\xC2' && i + 1 < number.size() && number[i + 1] == '\xA0') {  // a no-break space
            ++i;
            continue;
        }
        // Only a + ahead of every kept character becomes 00, so "(+49) 30" gives "004930"; a later
        // + stays as it is.
        if (c == '+' && out.empty()) {
            out = "00";
            continue;
        }
        out += c;
    }
    return out;
}

bool sameNumber(const std::string &a, const std::string &b) {
    const std::string x = dialledForm(a);
    return !x.empty() && x == dialledForm(b);
}

std::optional<uint16_t> slotGiven(const EntryRef &ref) {
    const std::string &entry = ref.entry;
    // all_of is true for an empty range, so without the first test an empty ENTRY would reach
    // stoul, which throws on it.
    if (entry.empty() ||
        !std::all_of(entry.begin(), entry.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    if (ref.number)
        throw ToolError(kExitRefused, ref.option + " narrows a name, not slot " + entry);
    // The length is tested first, so stoul sees at most five digits and cannot overflow. "65535"
    // passes and "65536" is refused, as is "000001" for its six digits.
    if (entry.size() > 5 || std::stoul(entry) > 0xFFFF)
        throw ToolError(kExitRefused, "no slot " + entry);
    return static_cast<uint16_t>(std::stoul(entry));
}

uint16_t slotOf(Phonebook &book, const EntryRef &ref) {
    if (const auto slot = slotGiven(ref)) return *slot;
    const std::string &entry = ref.entry;
    const std::optional<std::string> &number = ref.number;
    const std::string &option = ref.option;
    // The name search gives the entries whose name matches ENTRY as a pattern;
    // the lookup by name and number keeps those whose name is ENTRY itself.
    std::vector<Entry> named;
    std::vector<Entry> found;
    try {
        found = book.find(entry);
    } catch (const TextError &) {
        // a name the phonebook's text cannot hold names no entry
    }
    for (const Entry &e : found) {
        const auto same = book.getByName(entry, e.number);
        // The slots are compared because a hit that merely matches the pattern can share its
        // number with the entry really named ENTRY; the lookup then answers with that other entry.
        if (same && same->slot == e.slot && (!number || sameNumber(e.number, *number)))
            named.push_back(e);
    }
    const std::string what =
        "\"" + visible(entry) + "\"" + (number ? " with number " + visible(*number) : "");
    if (named.empty()) throw ToolError(kExitNotFound, "no entry is named " + what);
    if (named.size() > 1) {
        std::string list;
        for (const Entry &e : named) {
            list += "\n  slot " + std::to_string(e.slot) + ": " + visible(e.name) +
                    (e.isGroup() ? " (group)" : ", " + visible(e.number));
        }
        throw ToolError(kExitRefused, what + " names " + std::to_string(named.size()) +
                                          " entries; give the slot, or the number with " + option +
                                          ":" + list);
    }
    return named.front().slot;
}

}  // namespace pbcli
