// export and import: the file formats are in csv.cpp, vcard.cpp and
// ldif.cpp, what import does with a contact that does not fit in
// import_policy.cpp; here the entries are read and added through the
// library, each refusal reported with its line.
#include "exchange.h"

#include <algorithm>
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
#include "report.h"
#include "session.h"
#include "status.h"
#include "disk_layout.h"
#include "duplicates.h"
#include "import_policy.h"
#include "visible.h"

namespace pbcli {

namespace {

// --format, else the name's extension (.vcf, .vcard, .ldif, .ldi), else
// for an input what its first lines show (BEGIN:VCARD, dn:); CSV otherwise.
Format formatOf(std::optional<Format> format, const std::string &file,
                const std::string *input = nullptr) {
    // The order of the tests is the precedence: a given format wins even when the extension says
    // otherwise, and the text is looked at last, so "list.vcf" is taken as vCard whatever it
    // holds.
    if (format) return *format;
    const auto dot = file.rfind('.');
    // A name without a dot, "-" among them, has an empty extension and falls through to the text,
    // or to CSV when there is none. A dot in a folder name does no harm: "a.vcf/list" gives
    // "vcf/list", which matches nothing.
    const std::string ext = dot == std::string::npos ? "" : lower(file.substr(dot + 1));
    if (ext == "vcf" || ext == "vcard") return Format::Vcard;
    if (ext == "ldif" || ext == "ldi") return Format::Ldif;
    // Export passes no input, so an output name without a known extension goes straight to CSV.
    if (input) {
        if (const std::optional<Format> shown = formatShown(*input)) return *shown;
    }
    return Format::Csv;
}

// Used for warnings and contacts left out as well as refusals, since all are kept as Refusal. The
// "rule" key is present just when a rule was set; r.rule is dereferenced, so it has to point at a
// string, empty when there is no rule.
Json refusalsJson(const std::vector<Refusal> &refused) {
    Json list = Json::array();
    for (const Refusal &r : refused) {
        Json j{{"line", r.line}, {"name", r.name}, {"reason", r.reason}};
        if (*r.rule != '\0') j["rule"] = r.rule;
        list.push_back(j);
    }
    return list;
}

// Without --json, the command line's hint for each rule among the
// refusals and warnings of `lists`, once (a program reads the rules from
// the JSON).
void printHints(const Context &ctx, std::initializer_list<const std::vector<Refusal> *> lists) {
    // Rules are gathered first and printed afterwards, in the order they first appear across the
    // lists: rule A among the cuts, then A and B among the refusals, print the hint for A and then
    // for B. A rule whose hint is empty is passed over.
    if (ctx.json) return;
    std::vector<std::string> rules;
    for (const auto *list : lists) {
        for (const Refusal &r : *list) {
            if (*commandLineHint(r.rule) != '\0' &&
                std::find(rules.begin(), rules.end(), r.rule) == rules.end()) {
                rules.emplace_back(r.rule);
            }
        }
    }
    for (const std::string &rule : rules)
        ctx.err << "phonebk: hint: " << commandLineHint(rule) << "\n";
}

// The refusals one a line.
void printRefusals(const Context &ctx, const std::vector<Refusal> &refused) {
    // A refusal may have no name, and then the brackets are left out too. Name and reason pass
    // through visible() because they can hold text from the book or the input.
    for (const Refusal &r : refused) {
        ctx.err << "phonebk: line " << r.line
                << (r.name.empty() ? "" : " (\"" + visible(r.name) + "\")")
                << ": refused: " << visible(r.reason) << "\n";
    }
}

}  // namespace

int cmdExport(const Context &ctx, const std::string &path, const std::string &out,
              const ExportOptions &opts) {
    // Both tests on the output come before the book is opened, so a bad destination costs no
    // reading. "-" stands for standard output and skips them; --force lifts the second test but
    // not the one for a folder.
    if (out != "-" && host::isFolder(out))
        throw ToolError(kExitRefused, out + " is a folder; export writes a file");
    std::error_code ec;
    if (out != "-" && !ctx.force && std::filesystem::exists(out, ec)) {
        throw ToolError(kExitRefused, out + " exists; export does not replace it", Part::None,
                        "export-exists");
    }
    Session s(ctx, path, Access::Read);
    Phonebook *book = &s.book();
    const HeaderInfo h = book->header();
    std::vector<Session::Unread> unreadable;
    // Entries that cannot be read land in unreadable and do not stop the export; s.report() tells
    // of them once the readable ones are written.
    const auto entries = s.readAll(unreadable);
    std::vector<Refusal> refused;
    std::vector<std::string> notes;
    if (opts.vcardVersion && opts.format == Format::Csv)
        throw ToolError(kExitRefused, "--vcard needs a vCard export");
    // A vCard version by itself is enough to choose the format: with one given and no --format,
    // "list.csv" is still written as vCard. Without a version, the name decides.
    const Format format = opts.vcardVersion ? Format::Vcard : formatOf(opts.format, out);
    const VcardVersion version = opts.vcardVersion.value_or(VcardVersion::V4);
    // The whole text is built in memory before the output is opened, so a writer that throws
    // leaves no half-written file. The writers add to refused and notes as they go, which is why
    // both are printed later.
    const std::string text = format == Format::Vcard
                                 ? writeVcard(entries, h, refused, notes, version)
                             : format == Format::Ldif ? writeLdif(entries, h, refused, notes)
                                                      : writeCsv(entries, h, refused, notes);
    const std::string &kind = nameOf(formatNames(), format);
    if (out == "-") {
        ctx.out << text;
    } else {
        std::ofstream f(host::fsPath(out), std::ios::binary | std::ios::trunc);
        f << text;
        // The stream is closed before it is tested, because buffered bytes may reach the disk no
        // earlier than here and a full disk would otherwise go unnoticed.
        f.close();
        if (!f) throw ToolError(kExitIo, "cannot write " + out);
    }
    printRefusals(ctx, refused);
    printHints(ctx, {&refused});
    s.report(unreadable);
    for (const std::string &n : notes) ctx.err << "phonebk: note: " << visible(n) << "\n";
    // Each refusal is taken to stand for one entry not written: 10 entries with 2 refusals give 8.
    // A writer must not refuse the same entry twice, or this unsigned count comes out too low.
    const size_t written = entries.size() - refused.size();
    // With "-" the exported text already went to ctx.out, so no summary, JSON or plain, is mixed
    // into it.
    if (ctx.json && out != "-") {
        printJson(ctx,
                  Json{{"format", kind}, {"written", written}, {"refused", refusalsJson(refused)}});
    } else if (out != "-") {
        ctx.out << "exported " << written << " entries of " << path << " to " << out << " (" << kind
                << ")\n";
    }
    // One refused entry is enough for kExitRefused, although the file with the others has been
    // written and stays.
    return s.finish(refused.empty() ? kExitOk : kExitRefused);
}

namespace {

// Reads the input whole through istreambuf_iterator, which keeps white space and line ends as they
// are; the readers count lines on this text. A file is opened in binary mode for the same reason.
std::string inputBytes(const std::string &in) {
    std::string bytes;
    if (in == "-") {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return bytes;
    }
    if (host::isFolder(in)) throw ToolError(kExitRefused, in + " is a folder; import reads a file");
    std::ifstream f(host::fsPath(in), std::ios::binary);
    if (!f) throw ToolError(kExitIo, "cannot read " + in);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return bytes;
}

// Cuts, drops and shared numbers go through here: the contact was not refused for them, so the
// wording differs from printRefusals.
void printWarnings(const Context &ctx, const std::vector<Refusal> &warnings) {
    for (const Refusal &r : warnings) {
        ctx.err << "phonebk: line " << r.line << " (\"" << visible(r.name)
                << "\"): warning: " << visible(r.reason) << "\n";
    }
}

// The records of one file added to the book: individuals first, so that
// groups can name them; what was added, kept as it was, cut, dropped, left
// out and refused, for the report.
class Importer {
public:
    // Starts with the refusals the reader already made, so that report() shows them together with
    // those made here. owners_ is filled from the entries already in the book, which lets the
    // first contact be compared with them.
    Importer(const Context &ctx, Phonebook &book, const ImportOptions &opts,
             std::vector<Refusal> refused)
        : ctx_(ctx),
          book_(book),
          h_(book.header()),
          opts_(opts),
          refused_(std::move(refused)),
          owners_(book.all(nullptr)) {
        // Cutting long text and dropping what does not fit are both allowed by default. strict
        // forbids both, and truncate gives back the cutting alone: strict with truncate makes cut
        // true and drop false.
        rules_.cut = !opts.strict || opts.truncate;
        rules_.drop = !opts.strict;
        rules_.codepage = ctx.codepage;
    }
    // Has to run before groups(): it fills byUid_, leftOut_ and csvGroups_, from which groups()
    // finds the members. report() comes last.
    void individuals(std::vector<Contact> &contacts);
    void groups(const std::vector<Contact> &contacts);
    int report(const std::string &path, const std::string &kind);

private:
    bool fits(Contact &c);
    std::optional<uint16_t> store(const Contact &c);
    void listed(Json &list, const char *verb, const Contact &c, uint16_t slot,
                const std::string &what);
    void addGroup(Contact c, const std::vector<std::pair<uint16_t, size_t>> &members, bool join);
    void reportText(const std::string &path) const;

    // ctx_, book_ and opts_ are references and must outlive the importer; h_ is the header as it
    // was at construction.
    const Context &ctx_;
    Phonebook &book_;
    const HeaderInfo h_;
    const ImportOptions &opts_;
    ImportRules rules_;
    // Of these lists refused_ alone decides the exit status; the other four are warnings or
    // counts.
    std::vector<Refusal> refused_, cuts_, drops_, shared_, withoutNumber_;
    Json added_ = Json::array(), skipped_ = Json::array(), updated_ = Json::array();
    // Slot by uid, for contacts that were added, skipped or updated alike. When a uid comes twice,
    // the later contact takes its place.
    std::map<std::string, uint16_t> byUid_;
    std::set<std::string> leftOut_;  // uids of contacts without a number
    // A vector and not a map, so that new groups are made in the order the file first names them.
    // The size_t beside each slot is the line of the contact that named the group.
    std::vector<std::pair<std::string, std::vector<std::pair<uint16_t, size_t>>>>
        csvGroups_;  // name, members
    NumberOwners owners_;
};

void Importer::listed(Json &list, const char *verb, const Contact &c, uint16_t slot,
                      const std::string &what) {
    // The JSON list is filled in text mode too, because reportText() takes its counts from the
    // sizes of these lists.
    list.push_back(Json{{"line", c.line}, {"slot", slot}, {"name", c.name}, {"type", what}});
    if (!ctx_.json) {
        ctx_.out << "line " << c.line << ": " << verb << " " << what << " \"" << visible(c.name)
                 << "\" in slot " << slot << "\n";
    }
}

// The contact made to fit the book, or refused.
bool Importer::fits(Contact &c) {
    // When the contact is refused, the cuts and drops found on the way are thrown away, so it is
    // reported as refused and not also as cut.
    Fit fit = fitContact(book_, h_, c, rules_);
    if (fit.refusal) {
        refused_.push_back(*fit.refusal);
        return false;
    }
    cuts_.insert(cuts_.end(), fit.cuts.begin(), fit.cuts.end());
    drops_.insert(drops_.end(), fit.drops.begin(), fit.drops.end());
    return true;
}

// The slot of the individual: added, or with --on-duplicate the entry of
// the same name and number, left as it is or updated.
std::optional<uint16_t> Importer::store(const Contact &c) {
    // Each path returns a slot or throws ToolError, so individuals() uses the result without
    // testing it. With Fail no entry is looked up and the contact goes straight to book_.add().
    // The lookup uses the name after fits(), in the form it would be stored.
    auto same =
        opts_.onDuplicate == OnDuplicate::Fail ? std::nullopt : book_.getByName(c.name, c.number);
    if (!same) {
        Entry e;
        e.type = PBE_INDIVIDUAL;
        e.name = c.name;
        e.number = c.number;
        e.mark = static_cast<uint8_t>(c.mark.value_or(1));
        // The list gets one empty string for each field of the book, and k then indexes it
        // directly, so the keys in c.fields must be below h_.fieldCount.
        e.fields.assign(h_.fieldCount, "");
        for (const auto &[k, v] : c.fields) e.fields[k] = v;
        // Only a warning: the contact is added all the same, since two names may share a line.
        if (const auto other = owners_.otherName(c.number, c.name)) {
            shared_.push_back({c.lineOf("number"), c.name,
                               "number " + c.number + " dials the same as slot " +
                                   std::to_string(other->slot) + " (\"" + other->name + "\", " +
                                   other->number + ")"});
        }
        // The slot is set before the entry joins owners_, so that a later contact of the same file
        // with this number is warned with the right slot.
        e.slot = book_.add(e);
        owners_.add(e);
        listed(added_, "added", c, e.slot, "individual");
        return e.slot;
    }
    // The slot of the entry left alone is still returned, so groups in the file can have it as a
    // member.
    if (opts_.onDuplicate == OnDuplicate::Skip) {
        listed(skipped_, "skipped", c, same->slot, "individual");
        return same->slot;
    }
    if (!same->unconvertible.empty()) {  // its text would go back as the escapes it is shown with
        throw ToolError(kExitRefused,
                        "slot " + std::to_string(same->slot) + ": " + same->unconvertible.front() +
                            " has characters without a UTF-8 form; it is not updated");
    }
    // The update starts from the stored entry and lays the contact over it, so what the file does
    // not give stays. With fields "Sales" and "Berlin" stored, a contact giving "Support" and ""
    // leaves "Support" and "Berlin"; an empty value never erases.
    Entry u = *same;
    u.name = c.name;
    u.number = c.number;
    if (c.mark) u.mark = static_cast<uint8_t>(*c.mark);
    for (const auto &[k, v] : c.fields) {
        if (k < u.fields.size() && !v.empty()) u.fields[k] = v;
    }
    book_.modify(same->slot, u);
    listed(updated_, "updated", c, same->slot, "individual");
    return same->slot;
}

void Importer::individuals(std::vector<Contact> &contacts) {
    Progress progress(ctx_, "import", contacts.size(), 200);
    size_t done = 0;
    for (Contact &c : contacts) {
        progress.step(++done);
        if (c.group) continue;
        // The uid is remembered so that a group naming this contact is not given a refusal for it.
        if (c.phones.empty()) {  // nothing to dial: not an entry of a fax phonebook
            withoutNumber_.push_back({c.line, c.name, "no number"});
            if (!c.uid.empty()) leftOut_.insert(c.uid);
            continue;
        }
        // The uid of a refused contact enters neither byUid_ nor leftOut_, so a group that names
        // it gets a refusal for that member as well.
        if (!fits(c)) continue;
        try {
            const auto slot = store(c);
            if (!c.uid.empty()) byUid_[c.uid] = *slot;
            for (const std::string &g : c.groups) {
                auto it = std::find_if(csvGroups_.begin(), csvGroups_.end(),
                                       [&](auto &x) { return x.first == g; });
                if (it == csvGroups_.end()) it = csvGroups_.insert(csvGroups_.end(), {g, {}});
                it->second.emplace_back(*slot, c.line);
            }
        } catch (const ToolError &err) {
            // A refusal ends this contact alone; the loop goes on with the next.
            refused_.push_back({c.line, c.name, err.what(), err.rule()});
        }
    }
}

// A vCard group card or LDIF group record is added with the members it
// names; a CSV group name joins the group of that name, made when it is new.
void Importer::addGroup(Contact c, const std::vector<std::pair<uint16_t, size_t>> &members,
                        bool join) {
    // The contact is taken by value because fits() may change it, while groups() holds its
    // contacts const.
    if (!fits(c)) return;
    std::optional<Entry> existing;  // a group of that name (a group's number is empty)
    if (join) {
        if (auto found = book_.getByName(c.name, ""); found && found->isGroup()) existing = found;
    }
    try {
        uint16_t slot;
        // The slots already in the group, those it had and those added below, so a member named
        // twice or already present is passed over in silence.
        std::set<uint16_t> in;
        if (existing) {
            slot = existing->slot;
            in.insert(existing->links.begin(), existing->links.end());
        } else {
            Entry g;
            g.type = PBE_GROUP;
            g.name = c.name;
            g.mark = static_cast<uint8_t>(c.mark.value_or(1));
            slot = book_.add(g);
            listed(added_, "added", c, slot, "group");
        }
        // The inner try keeps one failed membership from ending the rest: it is refused with the
        // line of that member, while the group and its other members stay. The outer catch is left
        // with a group that could not be added.
        for (const auto &[m, line] : members) {
            if (in.count(m)) continue;
            try {
                book_.addToGroup(slot, m);
                in.insert(m);
            } catch (const ToolError &err) {
                refused_.push_back({line, c.name, std::string("membership: ") + err.what()});
            }
        }
    } catch (const ToolError &err) {
        refused_.push_back({c.line, c.name, err.what(), err.rule()});
    }
}

void Importer::groups(const std::vector<Contact> &contacts) {
    for (const Contact &c : contacts) {
        if (!c.group) continue;
        std::vector<std::pair<uint16_t, size_t>> members;
        for (const auto &[uid, line] : c.members) {
            // byUid_ holds individuals alone, so a group that names another group gets a refusal
            // for that member.
            if (const auto it = byUid_.find(uid); it != byUid_.end()) {
                members.emplace_back(it->second, line);
            } else if (!leftOut_.count(
                           uid)) {  // a member without a number was left out, and counted
                refused_.push_back(
                    {line, c.name, "member " + uid + " is not among the imported records"});
            }
        }
        // With Fail a group record is added as new even if the name is taken; with Skip or Update
        // it joins the group of that name.
        addGroup(c, members, opts_.onDuplicate != OnDuplicate::Fail);
    }
    for (const auto &[name, members] : csvGroups_) {
        Contact c;
        c.group = true;
        c.name = name;
        // A CSV group has no record of its own, so a refusal of it points at the first contact
        // that named it.
        c.line = members.front().second;
        addGroup(c, members, true);
    }
}

void Importer::reportText(const std::string &path) const {
    ctx_.out << "imported " << added_.size() << " entries into " << path;
    if (opts_.onDuplicate == OnDuplicate::Update) ctx_.out << ", updated " << updated_.size();
    // Skipped adds two lists: 2 duplicates and 3 contacts without a number print as 5. Cut and
    // dropped count single changes, so one contact can count more than once.
    ctx_.out << ", cut " << cuts_.size() << ", dropped " << drops_.size() << ", skipped "
             << skipped_.size() + withoutNumber_.size() << ", refused " << refused_.size() << "\n";
    if (withoutNumber_.empty()) return;
    const size_t n = withoutNumber_.size();
    ctx_.out << n << (n == 1 ? " contact" : " contacts") << " without a number left out"
             << (opts_.verbose ? ":" : " (--verbose lists them)") << "\n";
    for (const Refusal &r : opts_.verbose ? withoutNumber_ : std::vector<Refusal>()) {
        ctx_.out << "line " << r.line << ": left out \"" << visible(r.name) << "\": no number\n";
    }
}

int Importer::report(const std::string &path, const std::string &kind) {
    // Refusals come from the reader, the individuals and the groups in turn, so they are sorted
    // back into file order. The sort is not stable: those of one line may change places.
    std::sort(refused_.begin(), refused_.end(),
              [](const Refusal &a, const Refusal &b) { return a.line < b.line; });
    if (ctx_.json) {
        Json j{{"format", kind}, {"added", added_}};
        if (opts_.onDuplicate == OnDuplicate::Skip) j["skipped"] = skipped_;
        if (opts_.onDuplicate == OnDuplicate::Update) j["updated"] = updated_;
        j["cut"] = refusalsJson(cuts_);
        j["dropped"] = refusalsJson(drops_);
        j["withoutNumber"] = refusalsJson(withoutNumber_);
        j["sharedNumber"] = refusalsJson(shared_);
        j["refused"] = refusalsJson(refused_);
        printJson(ctx_, j);
    } else {
        reportText(path);
    }
    // Warnings and refusals go to ctx.err with --json as well, leaving the JSON alone on ctx.out.
    printWarnings(ctx_, cuts_);
    printWarnings(ctx_, drops_);
    printWarnings(ctx_, shared_);
    printRefusals(ctx_, refused_);
    printHints(ctx_, {&cuts_, &drops_, &shared_, &refused_});
    return refused_.empty() ? kExitOk : kExitRefused;
}

ReadResult readContacts(Format format, const InputText &input, const HeaderInfo &h,
                        const ImportOptions &opts) {
    if (format == Format::Vcard) return readVcard(input.text, h, input.declared);
    if (format == Format::Ldif) return readLdif(input.text, h);
    return readCsv(input.text, h, opts);
}

}  // namespace

int cmdImport(const Context &ctx, const std::string &path, const std::string &in,
              const ImportOptions &opts) {
    // The input is read and decoded before the book is opened for writing, so an unreadable file
    // ends the command with the book untouched.
    const InputText input = inputText(inputBytes(in), opts.encoding);
    Session s(ctx, path, Access::Write);
    Phonebook *book = &s.book();
    const Format format = formatOf(opts.format, in, &input.text);
    ReadResult read = readContacts(format, input, book->header(), opts);
    for (const std::string &n : read.notes) ctx.err << "phonebk: note: " << n << "\n";
    Importer importer(ctx, *book, opts, std::move(read.refused));
    // Individuals must be in the book before the groups, which link to them by slot.
    importer.individuals(read.contacts);
    importer.groups(read.contacts);
    s.commit();  // what was added stays, beside the refusals
    return importer.report(path, nameOf(formatNames(), format));
}

}  // namespace pbcli
