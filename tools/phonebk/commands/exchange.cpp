// export and import: the file formats are in csv.cpp and vcard.cpp; here the
// entries are read and added through the library, each refusal reported
// with its line.
#include "exchange.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>

#include "ascii.h"
#include "codepage.h"
#include "commands.h"
#include "host_file.h"
#include "progress.h"
#include "session.h"
#include "status.h"
#include "disk_layout.h"
#include "visible.h"

namespace pbcli {

namespace {

// --format, else the name's extension (.vcf, .vcard), else for an input a
// first line that begins a vCard; CSV otherwise.
std::string formatOf(const std::string &format, const std::string &file, const std::string *input = nullptr) {
    if (!format.empty()) return format;
    const auto dot = file.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : lower(file.substr(dot + 1));
    if (ext == "vcf" || ext == "vcard") return "vcard";
    if (input) {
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

void printRefusals(const Context &ctx, const std::vector<Refusal> &refused) {
    for (const Refusal &r : refused) {
        ctx.err << "phonebk: line " << r.line << (r.name.empty() ? "" : " (\"" + visible(r.name) + "\")")
                << ": refused: " << visible(r.reason) << "\n";
    }
}

// The longest start of `text` at a character boundary that takes at most
// `most` units of the phonebook's text (`text` has a form there).
std::string cutTo(const Phonebook &book, const std::string &text, size_t most) {
    std::vector<size_t> ends;  // where each character ends
    for (size_t i = 1; i <= text.size(); ++i) {
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
    }
    size_t lo = 0, hi = ends.size();  // characters: lo fit, hi + 1 do not (hi may be all)
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        const auto units = book.unitsOf(text.substr(0, ends[mid - 1]));
        if (units && *units <= most) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return text.substr(0, lo ? ends[lo - 1] : 0);
}

// Text checks before anything is written: every part must have a form in
// the phonebook's text and fit its field. The reason, or nothing. With
// `truncate`, an overlong name or field is cut to fit (never the number,
// which would dial someone else) and each cut is said in `cuts`.
std::optional<std::pair<size_t, std::string>> textProblem(const Phonebook &book, const HeaderInfo &h, Contact &c,
                                                          bool truncate, std::vector<Refusal> *cuts) {
    const std::string encoding = h.family == Family::Wide ? "UTF-16" : "the code page";
    const std::string name = c.name;  // as the file has it, for the warnings
    auto test = [&](const std::string &part, const std::string &label, std::string &text, size_t most,
                    bool cuttable) -> std::optional<std::pair<size_t, std::string>> {
        const auto units = book.unitsOf(text);
        if (!units) {
            return std::make_pair(c.lineOf(part), label + " \"" + text + "\" cannot be written in " + encoding +
                                                      " of this phonebook");
        }
        if (*units > most && truncate && cuttable) {
            text = cutTo(book, text, most);
            if (cuts) {
                cuts->push_back({c.lineOf(part), name,
                                 label + " cut from " + std::to_string(*units) + " to " +
                                     std::to_string(book.unitsOf(text).value_or(0)) + " characters"});
            }
        } else if (*units > most) {
            return std::make_pair(c.lineOf(part), label + " is " + std::to_string(*units) + " characters long; at most " +
                                                      std::to_string(most) + " fit" +
                                                      (cuttable ? " (--truncate cuts it)" : ""));
        }
        return std::nullopt;
    };
    if (auto p = test("number", "number", c.number, disk::kNumberUnits, false)) return p;
    for (auto &[k, text] : c.fields) {
        if (auto p = test("field " + std::to_string(k), labelName(h, k), text, disk::kFieldUnits - 1, true)) return p;
    }
    if (auto p = test("name", "name", c.name, disk::kNameUnits, true)) return p;
    return std::nullopt;
}

}  // namespace

int cmdExport(const Context &ctx, const std::string &path, const std::string &out, const ExportOptions &opts) {
    if (out != "-" && host::isFolder(out)) throw ToolError(kExitRefused, out + " is a folder; export writes a file");
    std::error_code ec;
    if (out != "-" && !ctx.force && std::filesystem::exists(out, ec)) {
        throw ToolError(kExitRefused, out + " exists; export replaces a file only with --force");
    }
    Session s(ctx, path, Access::Read);
    Phonebook *book = &s.book();
    const HeaderInfo h = book->header();
    std::vector<Session::Unread> unreadable;
    const auto entries = s.readAll(unreadable);
    std::vector<Refusal> refused;
    std::vector<std::string> notes;
    if (!opts.vcardVersion.empty() && opts.format == "csv") throw ToolError(kExitRefused, "--vcard needs a vCard export");
    const std::string kind = opts.vcardVersion.empty() ? formatOf(opts.format, out) : "vcard";
    const std::string text = kind == "vcard" ? writeVcard(entries, h, refused, notes, opts.vcardVersion)
                                             : writeCsv(entries, h, refused, notes);
    if (out == "-") {
        ctx.out << text;
    } else {
        std::ofstream f(host::fsPath(out), std::ios::binary | std::ios::trunc);
        f << text;
        f.close();
        if (!f) throw ToolError(kExitIo, "cannot write " + out);
    }
    printRefusals(ctx, refused);
    s.report(unreadable);
    for (const std::string &n : notes) ctx.err << "phonebk: note: " << visible(n) << "\n";
    const size_t written = entries.size() - refused.size();
    if (ctx.json && out != "-") {
        printJson(ctx, Json{{"format", kind}, {"written", written}, {"refused", refusalsJson(refused)}});
    } else if (out != "-") {
        ctx.out << "exported " << written << " entries of " << path << " to " << out << " (" << kind << ")\n";
    }
    return s.finish(refused.empty() ? kExitOk : kExitRefused);
}

int cmdImport(const Context &ctx, const std::string &path, const std::string &in, const ImportOptions &opts) {
    std::string text;
    if (in == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        if (host::isFolder(in)) throw ToolError(kExitRefused, in + " is a folder; import reads a file");
        std::ifstream f(host::fsPath(in), std::ios::binary);
        if (!f) throw ToolError(kExitIo, "cannot read " + in);
        text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    const InputText input = inputText(text, opts.encoding);
    Session s(ctx, path, Access::Write);
    Phonebook *book = &s.book();
    const HeaderInfo h = book->header();
    const std::string kind = formatOf(opts.format, in, &input.text);
    ReadResult read = kind == "vcard" ? readVcard(input.text, h, input.declared) : readCsv(input.text, h, opts);
    for (const std::string &n : read.notes) ctx.err << "phonebk: note: " << n << "\n";
    std::vector<Refusal> refused = read.refused;
    std::vector<Refusal> cuts;
    Json added = Json::array(), skipped = Json::array(), updated = Json::array();
    auto report = [&](Json &list, const char *verb, const Contact &c, uint16_t slot, const std::string &what) {
        list.push_back(Json{{"line", c.line}, {"slot", slot}, {"name", c.name}, {"type", what}});
        if (!ctx.json) {
            ctx.out << "line " << c.line << ": " << verb << " " << what << " \"" << visible(c.name) << "\" in slot " << slot << "\n";
        }
    };
    auto note = [&](const Contact &c, uint16_t slot, const std::string &what) { report(added, "added", c, slot, what); };
    std::map<std::string, uint16_t> byUid;
    std::vector<std::pair<std::string, std::vector<std::pair<uint16_t, size_t>>>> csvGroups;  // name, members
    Progress progress(ctx, "import", read.contacts.size(), 200);
    size_t done = 0;

    // Individuals first, so that groups can name them.
    for (Contact &c : read.contacts) {
        progress.step(++done);
        if (c.group) continue;
        if (auto p = textProblem(*book, h, c, opts.truncate, &cuts)) {
            refused.push_back({p->first, c.name, p->second});
            continue;
        }
        Entry e;
        e.type = PBE_INDIVIDUAL;
        e.name = c.name;
        e.number = c.number;
        e.mark = static_cast<uint8_t>(c.mark.value_or(1));
        e.fields.assign(h.fieldCount, "");
        for (const auto &[k, v] : c.fields) e.fields[k] = v;
        try {
            uint16_t slot;
            if (auto same = opts.onDuplicate == "fail" ? std::nullopt : book->getByName(c.name, c.number)) {
                // --on-duplicate: the entry of the same name and number is
                // left as it is, or given the parts the record has.
                slot = same->slot;
                if (opts.onDuplicate == "update" && !same->unconvertible.empty()) {
                    // Its text would go back as the escapes it is shown with.
                    throw ToolError(kExitRefused, "slot " + std::to_string(slot) + ": " + same->unconvertible.front() +
                                                     " has characters without a UTF-8 form; it is not updated");
                }
                if (opts.onDuplicate == "update") {
                    Entry u = *same;
                    u.name = c.name;
                    u.number = c.number;
                    if (c.mark) u.mark = static_cast<uint8_t>(*c.mark);
                    for (const auto &[k, v] : c.fields) {
                        if (k < u.fields.size() && !v.empty()) u.fields[k] = v;
                    }
                    book->modify(slot, u);
                    report(updated, "updated", c, slot, "individual");
                } else {
                    report(skipped, "skipped", c, slot, "individual");
                }
            } else {
                slot = book->add(e);
                note(c, slot, "individual");
            }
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
    auto addGroup = [&](Contact c, const std::vector<std::pair<uint16_t, size_t>> &members, bool join) {
        if (auto p = textProblem(*book, h, c, opts.truncate, &cuts)) {
            refused.push_back({p->first, c.name, p->second});
            return;
        }
        // An existing group of that name (a group's number is empty).
        Entry existing;
        bool joining = false;
        if (join) {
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
            if (joining) in.insert(existing.links.begin(), existing.links.end());
            for (const auto &[m, line] : members) {
                if (in.count(m)) continue;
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
            const auto it = byUid.find(uid);
            if (it == byUid.end()) {
                refused.push_back({line, c.name, "member " + uid + " is not among the imported cards"});
            } else {
                members.emplace_back(it->second, line);
            }
        }
        addGroup(c, members, opts.onDuplicate != "fail");
    }
    for (const auto &[name, members] : csvGroups) {
        Contact c;
        c.group = true;
        c.name = name;
        c.line = members.front().second;
        addGroup(c, members, true);
    }

    std::sort(refused.begin(), refused.end(), [](const Refusal &a, const Refusal &b) { return a.line < b.line; });
    s.commit();  // what was added stays, beside the refusals
    if (ctx.json) {
        Json j{{"format", kind}, {"added", added}};
        if (opts.onDuplicate == "skip") j["skipped"] = skipped;
        if (opts.onDuplicate == "update") j["updated"] = updated;
        j["cut"] = refusalsJson(cuts);
        j["refused"] = refusalsJson(refused);
        printJson(ctx, j);
    } else {
        ctx.out << "imported " << added.size() << " entries into " << path;
        if (opts.onDuplicate == "skip") ctx.out << ", skipped " << skipped.size();
        if (opts.onDuplicate == "update") ctx.out << ", updated " << updated.size();
        ctx.out << ", refused " << refused.size() << "\n";
    }
    for (const Refusal &r : cuts) {
        ctx.err << "phonebk: line " << r.line << " (\"" << visible(r.name) << "\"): warning: " << r.reason << "\n";
    }
    printRefusals(ctx, refused);
    return refused.empty() ? kExitOk : kExitRefused;
}

}  // namespace pbcli
