// export and import: the file formats are in csv.cpp and vcard.cpp; here the
// entries are read and added through the library, each refusal reported
// with its line.
#include "exchange.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>

#include "codepage.h"
#include "commands.h"
#include "progress.h"
#include "status.h"
#include "store/layout.h"

namespace pbcli {

namespace {

// Runs the export and import commands between a phonebook and a vCard or CSV text. Export reads
// the entries, has the writer for the chosen format turn them into text and sends that to a file
// or the output stream. Import brings the input to UTF-8, has a reader turn it into contacts and
// adds individuals before groups, because memberships are made by slot and a slot is known only
// once its entry is added. Refusals from each stage gather in one list, and both commands return
// kExitFailed when it is not empty.
std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// --format, else the name's extension (.vcf, .vcard), else for an input a
// first line that begins a vCard; CSV otherwise.
std::string formatOf(const std::string &format, const std::string &file, const std::string *input = nullptr) {
    // A format that was asked for wins over both the file name and the content, and is returned as
    // it was given.
    if (!format.empty()) return format;
    const auto dot = file.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : lower(file.substr(dot + 1));
    if (ext == "vcf" || ext == "vcard") return "vcard";
    if (input) {
        // Blank space before the first card is skipped; 11 is the length of "begin:vcard",
        // compared without regard to case.
        const size_t first = input->find_first_not_of(" \t\r\n");
        if (first != std::string::npos && lower(input->substr(first, 11)) == "begin:vcard") return "vcard";
    }
    return "csv";
}

Json refusalsJson(const std::vector<Refusal> &refused) {
    Json list = Json::array();
    for (const Refusal &r : refused) list.push_back(Json{{"line", r.line}, {"name", r.name}, {"reason", r.reason}});
    return list;
}

// Goes to the error stream in JSON mode too, so the JSON on the output stream stays parseable.
void printRefusals(const Context &ctx, const std::vector<Refusal> &refused) {
    for (const Refusal &r : refused) {
        ctx.err << "phonebk: line " << r.line << (r.name.empty() ? "" : " (\"" + r.name + "\")") << ": refused: "
                << r.reason << "\n";
    }
}

// Text checks before anything is written: every part must have a form in
// the phonebook's text and fit its field. The reason, or nothing.
std::optional<std::pair<size_t, std::string>> textProblem(const Phonebook &book, const HeaderInfo &h,
                                                          const Contact &c) {
    const std::string encoding = h.family == Family::Wide ? "UTF-16" : "the code page";
    auto test = [&](const std::string &part, const std::string &label, const std::string &text,
                    size_t most) -> std::optional<std::pair<size_t, std::string>> {
        // The length is counted in the phonebook's own units, not in UTF-8 bytes; no value means
        // the text has no form there at all.
        const auto units = book.unitsOf(text);
        if (!units) {
            return std::make_pair(c.lineOf(part), label + " \"" + text + "\" cannot be written in " + encoding +
                                                      " of this phonebook");
        }
        if (*units > most) {
            return std::make_pair(c.lineOf(part), label + " is " + std::to_string(*units) + " characters long; at most " +
                                                      std::to_string(most) + " fit");
        }
        return std::nullopt;
    };
    // Only the first problem is returned, so a contact gets one refusal from here however many of
    // its parts are at fault.
    if (auto p = test("name", "name", c.name, pb::kNameUnits)) return p;
    if (auto p = test("number", "number", c.number, pb::kNumberUnits)) return p;
    // A field may hold one unit less than kFieldUnits, whereas name and number may use their full
    // count.
    for (const auto &[k, text] : c.fields) {
        if (auto p = test("field " + std::to_string(k), labelName(h, k), text, pb::kFieldUnits - 1)) return p;
    }
    return std::nullopt;
}

}  // namespace

// Labels are compared without regard to case; when two fields have the same label, the lower index
// is returned.
std::optional<size_t> fieldLabelled(const HeaderInfo &h, const std::string &label) {
    for (size_t k = 0; k < h.fieldCount; ++k) {
        if (lower(labelName(h, k)) == lower(label)) return k;
    }
    return std::nullopt;
}

// Brings the input to UTF-8. A byte order mark is looked for first and wins over the given
// encoding; the flag in the result is true when a mark or the caller named the encoding, and false
// when the bytes are passed on as they came.
InputText inputText(const std::string &bytes, const std::string &encoding) {
    struct Mark {
        const char *bytes;
        size_t size;
        const char *encoding;
    };
    // A null encoding stands for UTF-8, where cutting off the mark is all there is to do.
    static const Mark kMarks[] = {{"\xEF\xBB\xBF", 3, nullptr}, {"\xFF\xFE", 2, "UTF-16LE"}, {"\xFE\xFF", 2, "UTF-16BE"}};
    for (const Mark &m : kMarks) {
        if (bytes.compare(0, m.size, m.bytes, m.size) != 0) continue;
        if (!m.encoding) return {bytes.substr(m.size), true};
        auto text = toUtf8(bytes.substr(m.size), m.encoding);
        if (!text) throw ToolError(kExitFailed, std::string("the input begins as ") + m.encoding + " but is not");
        return {*text, true};
    }
    if (encoding.empty()) return {bytes, false};
    auto text = toUtf8(bytes, encoding);
    if (!text) throw ToolError(kExitFailed, "the input has bytes that are not " + encoding + " text");
    return {*text, true};
}

int cmdExport(const Context &ctx, const std::string &path, const std::string &out, const ExportOptions &opts) {
    auto book = openBook(ctx, path, true);
    const HeaderInfo h = book->header();
    std::vector<std::pair<uint16_t, PB_STATUS>> unreadable;
    const auto entries = book->all(&unreadable);
    std::vector<Refusal> refused;
    std::vector<std::string> notes;
    if (!opts.vcardVersion.empty() && opts.format == "csv") throw ToolError(kExitUsage, "--vcard needs a vCard export");
    // Asking for a vCard version selects vCard even when the output name ends otherwise.
    const std::string kind = opts.vcardVersion.empty() ? formatOf(opts.format, out) : "vcard";
    const std::string text = kind == "vcard" ? writeVcard(entries, h, refused, notes, opts.vcardVersion)
                                             : writeCsv(entries, h, refused, notes);
    if (out == "-") {
        ctx.out << text;
    } else {
        std::ofstream f(out, std::ios::binary | std::ios::trunc);
        f << text;
        // Closed before the test, since buffered data may reach the disk only now and a failure
        // would otherwise go unseen.
        f.close();
        if (!f) throw ToolError(kExitFailed, "cannot write " + out);
    }
    for (auto [slot, st] : unreadable) {
        refused.push_back({0, "", "slot " + std::to_string(slot) + " cannot be read: " + describeStatus(st)});
    }
    printRefusals(ctx, refused);
    for (const std::string &n : notes) ctx.err << "phonebk: note: " << n << "\n";
    // Unreadable slots are in refused but not counted among the entries, so they are added back:
    // 10 entries, 1 refused by the writer and 2 unreadable slots give 10 - 3 + 2 = 9.
    const size_t written = entries.size() - refused.size() + unreadable.size();
    // With "-" the output stream carries the exported text itself, so no summary is mixed into it.
    if (ctx.json && out != "-") {
        printJson(ctx, Json{{"format", kind}, {"written", written}, {"refused", refusalsJson(refused)}});
    } else if (out != "-") {
        ctx.out << "exported " << written << " entries of " << path << " to " << out << " (" << kind << ")\n";
    }
    return refused.empty() ? kExitOk : kExitFailed;
}

int cmdImport(const Context &ctx, const std::string &path, const std::string &in, const ImportOptions &opts) {
    std::string text;
    if (in == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream f(in, std::ios::binary);
        if (!f) throw ToolError(kExitUnreadable, "cannot read " + in);
        text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // The input is read and decoded before the phonebook is opened for writing, so bad input ends
    // the run with the phonebook untouched.
    const InputText input = inputText(text, opts.encoding);
    auto book = openBook(ctx, path, false);
    const HeaderInfo h = book->header();
    const std::string kind = formatOf(opts.format, in, &input.text);
    ReadResult read = kind == "vcard" ? readVcard(input.text, h, input.declared) : readCsv(input.text, h, opts);
    for (const std::string &n : read.notes) ctx.err << "phonebk: note: " << n << "\n";
    std::vector<Refusal> refused = read.refused;
    Json added = Json::array();
    // Records an added entry for the JSON result and, outside JSON mode, tells of it at once.
    auto note = [&](const Contact &c, uint16_t slot, const std::string &what) {
        added.push_back(Json{{"line", c.line}, {"slot", slot}, {"name", c.name}, {"type", what}});
        if (!ctx.json) ctx.out << "line " << c.line << ": added " << what << " \"" << c.name << "\" in slot " << slot << "\n";
    };
    std::map<std::string, uint16_t> byUid;
    // A vector rather than a map, so that new groups are added in the order the rows first name
    // them.
    std::vector<std::pair<std::string, std::vector<std::pair<uint16_t, size_t>>>> csvGroups;  // name, members
    Progress progress(ctx, "import", read.contacts.size(), 200);
    size_t done = 0;

    // Individuals first, so that groups can name them.
    for (const Contact &c : read.contacts) {
        progress.step(++done);
        if (c.group) continue;
        // Checked before the library is called, so that the reason can give the line of the very
        // part that does not fit.
        if (auto p = textProblem(*book, h, c)) {
            refused.push_back({p->first, c.name, p->second});
            continue;
        }
        Entry e;
        e.type = PBE_INDIVIDUAL;
        e.name = c.name;
        e.number = c.number;
        // A contact without a mark gets 1.
        e.mark = static_cast<uint8_t>(c.mark.value_or(1));
        // Sized to the phonebook's field count first; the indexes set by the reader must lie below
        // it.
        e.fields.assign(h.fieldCount, "");
        for (const auto &[k, v] : c.fields) e.fields[k] = v;
        // A refused entry does not end the import. The uid and group names are noted only after
        // add has succeeded, so a refused contact is never named as a member.
        try {
            const uint16_t slot = book->add(e);
            note(c, slot, "individual");
            if (!c.uid.empty()) byUid[c.uid] = slot;
            for (const std::string &g : c.groups) {
                auto it = std::find_if(csvGroups.begin(), csvGroups.end(), [&](auto &x) { return x.first == g; });
                if (it == csvGroups.end()) it = csvGroups.insert(csvGroups.end(), {g, {}});
                it->second.emplace_back(slot, c.line);
            }
        } catch (const ToolError &err) {
            refused.push_back({c.line, c.name, err.what()});
        }
    }

    // Groups: a vCard group card is added with the members it names; a CSV
    // group name joins the group of that name, made when it is new.
    auto addGroup = [&](const Contact &c, const std::vector<std::pair<uint16_t, size_t>> &members, bool join) {
        if (auto p = textProblem(*book, h, c)) {
            refused.push_back({p->first, c.name, p->second});
            return;
        }
        // An existing group of that name (a group's number is empty).
        Entry existing;
        bool joining = false;
        if (join) {
            // An individual of that name with an empty number may be found instead; then joining
            // stays false and a new group is added.
            if (auto found = book->getByName(c.name, "")) {
                joining = found->isGroup();
                if (joining) existing = *found;
            }
        }
        try {
            uint16_t slot;
            if (joining) {
                slot = existing.slot;
            } else {
                Entry g;
                g.type = PBE_GROUP;
                g.name = c.name;
                g.mark = static_cast<uint8_t>(c.mark.value_or(1));
                slot = book->add(g);
                note(c, slot, "group");
            }
            std::set<uint16_t> in;
            // Seeded with the present members, so that importing the same rows again, or a row
            // that names a group twice, does not add a membership a second time.
            if (joining) in.insert(existing.links.begin(), existing.links.end());
            for (const auto &[m, line] : members) {
                if (in.count(m)) continue;
                // Its own try block, so that one failed membership is refused at its member's line
                // while the other members still go in.
                try {
                    book->addToGroup(slot, m);
                    in.insert(m);
                } catch (const ToolError &err) {
                    refused.push_back({line, c.name, std::string("membership: ") + err.what()});
                }
            }
        } catch (const ToolError &err) {
            refused.push_back({c.line, c.name, err.what()});
        }
    };
    for (const Contact &c : read.contacts) {
        if (!c.group) continue;
        std::vector<std::pair<uint16_t, size_t>> members;
        for (const auto &[uid, line] : c.members) {
            // Only individuals added in this run are known here. A member that was refused, or
            // that is itself a group, is reported as missing, and the group is still added with
            // the others.
            const auto it = byUid.find(uid);
            if (it == byUid.end()) {
                refused.push_back({line, c.name, "member " + uid + " is not among the imported cards"});
            } else {
                members.emplace_back(it->second, line);
            }
        }
        addGroup(c, members, false);
    }
    for (const auto &[name, members] : csvGroups) {
        Contact c;
        c.group = true;
        c.name = name;
        // The first row that names the group; members is never empty, because a group is listed
        // only together with a member.
        c.line = members.front().second;
        addGroup(c, members, true);
    }

    // Reading, individuals and groups each add refusals in their own pass, so only sorting brings
    // them into the order of the input.
    std::sort(refused.begin(), refused.end(), [](const Refusal &a, const Refusal &b) { return a.line < b.line; });
    if (ctx.json) {
        printJson(ctx, Json{{"format", kind}, {"added", added}, {"refused", refusalsJson(refused)}});
    } else {
        ctx.out << "imported " << added.size() << " entries into " << path << ", refused " << refused.size() << "\n";
    }
    printRefusals(ctx, refused);
    // One refusal is enough for kExitFailed, though entries added before or after it stay in the
    // phonebook.
    return refused.empty() ? kExitOk : kExitFailed;
}

}  // namespace pbcli
