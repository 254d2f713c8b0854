// create, info, list, show, find, add, edit, rm, group, check and dump.
#include "commands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <set>
#include <sstream>

#include "ascii.h"
#include "book.h"
#include "check.h"
#include "dump.h"
#include "host_file.h"
#include "image.h"
#include "lookup.h"
#include "output.h"
#include "report.h"
#include "session.h"
#include "status.h"
#include "visible.h"

namespace pbcli {

namespace {

// The field that KEY names: its number, or its label without case.
size_t fieldIndex(const HeaderInfo &h, const std::string &key) {
    // The key has to be all digits to count as a number, and below fieldCount to be used as one;
    // otherwise it is tried as a label, so a label made of digits can still be found.
    if (!key.empty() &&
        std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); })) {
        const size_t k = std::stoul(key);
        if (k < h.fieldCount) return k;
    }
    // The header's field count and its list of labels can differ in length, and labelName() is
    // asked only for indexes below both. With 8 fields and 5 labels, the names of 0 to 4 are
    // searched, while the number 6 is still accepted above.
    const size_t count = std::min<size_t>(h.fieldCount, h.labels.size());
    for (size_t k = 0; k < count; ++k) {
        if (lower(labelName(h, k)) == lower(key)) return k;
    }
    std::string known;
    for (size_t k = 0; k < count; ++k) known += (k ? ", " : "") + visible(labelName(h, k));
    // The labels and the key pass through visible() before they go into the message; new messages
    // that quote text from the book or the command line should do the same.
    throw ToolError(kExitRefused,
                    "no field \"" + visible(key) + "\"; this phonebook has " + known +
                        " (or their numbers 0 to " + std::to_string(h.fieldCount - 1) + ")",
                    Part::Fields, "field-unknown");
}

// Overwrites just the parts that were given, in the caller's copy. Both add and edit run this
// before checkEntry(), which then judges the finished entry instead of the single options.
void apply(const HeaderInfo &h, const EntryOptions &opts, Entry &e) {
    if (opts.name) e.name = *opts.name;
    if (opts.number) e.number = *opts.number;
    if (opts.mark) e.mark = static_cast<uint8_t>(*opts.mark);
    // Has to precede the loop, which writes to e.fields by index. A group is left without fields
    // and refuses --field below.
    if (!e.isGroup()) e.fields.resize(h.fieldCount);
    for (const std::string &f : opts.fields) {
        // Splits at the first =, so "Web=x?a=1" sets the field Web to "x?a=1". With nothing after
        // the =, the field becomes empty.
        const size_t eq = f.find('=');
        if (eq == std::string::npos)
            throw ToolError(kExitRefused, "a field is set as KEY=TEXT, not \"" + f + "\"",
                            Part::Fields, "field-syntax");
        if (e.isGroup())
            throw ToolError(kExitRefused, "a group has no fields", Part::Fields, "group-fields");
        e.fields[fieldIndex(h, f.substr(0, eq))] = f.substr(eq + 1);
    }
}

// For reading back a slot that was just written, where an empty slot can only be a failure. A slot
// named by the user goes through entryAt() instead, which tells empty from damaged.
Entry existing(Phonebook &book, uint16_t slot) {
    auto e = book.get(slot);
    if (!e) throw LibraryError("reading slot " + std::to_string(slot), PB_E_NOENTRY);
    return *e;
}

// Slots count from 0, so a book with a capacity of 100 ends at slot 99 and 100 is refused. `what`
// opens the message, so the user learns which of several slots was wrong.
void slotInRange(const HeaderInfo &h, uint32_t slot, const std::string &what) {
    if (slot >= h.capacity) {
        throw ToolError(kExitRefused, what + " " + std::to_string(slot) +
                                          " is beyond the last slot " +
                                          std::to_string(h.capacity - 1) + " of this phonebook");
    }
}

// The entry of a slot, or nothing when the slot is free; a record that
// cannot be read is reported as the damage it is, with the fault check
// names, or where the check found none as the failed read it is.
std::optional<Entry> entryAt(Session &s, uint16_t slot) {
    // Stands outside the try block: a slot beyond the end is the caller's mistake and must not be
    // reported as damage.
    slotInRange(s.book().header(), slot, "slot");
    try {
        auto e = s.book().get(slot);
        // An empty answer is believed only if the slot is not marked as in use. Otherwise it
        // becomes a read error, thrown inside the try block so that the handler below words it
        // like the others.
        if (!e && s.slotInUse(slot))
            throw LibraryError("reading slot " + std::to_string(slot), PB_E_READ);
        return e;
    } catch (const LibraryError &e) {
        // A fault that the check found in this slot explains more than the library's status, so it
        // is preferred for the message.
        if (const Violation *fault = faultOf(s.faults(), slot)) {
            throw ToolError(kExitDamaged, "slot " + std::to_string(slot) +
                                              " cannot be read: the book is damaged there (" +
                                              describe(*fault) + ")");
        }
        // Keeps a failure of input or output apart from damage: kExitIo stays as it is, and any
        // other code becomes kExitDamaged.
        throw ToolError(e.exitCode() == kExitIo ? kExitIo : kExitDamaged,
                        "slot " + std::to_string(slot) + " cannot be read: " + e.what());
    }
}

// The rules an entry must meet, checked before anything is written, each
// refusal naming its rule. The library refuses some of these too, but not
// all, and not before it has written part of a group.
void checkEntry(Session &s, const Entry &e, bool markGiven) {
    // Only spaces count as blank. An empty name is caught too, since the search then finds nothing
    // either.
    if (e.name.find_first_not_of(' ') == std::string::npos) {
        throw ToolError(kExitRefused, "the name is blank; every entry needs a name", Part::Name,
                        "name-blank");
    }
    if (!e.isGroup()) {
        if (e.number.empty()) {
            throw ToolError(kExitRefused,
                            "an individual needs a number; one without cannot be "
                            "stored or changed later",
                            Part::Number, "number-missing");
        }
        // Individuals are done here; the rules that follow concern groups and their members.
        return;
    }
    // Only a mark given on this run is refused. An edit that leaves the mark alone passes, even
    // though the stored group has one.
    if (markGiven && !e.links.empty()) {
        throw ToolError(kExitRefused,
                        "a group's mark follows its members (the AND of their marks); "
                        "a mark is set only on a group without members",
                        Part::Mark, "group-mark");
    }
    const HeaderInfo h = s.book().header();
    // Holds the members met so far; insert() reports false in `second` for a repeat. With members
    // 3, 5, 3 the third is refused.
    std::set<uint16_t> seen;
    for (uint16_t m : e.links) {
        // The range comes first because the later steps read the slot. Every member is read here,
        // before the caller writes, so a bad last member cannot leave a group half stored.
        slotInRange(h, m, "member slot");
        if (!seen.insert(m).second) {
            throw ToolError(kExitRefused, "member slot " + std::to_string(m) + " is listed twice",
                            Part::Members, "member-twice");
        }
        const auto member = entryAt(s, m);
        if (!member) {
            throw ToolError(kExitRefused, "member slot " + std::to_string(m) + " is empty",
                            Part::Members, "member-empty");
        }
        if (member->isGroup()) {
            throw ToolError(kExitRefused,
                            "member slot " + std::to_string(m) + " holds the group \"" +
                                visible(member->name) + "\"; a group's members are individuals",
                            Part::Members, "member-group");
        }
    }
}

}  // namespace

int cmdCreate(const Context &ctx, const std::string &path, bool wide, bool large) {
    auto book = createBook(ctx, path, wide ? Family::Wide : Family::Narrow, large);
    const HeaderInfo h = book->header();
    // The book is let go before lockNewBook() takes its lock on the same path.
    book.reset();
    // The lock is a temporary that lasts until the end of this condition, so it covers the sync
    // and nothing more. If the sync fails, the command reports an error although the file exists
    // by then.
    if (!lockNewBook(path).sync(path)) throw ToolError(kExitIo, "cannot sync " + path + " to disk");
    // fsPath() is needed because the arguments are UTF-8, while std::filesystem on Windows reads a
    // plain std::string in the active code page.
    const auto size = std::filesystem::file_size(host::fsPath(path));
    if (ctx.json) {
        Json j = toJson(h);
        j["path"] = path;
        j["fileSize"] = size;
        printJson(ctx, j);
    } else {
        ctx.out << "created " << path << ": " << familyName(h.family) << " phonebook, version "
                << int(h.versionMajor) << "." << int(h.versionMinor) << ", " << h.capacity
                << " slots, " << size << " bytes\n";
    }
    return kExitOk;
}

// Combines the entries read through the session with figures worked out from the bytes of its
// image. Unreadable slots are collected instead of ending the command, and are reported after the
// figures.
int cmdInfo(const Context &ctx, const std::string &path) {
    Session s(ctx, path, Access::Read);
    Phonebook *book = &s.book();
    const HeaderInfo h = book->header();
    std::vector<Session::Unread> unreadable;
    const auto entries = s.readAll(unreadable);
    const size_t groups =
        std::count_if(entries.begin(), entries.end(), [](const Entry &e) { return e.isGroup(); });
    const Image &image = s.image();
    // The argument `l` serves only for its type, which selects the layout of the image's family at
    // compile time.
    const uint64_t dead = withLayout(image.family, [&](auto l) {
        Layout<decltype(l)> layout(image.bytes);
        return layout.deadBytes(layout.records());
    });
    const uint64_t size = image.bytes.size();
    // Guards against an empty image; 300 dead bytes of 12000 give 2.5 percent.
    const double share = size ? 100.0 * double(dead) / double(size) : 0.0;
    // Limits the list of labels to those the header really has, while the count printed before it
    // remains fieldCount.
    const size_t labels = std::min<size_t>(h.fieldCount, h.labels.size());
    if (ctx.json) {
        Json j;
        j["path"] = path;
        j.update(toJson(h));
        j["entries"] = entries.size();
        j["individuals"] = entries.size() - groups;
        j["groups"] = groups;
        j["fileSize"] = size;
        j["deadBytes"] = dead;
        // Scaling by 10 before rounding keeps one decimal: 7.26 becomes 72.6, then 73, then 7.3.
        j["deadPercent"] = std::round(share * 10) / 10;
        Json bad = Json::array();
        for (const auto &u : unreadable) bad.push_back({{"slot", u.slot}, {"reason", u.why}});
        j["unreadable"] = bad;
        j["sound"] = !s.damaged();
        printJson(ctx, j);
    } else {
        std::ostringstream pct;
        pct << std::fixed << std::setprecision(1) << share;
        ctx.out << pad("file", 12) << path << "\n"
                << pad("family", 12) << familyName(h.family) << ", version " << int(h.versionMajor)
                << "." << int(h.versionMinor) << "\n"
                << pad("capacity", 12) << h.capacity << " slots\n"
                << pad("entries", 12) << entries.size() << " in use (entryCount " << h.entryCount
                << "): " << entries.size() - groups
                << (entries.size() - groups == 1 ? " individual, " : " individuals, ") << groups
                << (groups == 1 ? " group\n" : " groups\n") << pad("file size", 12) << size
                << " bytes\n"
                << pad("dead bytes", 12) << dead << " (" << pct.str() << " % of the file)\n"
                << pad("packedWord", 12) << h.packedWord << "\n"
                << pad("fields", 12) << h.fieldCount << ":";
        for (size_t k = 0; k < labels; ++k) ctx.out << (k ? ", " : " ") << visible(labelName(h, k));
        ctx.out << "\n";
    }
    // Comes after the figures in both output forms, and before finish(), which settles the exit
    // code.
    s.report(unreadable);
    return s.finish(kExitOk);
}

// What could be read is printed first and the unreadable slots are reported after it, so a damaged
// record does not hide the rest of the list.
int cmdList(const Context &ctx, const std::string &path) {
    Session s(ctx, path, Access::Read);
    std::vector<Session::Unread> unreadable;
    const auto entries = s.readAll(unreadable);
    if (ctx.json) {
        printJsonEntries(ctx, entries, s.book().header());
    } else {
        printTable(ctx, entries);
    }
    s.report(unreadable);
    return s.finish(kExitOk);
}

int cmdShow(const Context &ctx, const std::string &path, const EntryRef &ref) {
    slotGiven(ref);  // a wrong slot is refused before the book is opened
    Session s(ctx, path, Access::Read);
    const uint16_t slot = slotOf(s.book(), ref);
    const auto e = entryAt(s, slot);
    // An empty slot is an ordinary answer here, not an exception. The exit code still passes
    // through finish(), so the state of the session can influence it.
    if (!e)
        return reportError(ctx, s.finish(kExitNotFound),
                           "slot " + std::to_string(slot) + " is empty");
    if (ctx.json) {
        printJsonEntry(ctx, *e, s.book().header());
    } else {
        // printEntry() tells by its result whether all it needed could be read. A failure is noted
        // in the session before finish() runs, because the entry has been printed by then and only
        // the exit code can still show it.
        if (!printEntry(ctx, s.book(), *e)) s.readFailed();
    }
    return s.finish(kExitOk);
}

int cmdFind(const Context &ctx, const std::string &path, const std::vector<std::string> &patterns,
            bool words, const std::optional<std::string> &number) {
    // Accepts one pattern, several with --words, or none with --number. This and the next test use
    // only the arguments, so they stand before the session and a wrong call never opens the book.
    if (!words && patterns.size() != 1 && !(number && patterns.empty())) {
        throw ToolError(kExitRefused,
                        "find takes one PATTERN, or --words with several, or --number");
    }
    if (number && dialledForm(*number).empty()) {
        throw ToolError(kExitRefused, "--number \"" + visible(*number) + "\" has no digits");
    }
    Session s(ctx, path, Access::Read);
    Phonebook *book = &s.book();
    std::vector<Session::Unread> unreadable;
    // No pattern means starting from every readable entry and leaving the choice to the number
    // filter.
    auto found = patterns.empty() ? s.readAll(unreadable)
                 : words          ? book->findWords(patterns)
                                  : book->find(patterns.front());
    if (number) {
        // Narrows what the pattern found, so with both given an entry has to match both. Groups go
        // out first, before their number would be compared.
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&](const Entry &e) {
                                       return e.isGroup() || !sameNumber(e.number, *number);
                                   }),
                    found.end());
    }
    // Holds for --json too: a search without a result writes no empty list, and the exit code
    // alone tells.
    if (found.empty()) return s.finish(kExitNotFound);  // nothing on standard output
    if (ctx.json) {
        printJsonEntries(ctx, found, book->header());
    } else {
        printTable(ctx, found);
    }
    return s.finish(kExitOk);
}

// The order is what protects the book: options are checked before it is opened, the finished entry
// before it is written, and the output waits until commit() has returned.
int cmdAdd(const Context &ctx, const std::string &path, const EntryOptions &opts) {
    if (!opts.group && !opts.members.empty())
        throw ToolError(kExitRefused, "--member needs --group");
    if (opts.group && opts.number && !opts.number->empty())
        throw ToolError(kExitRefused, "a group has no number");
    Session s(ctx, path, Access::Write);
    Phonebook *book = &s.book();
    Entry e;
    // Has to be set before apply() and checkEntry(), both of which ask isGroup() and treat a group
    // differently.
    e.type = opts.group ? PBE_GROUP : PBE_INDIVIDUAL;
    const HeaderInfo h = book->header();
    apply(h, opts, e);
    e.links = opts.members;
    // The last step before writing. It sees the links as well, so they must be in place by now.
    checkEntry(s, e, opts.mark.has_value());
    const uint16_t slot = book->add(e);
    // Read back within the session, before commit(), so that a slot that cannot be read again
    // stops the command while the change is still uncommitted.
    const Entry added = existing(*book, slot);
    // Comes before the output, so "added" is never printed for a change whose commit threw.
    s.commit();
    if (ctx.json) {
        printJsonEntry(ctx, added, h);
    } else {
        ctx.out << "added " << (added.isGroup() ? "group" : "individual") << " \""
                << visible(added.name) << "\" in slot " << slot << "\n";
    }
    return kExitOk;
}

int cmdEdit(const Context &ctx, const std::string &path, const EntryRef &ref,
            const EntryOptions &opts) {
    // Refuses a wrong slot number before the book is opened for writing.
    slotGiven(ref);
    Session s(ctx, path, Access::Write);
    Phonebook *book = &s.book();
    const uint16_t slot = slotOf(*book, ref);
    const auto found = entryAt(s, slot);
    if (!found)
        throw ToolError(kExitNotFound,
                        "slot " + std::to_string(slot) + " is empty; nothing to change");
    // Works on a copy of the stored entry, so the parts not named by an option are written back as
    // they were.
    Entry e = *found;
    if (e.isGroup() && opts.number && !opts.number->empty())
        throw ToolError(kExitRefused, "a group has no number");
    const HeaderInfo h = book->header();
    apply(h, opts, e);
    // Concerns an individual stored without a number when the user gave none either; the message
    // then points to the slot. If an empty --number was given, checkEntry() refuses it with the
    // general message.
    if (!e.isGroup() && e.number.empty() && !opts.number) {
        throw ToolError(kExitRefused,
                        "slot " + std::to_string(slot) +
                            " has no number, and an individual is not changed without one",
                        Part::Number, "number-missing");
    }
    // For a group this also goes through its stored members, so an edit that only changes the name
    // is refused when one of them breaks a rule.
    checkEntry(s, e, opts.mark.has_value());
    book->modify(slot, e);
    const Entry changed = existing(*book, slot);
    s.commit();
    if (ctx.json) {
        printJsonEntry(ctx, changed, h);
    } else {
        ctx.out << "changed slot " << slot << " (\"" << visible(changed.name) << "\")\n";
    }
    return kExitOk;
}

int cmdRemove(const Context &ctx, const std::string &path, const EntryRef &ref) {
    slotGiven(ref);
    Session s(ctx, path, Access::Write);
    const uint16_t slot = slotOf(s.book(), ref);
    // Reads the entry first for two reasons: an empty slot is refused instead of being removed,
    // and the name is still needed for the message once the slot is gone.
    const auto e = entryAt(s, slot);
    if (!e)
        throw ToolError(kExitNotFound,
                        "slot " + std::to_string(slot) + " is empty; nothing was removed");
    s.book().remove(slot);
    s.commit();
    if (ctx.json) {
        printJson(ctx, Json{{"removed", slot}});
    } else {
        ctx.out << "removed slot " << slot << " (\"" << visible(e->name) << "\")\n";
    }
    return kExitOk;
}

int cmdGroup(const Context &ctx, const std::string &path, bool join, uint16_t group,
             uint16_t member) {
    Session s(ctx, path, Access::Write);
    Phonebook *book = &s.book();
    const HeaderInfo h = book->header();
    // Both slots are checked before either is used, each under its own name in the message.
    // Whether they hold a group and an individual is not tested here; that is left to the book's
    // own methods.
    slotInRange(h, group, "group slot");
    slotInRange(h, member, "member slot");
    if (join) {
        book->addToGroup(group, member);
    } else {
        book->removeFromGroup(group, member);
    }
    // The group is read after the change, so the member count printed below is the new one. Both
    // reads come before commit(), as in the other writing commands.
    const Entry g = existing(*book, group);
    const auto m = book->get(member);
    s.commit();
    if (ctx.json) {
        printJsonEntry(ctx, g, h);
    } else {
        // The name of the member is optional, since get() may return nothing for it; the slot
        // number is then enough.
        ctx.out << "slot " << member << (m ? " (\"" + visible(m->name) + "\")" : std::string())
                << (join ? " joined group " : " left group ") << group << " (\"" << visible(g.name)
                << "\"), which has " << g.links.size()
                << (g.links.size() == 1 ? " member" : " members") << "\n";
    }
    return kExitOk;
}

// Reports the faults the session holds for this image. Here they are the result itself, so the
// exit code is taken directly from the list and finish() is not called.
int cmdCheck(const Context &ctx, const std::string &path) {
    Session s(ctx, path, Access::Inspect);
    const Image &image = s.image();
    const auto &violations = s.faults();
    if (ctx.json) {
        Json list = Json::array();
        for (const Violation &v : violations) {
            Json j;
            // A fault that concerns the file as a whole rather than one slot has no number, and
            // gives null.
            j["slot"] = v.slot ? Json(*v.slot) : Json(nullptr);
            j["offset"] = v.offset;
            j["kind"] = kindName(v.kind);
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
    return violations.empty() ? kExitOk : kExitDamaged;
}

int cmdDump(const Context &ctx, const std::string &path) {
    Session s(ctx, path, Access::Inspect);
    const Image &image = s.image();
    const auto rows = dumpImage(image, ctx.codepage);
    if (ctx.json) {
        Json list = Json::array();
        for (const DumpRow &r : rows) {
            list.push_back(Json{{"offset", r.offset},
                                {"length", r.length},
                                {"bytes", r.bytes},
                                {"meaning", r.meaning}});
        }
        printJson(ctx, Json{{"path", path}, {"family", familyName(image.family)}, {"rows", list}});
        return s.finish(kExitOk);
    }
    // Starts at 5, the length of the heading "bytes", and grows with the longest row up to 48.
    // Rows of 8 and 20 characters give 20; one of 200 gives 48.
    size_t width = 5;
    for (const DumpRow &r : rows) width = std::max(width, std::min<size_t>(48, r.bytes.size()));
    ctx.out << pad("offset", 8) << "  " << pad("bytes", width) << "  meaning\n";
    for (const DumpRow &r : rows) {
        // Only the text output passes the meaning through visible(); the JSON rows above carry it
        // as dumpImage() made it.
        ctx.out << pad(std::to_string(r.offset), 8) << "  " << pad(r.bytes, width) << "  "
                << visible(r.meaning) << "\n";
    }
    return s.finish(kExitOk);
}

}  // namespace pbcli
