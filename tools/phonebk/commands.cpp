// create, info, list, show, find, add, edit, rm, group, check and dump.
#include "commands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "book.h"
#include "check.h"
#include "dump.h"
#include "image.h"
#include "lookup.h"
#include "output.h"
#include "status.h"

namespace pbcli {

namespace {

// The cast to unsigned char is required: std::tolower is undefined for negative values, which a
// plain char above 127 can have.
std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The field that KEY names: its number, or its label without case.
size_t fieldIndex(const HeaderInfo &h, const std::string &key) {
    // A number counts as an index only while it is below fieldCount. With 5 fields "3" gives 3,
    // while "7" falls through and is compared with the labels.
    if (!key.empty() && std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); })) {
        const size_t k = std::stoul(key);
        if (k < h.fieldCount) return k;
    }
    // When two labels differ only in case, the lower index wins; the other field can still be
    // reached by its number.
    for (size_t k = 0; k < h.fieldCount; ++k) {
        if (lower(labelName(h, k)) == lower(key)) return k;
    }
    std::string known;
    for (size_t k = 0; k < h.fieldCount; ++k) known += (k ? ", " : "") + labelName(h, k);
    throw ToolError(kExitUsage, "no field \"" + key + "\"; this phonebook has " + known +
                                    " (or their numbers 0 to " + std::to_string(h.fieldCount - 1) + ")");
}

// Lays the given options over `e`; what was not given keeps its value, so the same code serves a
// new entry and a stored one. It changes only the caller's copy, so a throw halfway leaves the
// book as it was.
void apply(const HeaderInfo &h, const EntryOptions &opts, Entry &e) {
    if (opts.name) e.name = *opts.name;
    if (opts.number) e.number = *opts.number;
    if (opts.mark) e.mark = static_cast<uint8_t>(*opts.mark);
    // Sizing the list first makes every index that fieldIndex() returns valid below, even when the
    // entry came with fewer fields.
    if (!e.isGroup()) e.fields.resize(h.fieldCount);
    for (const std::string &f : opts.fields) {
        // The first = splits the argument, so the text may contain more of them: "Note=a=b" sets
        // Note to "a=b", and "Note=" sets it to an empty text.
        const size_t eq = f.find('=');
        if (eq == std::string::npos) throw ToolError(kExitUsage, "--field takes KEY=TEXT, not \"" + f + "\"");
        if (e.isGroup()) throw ToolError(kExitUsage, "a group has no fields");
        e.fields[fieldIndex(h, f.substr(0, eq))] = f.substr(eq + 1);
    }
}

// Turns an empty slot into an error, for callers that cannot go on without an entry. The add, edit
// and group commands also use it to read back what they have just written.
Entry existing(Phonebook &book, uint16_t slot) {
    auto e = book.get(slot);
    if (!e) throw LibraryError("reading slot " + std::to_string(slot), PB_E_NOENTRY);
    return *e;
}

}  // namespace

int cmdCreate(const Context &ctx, const std::string &path, bool wide, bool large) {
    auto book = createBook(ctx, path, wide ? Family::Wide : Family::Narrow, large);
    // The header is copied out because `book` is let go on the next line, before the file is
    // measured.
    const HeaderInfo h = book->header();
    book.reset();
    const auto size = std::filesystem::file_size(path);
    if (ctx.json) {
        Json j = toJson(h);
        j["path"] = path;
        j["fileSize"] = size;
        printJson(ctx, j);
    } else {
        // int() makes the version parts print as numbers; a byte-sized integer would go to the
        // stream as a character.
        ctx.out << "created " << path << ": " << familyName(h.family) << " phonebook, version "
                << int(h.versionMajor) << "." << int(h.versionMinor) << ", " << h.capacity << " slots, "
                << size << " bytes\n";
    }
    return kExitOk;
}

// Gathers its figures from two sources: the library's view of the book for header and entries, and
// the raw bytes of the file for size and dead space. Slots that cannot be read do not stop it;
// they are listed and change the exit code.
int cmdInfo(const Context &ctx, const std::string &path) {
    auto book = openBook(ctx, path, true);
    const HeaderInfo h = book->header();
    std::vector<std::pair<uint16_t, PB_STATUS>> unreadable;
    const auto entries = book->all(&unreadable);
    // The book is let go before loadImage() reads the same file by its path.
    book.reset();
    const size_t groups = std::count_if(entries.begin(), entries.end(), [](const Entry &e) { return e.isGroup(); });
    const Image image = loadImage(path);
    // withLayout() calls the lambda with an object whose type stands for the family's layout.
    // decltype turns that type into the template argument, so one body serves both families.
    const uint64_t dead = withLayout(image.family, [&](auto l) {
        Layout<decltype(l)> layout(image.bytes);
        return layout.deadBytes(layout.records());
    });
    const uint64_t size = image.bytes.size();
    // The test avoids a division by zero on an empty file. As an example, 250 dead bytes of 10000
    // give 2.5.
    const double share = size ? 100.0 * double(dead) / double(size) : 0.0;
    if (ctx.json) {
        Json j;
        j["path"] = path;
        j.update(toJson(h));
        j["entries"] = entries.size();
        j["individuals"] = entries.size() - groups;
        j["groups"] = groups;
        j["fileSize"] = size;
        j["deadBytes"] = dead;
        // Rounds to one decimal, as the text output does: 12.34 becomes 123.4, then 123, then
        // 12.3.
        j["deadPercent"] = std::round(share * 10) / 10;
        Json bad = Json::array();
        for (auto [slot, st] : unreadable) bad.push_back({{"slot", slot}, {"status", st}, {"statusName", statusName(st)}});
        j["unreadable"] = bad;
        printJson(ctx, j);
    } else {
        std::ostringstream pct;
        pct << std::fixed << std::setprecision(1) << share;
        ctx.out << pad("file", 12) << path << "\n"
                << pad("family", 12) << familyName(h.family) << ", version " << int(h.versionMajor) << "."
                << int(h.versionMinor) << "\n"
                << pad("capacity", 12) << h.capacity << " slots\n"
                << pad("entries", 12) << entries.size() << " in use (entryCount " << h.entryCount << "): "
                << entries.size() - groups << (entries.size() - groups == 1 ? " individual, " : " individuals, ") << groups
                << (groups == 1 ? " group\n" : " groups\n")
                << pad("file size", 12) << size << " bytes\n"
                << pad("dead bytes", 12) << dead << " (" << pct.str() << " % of the file)\n"
                << pad("packedWord", 12) << h.packedWord << "\n"
                << pad("fields", 12) << h.fieldCount << ":";
        for (size_t k = 0; k < h.fieldCount; ++k) ctx.out << (k ? ", " : " ") << labelName(h, k);
        ctx.out << "\n";
        // In text mode the unreadable slots go to the error stream, which keeps the table on the
        // output clean for a pipe; in JSON mode they are part of the object.
        for (auto [slot, st] : unreadable) {
            ctx.err << "phonebk: slot " << slot << " cannot be read: " << describeStatus(st) << "\n";
        }
    }
    // The figures have been printed by now, so a failing exit code here means an incomplete count,
    // not missing output.
    return unreadable.empty() ? kExitOk : kExitFailed;
}

// Prints the entries that could be read, then names the others on the error stream, with --json as
// well. One unreadable slot is enough for a failing exit code.
int cmdList(const Context &ctx, const std::string &path) {
    auto book = openBook(ctx, path, true);
    std::vector<std::pair<uint16_t, PB_STATUS>> unreadable;
    const auto entries = book->all(&unreadable);
    if (ctx.json) {
        Json list = Json::array();
        for (const Entry &e : entries) list.push_back(toJson(e, book->header()));
        printJson(ctx, Json{{"entries", list}});
    } else {
        printTable(ctx, entries);
    }
    for (auto [slot, st] : unreadable) {
        ctx.err << "phonebk: slot " << slot << " cannot be read: " << describeStatus(st) << "\n";
    }
    return unreadable.empty() ? kExitOk : kExitFailed;
}

int cmdShow(const Context &ctx, const std::string &path, uint16_t slot) {
    auto book = openBook(ctx, path, true);
    // An empty slot throws here, before anything has been printed.
    const Entry e = existing(*book, slot);
    if (ctx.json) {
        printJson(ctx, toJson(e, book->header()));
    } else {
        printEntry(ctx, *book, e);
    }
    return kExitOk;
}

int cmdFind(const Context &ctx, const std::string &path, const std::vector<std::string> &patterns, bool words,
            const std::optional<std::string> &number) {
    auto book = openBook(ctx, path, true);
    // Without --words there must be exactly one pattern, or none if --number is given. So `find
    // ann` and `find --number 555` pass, while `find ann lee` is refused.
    if (!words && patterns.size() != 1 && !(number && patterns.empty())) {
        throw ToolError(kExitUsage, "find takes one PATTERN, or --words with several, or --number");
    }
    // With no pattern the search starts from all entries, and the number filter below does the
    // narrowing.
    auto found = patterns.empty() ? book->all(nullptr) : words ? book->findWords(patterns) : book->find(patterns.front());
    if (number) {
        if (dialledForm(*number).empty()) throw ToolError(kExitUsage, "--number \"" + *number + "\" has no digits");
        // Runs on what the pattern found, so a pattern and --number together must both match.
        // Groups are dropped, as they have no number to compare.
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&](const Entry &e) { return e.isGroup() || !sameNumber(e.number, *number); }),
                    found.end());
    }
    if (ctx.json) {
        Json list = Json::array();
        for (const Entry &e : found) list.push_back(toJson(e, book->header()));
        printJson(ctx, Json{{"entries", list}});
    } else if (found.empty()) {
        // Finding nothing is not an error here: the exit code stays kExitOk. With --json the list
        // is simply empty.
        ctx.out << "nothing found\n";
    } else {
        printTable(ctx, found);
    }
    return kExitOk;
}

int cmdAdd(const Context &ctx, const std::string &path, const EntryOptions &opts) {
    auto book = openBook(ctx, path, false);
    const HeaderInfo h = book->header();
    Entry e;
    // The type is set before apply(), which asks isGroup() to decide whether the entry gets
    // fields.
    e.type = opts.group ? PBE_GROUP : PBE_INDIVIDUAL;
    if (!opts.group && !opts.members.empty()) throw ToolError(kExitUsage, "--member needs --group");
    // An empty --number is let through for a group, since it sets nothing.
    if (opts.group && opts.number && !opts.number->empty()) throw ToolError(kExitUsage, "a group has no number");
    apply(h, opts, e);
    e.links = opts.members;
    const uint16_t slot = book->add(e);
    // Reads the entry back, so the output shows what the book now holds rather than what was asked
    // for.
    const Entry added = existing(*book, slot);
    if (ctx.json) {
        printJson(ctx, toJson(added, h));
    } else {
        ctx.out << "added " << (added.isGroup() ? "group" : "individual") << " \"" << added.name << "\" in slot "
                << slot << "\n";
    }
    return kExitOk;
}

// Starts from the stored entry and lays the options over it, so whatever was not given is written
// back unchanged. The members in `opts` are not used; the links of a group stay as they were read.
int cmdEdit(const Context &ctx, const std::string &path, uint16_t slot, const EntryOptions &opts) {
    auto book = openBook(ctx, path, false);
    Entry e = existing(*book, slot);
    if (e.isGroup() && opts.number && !opts.number->empty()) throw ToolError(kExitUsage, "a group has no number");
    apply(book->header(), opts, e);
    book->modify(slot, e);
    const Entry changed = existing(*book, slot);
    if (ctx.json) {
        printJson(ctx, toJson(changed, book->header()));
    } else {
        ctx.out << "changed slot " << slot << " (\"" << changed.name << "\")\n";
    }
    return kExitOk;
}

int cmdRemove(const Context &ctx, const std::string &path, uint16_t slot) {
    auto book = openBook(ctx, path, false);
    // Read before the removal, because the name is wanted for the message afterwards. An empty
    // result is no error at this point; remove() is still called and decides for itself.
    const auto e = book->get(slot);
    book->remove(slot);
    if (ctx.json) {
        printJson(ctx, Json{{"removed", slot}});
    } else {
        ctx.out << "removed slot " << slot << (e ? " (\"" + e->name + "\")" : std::string()) << "\n";
    }
    return kExitOk;
}

int cmdGroup(const Context &ctx, const std::string &path, bool join, uint16_t group, uint16_t member) {
    auto book = openBook(ctx, path, false);
    if (join) {
        book->addToGroup(group, member);
    } else {
        book->removeFromGroup(group, member);
    }
    // Read after the change, so the member count in the output includes it: a group of 2 that
    // gains one is reported with 3 members.
    const Entry g = existing(*book, group);
    if (ctx.json) {
        printJson(ctx, toJson(g, book->header()));
    } else {
        const auto m = book->get(member);
        ctx.out << "slot " << member << (m ? " (\"" + m->name + "\")" : std::string())
                << (join ? " joined group " : " left group ") << group << " (\"" << g.name << "\"), which has "
                << g.links.size() << (g.links.size() == 1 ? " member" : " members") << "\n";
    }
    return kExitOk;
}

// Works on the bytes of the file and never opens the book through the library. The exit code
// follows the violations alone, so a script can rely on it without parsing the output.
int cmdCheck(const Context &ctx, const std::string &path) {
    const Image image = loadImage(path);
    const auto violations = checkImage(ctx, image);
    if (ctx.json) {
        Json list = Json::array();
        for (const Violation &v : violations) {
            Json j;
            // A violation that belongs to no slot gets null. Both arms are wrapped in Json because
            // the conditional operator needs a common type.
            j["slot"] = v.slot ? Json(*v.slot) : Json(nullptr);
            j["offset"] = v.offset;
            j["kind"] = v.kind;
            j["message"] = v.message;
            list.push_back(j);
        }
        printJson(ctx, Json{{"path", path},
                            {"family", familyName(image.family)},
                            {"sound", violations.empty()},
                            {"violations", list}});
    } else {
        for (const Violation &v : violations) ctx.out << describe(v) << "\n";
        if (violations.empty()) {
            ctx.out << path << ": sound\n";
        } else {
            ctx.out << path << ": damaged, " << violations.size()
                    << (violations.size() == 1 ? " violation\n" : " violations\n");
        }
    }
    return violations.empty() ? kExitOk : kExitFailed;
}

int cmdDump(const Context &ctx, const std::string &path) {
    const Image image = loadImage(path);
    const auto rows = dumpImage(ctx, image);
    if (ctx.json) {
        Json list = Json::array();
        for (const DumpRow &r : rows) {
            list.push_back(Json{{"offset", r.offset}, {"length", r.length}, {"bytes", r.bytes}, {"meaning", r.meaning}});
        }
        printJson(ctx, Json{{"path", path}, {"family", familyName(image.family)}, {"rows", list}});
        // JSON rows carry the full values, so the column widths below matter only to the text
        // output.
        return kExitOk;
    }
    // The column is at least as wide as its heading "bytes" and at most 48, so one long row does
    // not push the meanings of all others far to the right. Rows of 11 and 95 characters give 48.
    size_t width = 5;
    for (const DumpRow &r : rows) width = std::max(width, std::min<size_t>(48, r.bytes.size()));
    ctx.out << pad("offset", 8) << "  " << pad("bytes", width) << "  meaning\n";
    for (const DumpRow &r : rows) {
        ctx.out << pad(std::to_string(r.offset), 8) << "  " << pad(r.bytes, width) << "  " << r.meaning << "\n";
    }
    return kExitOk;
}

}  // namespace pbcli
