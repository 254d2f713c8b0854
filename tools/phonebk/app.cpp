/*
 * Runs one phonebk command line from its words to an exit code. The subcommands are declared
 * first, with their options bound to local variables or to fields of the shared Context, which
 * parsing then fills. Before the parser runs, the words are searched for a mistyped subcommand, so
 * that the error can suggest the nearest name by edit distance. Afterwards help and completion are
 * answered directly, and other subcommands go to their command function, whose exceptions become
 * reported errors with an exit code. Results pass through a final flush of the output, which can
 * replace the exit code with an I/O failure.
 */
#include "app.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <optional>

#include "commands.h"
#if PHONEBK_CLI_SERVE
#include "serve.h"
#endif
#include "completion.h"
#include "context.h"
#include "duplicates.h"
#include "help.h"
#include "lookup.h"
#include "status.h"
#include "visible.h"

namespace pbcli {

namespace {

constexpr const char *kNotes =
    "\n"
    "Every command holds a lock on the book while it runs: shared for the commands that only read,\n"
    "exclusive for those that write. A book that another command holds is waited for up to --wait\n"
    "seconds. The family (narrow or wide) is taken from the file's signature. Text is UTF-8 on the\n"
    "command line and in files; narrow text is converted through --codepage (default CP1252).";

// Edit distance, for the nearest subcommand to a mistyped one.
size_t distance(const std::string &a, const std::string &b) {
    // One row of the usual table is enough: before round i, row[j] is the cost of turning the
    // first i-1 characters of a into the first j of b. For "lst" and "list" the result is 1, the
    // one inserted i.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // `diagonal` keeps the previous round's value at j-1, which row[j-1] no longer holds once
        // it has been overwritten.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// The first word that should name a subcommand (of phonebk, or of group),
// when it names none: a message with the nearest one.
std::optional<std::string> unknownSubcommand(const CLI::App &app, int argc, const char *const *argv) {
    // `current` moves down the tree as names are recognised: in `group add BOOK 3 4` it goes from
    // the app to group to add, and BOOK then ends the search because add has no subcommands.
    const CLI::App *current = &app;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A global option whose value is a separate word has to be listed here; otherwise the 5 of
        // `--wait 5 list` would be taken for a subcommand. The form `--wait=5` is one word and is
        // passed over by the test for a dash.
        if (a == "--codepage" || a == "--wait") {
            ++i;  // its value
            continue;
        }
        if (!a.empty() && a[0] == '-') continue;
        const auto subs = current->get_subcommands({});
        if (subs.empty()) return std::nullopt;  // the subcommand's own arguments from here
        std::string nearest;
        size_t best = SIZE_MAX;
        const CLI::App *named = nullptr;
        for (const CLI::App *sub : subs) {
            if (sub->get_name() == a) named = sub;
            const size_t d = distance(a, sub->get_name());
            // Strictly less, so on equal distances the subcommand met first is suggested.
            if (d < best) {
                best = d;
                nearest = sub->get_name();
            }
        }
        if (named != nullptr) {
            current = named;
            continue;
        }
        const std::string where = current == &app ? "" : " of " + current->get_name();
        std::string message = "there is no subcommand \"" + visible(a) + "\"" + where;
        // Up to two edits are tolerated for short words, and up to half the length for longer
        // ones: three letters allow 2, ten letters allow 5. Beyond that the suggestion is left
        // off.
        if (best <= std::max<size_t>(2, a.size() / 2)) message += "; did you mean \"" + nearest + "\"?";
        return message + " (`phonebk" + (current == &app ? "" : " " + current->get_name()) + " --help` lists them)";
    }
    return std::nullopt;
}

// Binds the options that add and edit share. Only add requires a name; for edit each part is
// optional. -N and --number are taken here for the entry's own number, which is why edit needs
// another option to pick between entries of the same name.
void entryOptions(CLI::App *cmd, EntryOptions &o, bool adding) {
    auto *name = cmd->add_option("-n,--name", o.name, "name (at most 32 characters)");
    if (adding) name->required();
    cmd->add_option("-N,--number", o.number, "dialling number (at most 47 characters)");
    cmd->add_option("-m,--mark", o.mark, "mark, 0 or 1")->check(CLI::Range(0, 1));
    cmd->add_option("-f,--field", o.fields,
                    "field as KEY=TEXT, KEY its number (0-4) or label (COMPANY, BILL, DTMF, VOICE, EMAIL); "
                    "at most 59 characters; repeatable");
}

// Standard output is flushed before the exit code stands: a write that
// failed is an I/O failure, except on a closed pipe, which ends quietly.
int finished(std::ostream &out, std::ostream &err, int code) {
    // Cleared so that an error left over from earlier work cannot be given as the reason; when it
    // is still 0 after the flush, the message has no reason.
    errno = 0;
    out.flush();
    if (out) return code;
    // The reader has gone, as with `| head`: no message, but the exit code still becomes kExitIo
    // in place of the command's own.
    if (errno == EPIPE) return kExitIo;
    err << "phonebk: cannot write standard output" << (errno != 0 ? std::string(": ") + std::strerror(errno) : "")
        << "\n";
    return kExitIo;
}

}  // namespace

int run(int argc, const char *const *argv, std::ostream &out, std::ostream &err, bool progress) {
    std::setlocale(LC_ALL, "");
    Context ctx{out, err};
    ctx.progress = progress;

    CLI::App app{"phonebk: inspect, edit, check, compact, import and export phonebook files", "phonebk"};
    app.footer(std::string("Exit codes (every subcommand):\n") + kExitCodes + kNotes);
    // CLI11 hands settings such as these down to a subcommand when it is created, so they come
    // before the first add_subcommand. require_subcommand(1) allows exactly one, and fallthrough
    // lets a global option follow the subcommand, as in `list FILE --json`.
    app.require_subcommand(1);
    app.fallthrough();
    app.allow_windows_style_options(false);  // a path may begin with "/"
    app.add_flag("--json", ctx.json, "print results as JSON, for programs");
    app.add_option("--codepage", ctx.codepage, "8-bit code page of narrow text, as iconv names it")
        ->capture_default_str();
    app.add_option("--wait", ctx.waitSeconds, "seconds to wait for a book that another command holds")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();

    // One variable serves several subcommands, since a single one runs per call: `file` is
    // repair's --output, export's OUT or import's IN. It stays empty when repair gets no --output.
    std::string path, file, folder;
    // A slot that does not fit in 16 bits, such as 70000, is refused by the parser rather than
    // wrapped.
    uint16_t group = 0, member = 0;
    bool wide = false, large = false, words = false;
    std::vector<std::string> patterns;
    EntryOptions entry;

    auto *create = app.add_subcommand("create", "create an empty phonebook");
    create->add_option("FILE", path, "the new file")->required();
    create->add_flag("--wide", wide, "wide family: UTF-16 text, version 2.x (default narrow, 8-bit text)");
    create->add_flag("--large", large, "2500 slots (wide 2.2; a narrow file keeps 1000 usable slots)");

    auto *info = app.add_subcommand("info", "family, version, capacity, entries, file size, dead bytes");
    info->add_option("FILE", path)->required();

    auto *list = app.add_subcommand("list", "list every entry in slot order");
    list->add_option("FILE", path)->required();

    std::string target;                          // show, edit, rm: a slot or a name
    std::optional<std::string> targetNumber;     // the number of that name, where names repeat
    std::optional<std::string> findNumber;
    const char *kEntry = "the entry: its slot, or its name (case does not matter)";
    auto *show = app.add_subcommand("show", "show one entry with its fields and links");
    show->add_option("FILE", path)->required();
    show->add_option("ENTRY", target, kEntry)->required();
    show->add_option("-N,--number", targetNumber, "the number of the ENTRY named, where names repeat");

    auto *find = app.add_subcommand("find", "find entries by a wildcard pattern on the name (* and ?), "
                                            "or with --words by one pattern per word of the name");
    find->add_option("FILE", path)->required();
    // Not marked required, because --duplicates or --number can stand in place of a pattern;
    // cmdFind may therefore receive an empty list.
    find->add_option("PATTERN", patterns, "pattern(s); case does not matter");
    find->add_flag("-w,--words", words, "every PATTERN must match a word of its own");
    bool duplicates = false;
    find->add_flag("--duplicates", duplicates, "the groups of individuals that share a dialled number");
    find->add_option("-N,--number", findNumber,
                     "the individuals whose number dials the same: blanks, dashes, dots and parentheses "
                     "do not count, a leading + is 00");

    auto *add = app.add_subcommand("add", "add an individual, or with --group a group and its members");
    add->add_option("FILE", path)->required();
    entryOptions(add, entry, true);
    add->add_flag("-g,--group", entry.group, "add a group");
    add->add_option("--member", entry.members, "slot of a member individual (with --group); repeatable");

    auto *edit = app.add_subcommand("edit", "change an entry's name, number, mark or fields");
    edit->add_option("FILE", path)->required();
    edit->add_option("ENTRY", target, kEntry)->required();
    entryOptions(edit, entry, false);
    edit->add_option("--current-number", targetNumber, "the number of the ENTRY named, where names repeat");

    auto *rm = app.add_subcommand("rm", "remove an entry (its links are undone first)");
    rm->add_option("FILE", path)->required();
    rm->add_option("ENTRY", target, kEntry)->required();
    rm->add_option("-N,--number", targetNumber, "the number of the ENTRY named, where names repeat");

    auto *grp = app.add_subcommand("group", "add a member to a group or take it out");
    grp->require_subcommand(1);
    auto *gadd = grp->add_subcommand("add", "make individual MEMBER a member of GROUP");
    auto *grm = grp->add_subcommand("rm", "take individual MEMBER out of GROUP");
    for (auto *g : {gadd, grm}) {
        g->add_option("FILE", path)->required();
        g->add_option("GROUP", group, "slot of the group")->required();
        g->add_option("MEMBER", member, "slot of the individual")->required();
    }

    auto *check = app.add_subcommand("check", "verify the file byte by byte; exit 0 sound, 3 damaged, 4 unreadable");
    check->add_option("FILE", path)->required();

    auto *compact = app.add_subcommand("compact", "rewrite the file without dead bytes (atomically)");
    compact->add_option("FILE", path)->required();
    compact->add_flag("--force", ctx.force, "compact a damaged file too");

    auto *repair = app.add_subcommand("repair", "a sound book of every entry that can be read, in its slot; "
                                                "the damaged one is kept beside it");
    repair->add_option("FILE", path)->required();
    repair->add_option("--output", file, "write the repaired book here (a new file) and leave FILE as it is");

    ExportOptions exporting;
    auto *exp = app.add_subcommand("export", "write the entries as CSV (RFC 4180), vCard 4.0 (RFC 6350) or LDIF");
    exp->add_option("FILE", path)->required();
    exp->add_option("OUT", file, "output file, - for standard output")->required();
    exp->add_option("--format", exporting.format, "csv, vcard or ldif (default: from OUT's extension, else csv)")
        ->check(CLI::IsMember({"csv", "vcard", "ldif"}));
    exp->add_option("--vcard", exporting.vcardVersion, "vCard version: 4.0, or 3.0 for older phones (implies vcard)")
        ->check(CLI::IsMember({"3.0", "4.0"}));

    ImportOptions importing;
    auto *imp = app.add_subcommand("import", "add the entries of a CSV, vCard or LDIF file");
    imp->add_option("FILE", path)->required();
    imp->add_option("IN", file, "input file, - for standard input")->required();
    imp->add_option("--format", importing.format,
                    "csv, vcard or ldif (default: from IN's extension or first lines, else csv)")
        ->check(CLI::IsMember({"csv", "vcard", "ldif"}));
    imp->add_option("--encoding", importing.encoding,
                    "encoding of 8-bit input, as iconv names it (default UTF-8; a byte order mark wins)");
    imp->add_option("--delimiter", importing.delimiter,
                    "CSV field separator: one character or tab (default: the header row's comma, semicolon or tab)");
    imp->add_option("--map", importing.maps,
                    "CSV: read COLUMN as FIELD (name, given, middle, family, number, phone, mark, groups, skip, "
                    "a field number or label); repeatable");
    imp->add_flag("--strict", importing.strict,
                  "refuse a record instead of cutting its overlong text or dropping a part it cannot hold");
    imp->add_flag("--truncate", importing.truncate,
                  "with --strict, still cut an overlong name or field (cutting is the default; a number is never cut)");
    imp->add_flag("--verbose", importing.verbose, "list the contacts left out for having no number");
    imp->add_option("--on-duplicate", importing.onDuplicate,
                    "an entry with the same name and number exists: fail (refuse the record), skip it, or update "
                    "it with the record's parts")
        ->check(CLI::IsMember({"fail", "skip", "update"}))
        ->capture_default_str();

    // The --force flags set the same ctx.force, but the meaning depends on the subcommand: compact
    // a damaged book, replace OUT, or write to a damaged book.
    exp->add_flag("--force", ctx.force, "replace OUT when it exists");
    for (auto *writer : {add, edit, rm, gadd, grm, imp}) {
        writer->add_flag("--force", ctx.force, "write to a book that check finds damaged");
    }

    auto *dump = app.add_subcommand("dump", "the file as a table of offsets, bytes and meanings");
    dump->add_option("FILE", path)->required();

#if PHONEBK_CLI_SERVE
    int port = 0;
    auto *serve = app.add_subcommand("serve", "browse, search and change the book in a web browser, on this computer "
                                              "only (127.0.0.1); prints the address to open");
    serve->add_option("FILE", path)->required();
    serve->add_option("--port", port, "port to listen on (default: a free one)")->check(CLI::Range(0, 65535));
#endif

    auto *demo = app.add_subcommand("demo", "create a phonebook in a fresh temporary folder, add entries, "
                                            "list, find and export them, and say what was done");
    demo->add_option("--folder", folder, "work here instead of a fresh temporary folder");

    std::string shell;
    auto *completion = app.add_subcommand("completion", "print a completion script for bash or zsh");
    completion->add_option("SHELL", shell, "bash or zsh")->required()->check(CLI::IsMember({"bash", "zsh"}));

    std::vector<std::string> topic;
    auto *help = addHelp(app, topic);
    finishHelp(app);

    // --json asks for JSON errors even when the line around it is wrong.
    const bool jsonAsked =
        std::any_of(argv + 1, argv + argc, [](const char *a) { return std::string(a) == "--json"; });
    // Runs ahead of app.parse, so ctx.json has not been filled yet and is set from the scan of
    // argv.
    if (const auto unknown = unknownSubcommand(app, argc, argv)) {
        ctx.json = jsonAsked;
        return reportError(ctx, kExitRefused, *unknown);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        ctx.json = jsonAsked;
        // CLI11 also throws to ask for help, with exit code 0; that is not an error, so it goes to
        // app.exit even with --json.
        if (e.get_exit_code() != 0 && ctx.json) return reportError(ctx, kExitRefused, e.what());
        const int code = app.exit(e, out, err);
        // CLI11's many error codes are folded into kExitRefused; printed help still has to reach
        // standard output, so its success goes through finished.
        return code == 0 ? finished(out, err, kExitOk) : kExitRefused;
    }
    // Help and completion need no book and are answered before dispatch, which has no branch for
    // either of them.
    if (*help) return finished(out, err, printHelp(app, topic, out, err));
    if (*completion) {
        out << completionScript(app, shell);
        return finished(out, err, kExitOk);
    }

    // show and rm fill `targetNumber` from --number, edit from --current-number, as its --number
    // is the new value. The option's name travels with the reference so that it matches the
    // subcommand.
    const EntryRef ref{target, targetNumber, *edit ? "--current-number" : "--number"};
    const auto dispatch = [&]() -> int {
        try {
            if (*create) return cmdCreate(ctx, path, wide, large);
            if (*info) return cmdInfo(ctx, path);
            if (*list) return cmdList(ctx, path);
            if (*show) return cmdShow(ctx, path, ref);
            if (*find && duplicates) return cmdFindDuplicates(ctx, path);
            if (*find) return cmdFind(ctx, path, patterns, words, findNumber);
            if (*add) return cmdAdd(ctx, path, entry);
            if (*edit) return cmdEdit(ctx, path, ref, entry);
            if (*rm) return cmdRemove(ctx, path, ref);
            // `group` itself has no branch: it requires a subcommand of its own, so one of these
            // two is set whenever it is.
            if (*gadd) return cmdGroup(ctx, path, true, group, member);
            if (*grm) return cmdGroup(ctx, path, false, group, member);
            if (*check) return cmdCheck(ctx, path);
            if (*compact) return cmdCompact(ctx, path, ctx.force);
            if (*repair) return cmdRepair(ctx, path, file);
            if (*exp) return cmdExport(ctx, path, file, exporting);
            if (*imp) return cmdImport(ctx, path, file, importing);
            if (*dump) return cmdDump(ctx, path);
            if (*demo) return cmdDemo(ctx, folder);
#if PHONEBK_CLI_SERVE
            if (*serve) return cmdServe(ctx, path, port);
#endif
        } catch (const LibraryError &e) {
            // LibraryError derives from ToolError, so its handler has to come first; in the other
            // order the library's status would be missing from the report.
            return reportError(ctx, e.exitCode(), e.what(), e.status());
        } catch (const ToolError &e) {
            return reportError(ctx, e.exitCode(), e.what());
        } catch (const std::exception &e) {
            // Whatever else derives from std::exception, such as std::bad_alloc, counts as an I/O
            // failure instead of leaving run.
            return reportError(ctx, kExitIo, e.what());
        }
        // Reached only when the chosen subcommand has no branch above; a new subcommand needs both
        // its declaration and a line in this list.
        return kExitRefused;
    };
    // The flush also follows an error reported by dispatch; if it fails, it overrides whatever
    // code the command returned.
    return finished(out, err, dispatch());
}

}  // namespace pbcli
