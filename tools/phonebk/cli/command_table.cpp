/*
 * Declares the tool's commands to the argument parser and ties each to the function that runs it.
 * The run() of app.cpp goes through commandTable() and calls the declare function of each row that
 * has one; this adds the options to the subcommand and returns a handler. Once the line is parsed,
 * the handler of the chosen subcommand is called with the run's Context. Parser and handler meet
 * in a shared values object: the parser writes into it, the handler reads it later.
 */
#include "command_table.h"

#include <memory>
#include <optional>
#include <string>

#include "choice.h"
#include "commands.h"
#include "completion.h"
#include "duplicates.h"
#include "status.h"
#if PHONEBK_CLI_SERVE
#include "app.h"
#include "check.h"
#include "serve.h"
#endif

namespace pbcli {

namespace {

constexpr const char *kEntryHelp = "the entry: its slot, or its name (case does not matter)";
constexpr const char *kNumberHelp = "the number of the ENTRY named, where names repeat";
// Shared by the commands that change entries or memberships. compact and export word their own
// help, since their --force permits something else.
constexpr const char *kForceWriteHelp = "write to a book that check finds damaged";

// The values of one run, kept alive by the handler that reads them.
template <class Values>
std::shared_ptr<Values> values() {
    // CLI11 keeps references to the members until it parses, long after the declaring function has
    // returned, so they cannot be locals. Copies of a handler share the one object and see the
    // same parsed values.
    return std::make_shared<Values>();
}

// The context of the run with the command's --force.
Context forced(const Context &ctx, bool force) {
    // The Context arrives const, so the flag is set on a copy; the output streams are held by
    // reference and stay the same ones.
    Context c = ctx;
    c.force = force;
    return c;
}

struct PathOnly {
    std::string path;
};

std::shared_ptr<PathOnly> fileOnly(CLI::App &cmd, const char *help = nullptr) {
    auto v = values<PathOnly>();
    // The description is a std::string in CLI11, which must not be built from a null pointer,
    // hence the two calls.
    auto *file = help ? cmd.add_option("FILE", v->path, help) : cmd.add_option("FILE", v->path);
    file->required();
    return v;
}

Handler declareCreate(CLI::App &cmd) {
    struct V {
        std::string path;
        bool wide = false, large = false;
    };
    auto v = values<V>();
    cmd.add_option("FILE", v->path, "the new file")->required();
    cmd.add_flag("--wide", v->wide,
                 "wide family: UTF-16 text, version 2.x (default narrow, 8-bit text)");
    cmd.add_flag("--large", v->large,
                 "2500 slots (wide 2.2; a narrow file keeps 1000 usable slots)");
    // The lambda must read the values when it is called: while it is being built nothing is parsed
    // yet and both flags are still false.
    return [v](const Context &ctx) { return cmdCreate(ctx, v->path, v->wide, v->large); };
}

Handler declareInfo(CLI::App &cmd) {
    auto v = fileOnly(cmd);
    return [v](const Context &ctx) { return cmdInfo(ctx, v->path); };
}

Handler declareList(CLI::App &cmd) {
    auto v = fileOnly(cmd);
    return [v](const Context &ctx) { return cmdList(ctx, v->path); };
}

// FILE ENTRY and the number that tells apart entries of one name.
struct Target {
    std::string path, entry;
    std::optional<std::string> number;
    // Set by the parser only where the command adds --force: rm and edit do, show does not.
    bool force = false;
    // `option` is the spelling this command uses for the number: --number for show and rm, but
    // --current-number for edit, where --number is the new number.
    EntryRef ref(const char *option) const { return EntryRef{entry, number, option}; }
};

// CLI11 fills positionals in the order they are added, so FILE has to come before ENTRY: `show
// my.book Anna` gives path "my.book" and entry "Anna". With a null numberOption no such option is
// added and `number` stays without a value.
std::shared_ptr<Target> target(CLI::App &cmd, const char *numberOption) {
    auto v = values<Target>();
    cmd.add_option("FILE", v->path)->required();
    cmd.add_option("ENTRY", v->entry, kEntryHelp)->required();
    if (numberOption) cmd.add_option(numberOption, v->number, kNumberHelp);
    return v;
}

Handler declareShow(CLI::App &cmd) {
    auto v = target(cmd, "-N,--number");
    return [v](const Context &ctx) { return cmdShow(ctx, v->path, v->ref("--number")); };
}

Handler declareFind(CLI::App &cmd) {
    struct V {
        std::string path;
        std::vector<std::string> patterns;
        bool words = false;
        bool duplicates = false;
        std::optional<std::string> number;
    };
    auto v = values<V>();
    cmd.add_option("FILE", v->path)->required();
    // Not required, so that the parser lets through a search by --number or --duplicates alone.
    // FILE takes the first positional and the vector those after it.
    cmd.add_option("PATTERN", v->patterns, "pattern(s); case does not matter");
    cmd.add_flag("-w,--words", v->words, "every PATTERN must match a word of its own");
    cmd.add_flag("--duplicates", v->duplicates,
                 "the groups of individuals that share a dialled number");
    cmd.add_option(
        "-N,--number", v->number,
        "the individuals whose number dials the same: blanks, dashes, dots and parentheses "
        "do not count, a leading + is 00");
    return [v](const Context &ctx) {
        // --duplicates is decided first; patterns, --words and --number are handed on only when it
        // is absent.
        if (v->duplicates) return cmdFindDuplicates(ctx, v->path);
        return cmdFind(ctx, v->path, v->patterns, v->words, v->number);
    };
}

// Serves add and edit. `adding` decides only whether the name must be given, as an edit may change
// just the number or the mark. CLI11 keeps references into `o`, so callers pass a member of their
// shared values and never a local.
void entryOptions(CLI::App &cmd, EntryOptions &o, bool adding) {
    auto *name = cmd.add_option("-n,--name", o.name, "name (at most 32 characters)");
    if (adding) name->required();
    cmd.add_option("-N,--number", o.number, "dialling number (at most 47 characters)");
    // The range is tested while parsing, so `--mark 2` ends the run before a handler is called.
    cmd.add_option("-m,--mark", o.mark, "mark, 0 or 1")->check(CLI::Range(0, 1));
    // KEY=TEXT is only collected here; the parser tests neither the key nor the length.
    cmd.add_option(
        "-f,--field", o.fields,
        "field as KEY=TEXT, KEY its number (0-4) or label (COMPANY, BILL, DTMF, VOICE, EMAIL); "
        "at most 59 characters; repeatable");
}

Handler declareAdd(CLI::App &cmd) {
    struct V {
        std::string path;
        EntryOptions entry;
        bool force = false;
    };
    auto v = values<V>();
    cmd.add_option("FILE", v->path)->required();
    entryOptions(cmd, v->entry, true);
    cmd.add_flag("-g,--group", v->entry.group, "add a group");
    // The parser does not tie --member to --group: both go to cmdAdd in the EntryOptions just as
    // they were given.
    cmd.add_option("--member", v->entry.members,
                   "slot of a member individual (with --group); repeatable");
    cmd.add_flag("--force", v->force, kForceWriteHelp);
    return [v](const Context &ctx) { return cmdAdd(forced(ctx, v->force), v->path, v->entry); };
}

Handler declareEdit(CLI::App &cmd) {
    // The Target part supplies ref() and force, but target() cannot build this type, so its
    // options are repeated below. The number that picks the entry needs a name of its own, because
    // entryOptions() already takes -N and --number: with `--current-number 123 --number 456`, 123
    // goes into the reference and 456 into the changes.
    struct V : Target {
        EntryOptions changes;
    };
    auto v = values<V>();
    cmd.add_option("FILE", v->path)->required();
    cmd.add_option("ENTRY", v->entry, kEntryHelp)->required();
    entryOptions(cmd, v->changes, false);
    cmd.add_option("--current-number", v->number, kNumberHelp);
    cmd.add_flag("--force", v->force, kForceWriteHelp);
    return [v](const Context &ctx) {
        return cmdEdit(forced(ctx, v->force), v->path, v->ref("--current-number"), v->changes);
    };
}

Handler declareRemove(CLI::App &cmd) {
    auto v = target(cmd, "-N,--number");
    cmd.add_flag("--force", v->force, kForceWriteHelp);
    return [v](const Context &ctx) {
        return cmdRemove(forced(ctx, v->force), v->path, v->ref("--number"));
    };
}

// One body serves `group add` and `group rm`. A declare function receives nothing but its
// subcommand, so the direction is fixed as a template argument in the table and passed to cmdGroup
// as Join.
template <bool Join>
Handler declareMembership(CLI::App &cmd) {
    struct V {
        std::string path;
        // Slots are 16 bits wide, so a name, or a number such as 70000, already fails in the
        // parser. Whether the slot is in use is not tested here.
        uint16_t group = 0, member = 0;
        bool force = false;
    };
    auto v = values<V>();
    cmd.add_option("FILE", v->path)->required();
    cmd.add_option("GROUP", v->group, "slot of the group")->required();
    cmd.add_option("MEMBER", v->member, "slot of the individual")->required();
    cmd.add_flag("--force", v->force, kForceWriteHelp);
    return [v](const Context &ctx) {
        return cmdGroup(forced(ctx, v->force), v->path, Join, v->group, v->member);
    };
}

Handler declareCheck(CLI::App &cmd) {
    auto v = fileOnly(cmd);
    return [v](const Context &ctx) { return cmdCheck(ctx, v->path); };
}

Handler declareCompact(CLI::App &cmd) {
    struct V {
        std::string path;
        bool force = false;
    };
    auto v = values<V>();
    cmd.add_option("FILE", v->path)->required();
    cmd.add_flag("--force", v->force, "compact a damaged file too");
    // cmdCompact receives the flag twice, in the Context and as an argument of its own; both come
    // from v->force so that they agree.
    return [v](const Context &ctx) { return cmdCompact(forced(ctx, v->force), v->path, v->force); };
}

Handler declareRepair(CLI::App &cmd) {
    struct V {
        std::string path, output;
    };
    auto v = values<V>();
    cmd.add_option("FILE", v->path)->required();
    // Optional: without it cmdRepair receives an empty string.
    cmd.add_option("--output", v->output,
                   "write the repaired book here (a new file) and leave FILE as it is");
    return [v](const Context &ctx) { return cmdRepair(ctx, v->path, v->output); };
}

Handler declareExport(CLI::App &cmd) {
    struct V {
        std::string path, out;
        ExportOptions opts;
        bool force = false;
    };
    auto v = values<V>();
    cmd.add_option("FILE", v->path)->required();
    cmd.add_option("OUT", v->out, "output file, - for standard output")->required();
    auto *format = cmd.add_option("--format", v->opts.format,
                                  "csv, vcard or ldif (default: from OUT's extension, else csv)");
    // Turns the name into the enum value before it is stored: `--format CSV` is first matched
    // without regard to case and becomes "csv", then the number behind that name, which CLI11
    // converts into opts.format.
    choice(format, formatNames());
    auto *version = cmd.add_option("--vcard", v->opts.vcardVersion,
                                   "vCard version: 4.0, or 3.0 for older phones (implies vcard)");
    choice(version, vcardVersionNames());
    cmd.add_flag("--force", v->force, "replace OUT when it exists");
    return [v](const Context &ctx) {
        return cmdExport(forced(ctx, v->force), v->path, v->out, v->opts);
    };
}

Handler declareImport(CLI::App &cmd) {
    struct V {
        std::string path, in;
        ImportOptions opts;
        bool force = false;
    };
    auto v = values<V>();
    cmd.add_option("FILE", v->path)->required();
    cmd.add_option("IN", v->in, "input file, - for standard input")->required();
    auto *format = cmd.add_option(
        "--format", v->opts.format,
        "csv, vcard or ldif (default: from IN's extension or first lines, else csv)");
    choice(format, formatNames());
    cmd.add_option(
        "--encoding", v->opts.encoding,
        "encoding of 8-bit input, as iconv names it (default UTF-8; a byte order mark wins)");
    cmd.add_option("--delimiter", v->opts.delimiter,
                   "CSV field separator: one character or tab (default: the header row's comma, "
                   "semicolon or tab)");
    cmd.add_option("--map", v->opts.maps,
                   "CSV: read COLUMN as FIELD (name, given, middle, family, number, phone, mark, "
                   "groups, skip, "
                   "a field number or label); repeatable");
    cmd.add_flag(
        "--strict", v->opts.strict,
        "refuse a record instead of cutting its overlong text or dropping a part it cannot hold");
    cmd.add_flag("--truncate", v->opts.truncate,
                 "with --strict, still cut an overlong name or field (cutting is the default; a "
                 "number is never cut)");
    cmd.add_flag("--verbose", v->opts.verbose, "list the contacts left out for having no number");
    auto *duplicate =
        cmd.add_option("--on-duplicate", v->opts.onDuplicate,
                       "an entry with the same name and number exists: fail (refuse the "
                       "record), skip it, or update it with the record's parts");
    // The default shown in the help is looked up from the value already in opts, so the help
    // follows when that initial value changes.
    choice(duplicate, onDuplicateNames())
        ->default_str(nameOf(onDuplicateNames(), v->opts.onDuplicate));
    cmd.add_flag("--force", v->force, kForceWriteHelp);
    return [v](const Context &ctx) {
        return cmdImport(forced(ctx, v->force), v->path, v->in, v->opts);
    };
}

Handler declareDump(CLI::App &cmd) {
    auto v = fileOnly(cmd);
    return [v](const Context &ctx) { return cmdDump(ctx, v->path); };
}

#if PHONEBK_CLI_SERVE
constexpr int kLastPort = 65535;

Handler declareServe(CLI::App &cmd) {
    struct V {
        std::string path;
        int port = 0;
    };
    auto v = values<V>();
    cmd.add_option("FILE", v->path)->required();
    // 0 is inside the range because it is also the preset, which the help describes as a free
    // port; 65536 is refused while parsing.
    cmd.add_option("--port", v->port, "port to listen on (default: a free one)")
        ->check(CLI::Range(0, kLastPort));
    return [v](const Context &ctx) {
        // Each request of the page runs one command of this same table; the
        // page reads the book after each change, so a check is kept for it
        // (the first one made before the server starts).
        auto checks = std::make_shared<CheckMemo>();
        // The Context holds only a raw pointer to the memo. The local shared_ptr keeps it alive
        // until cmdServe returns, and the callback's own copy for as long as the callback exists.
        Context serving = ctx;
        serving.checks = checks.get();
        return cmdServe(serving, v->path, v->port,
                        [checks](int n, const char *const *args, std::ostream &o, std::ostream &e) {
                            // run() builds a new parser and a new Context for each request, so a
                            // setting such as --codepage does not pass from `serving` to it and
                            // has to stand in args. args is laid out like argv, with the program's
                            // name first, since run() reads from index 1. The false keeps progress
                            // bars off.
                            return run(n, args, o, e, false, checks.get());
                        });
    };
}
#endif

Handler declareDemo(CLI::App &cmd) {
    // Not made with fileOnly(), whose FILE is required: here the path may be left out and then
    // reaches cmdDemo empty.
    auto v = values<PathOnly>();
    cmd.add_option("--folder", v->path, "work here instead of a fresh temporary folder");
    return [v](const Context &ctx) { return cmdDemo(ctx, v->path); };
}

Handler declareCompletion(CLI::App &cmd) {
    // Bash is only a starting value; SHELL is required, so parsing either replaces it or fails.
    auto shell = std::make_shared<Shell>(Shell::Bash);
    choice(cmd.add_option("SHELL", *shell, "bash or zsh")->required(), shellNames());
    // This is the whole app only because completion stands at the top level of the table; under
    // another command, get_parent() would give that command instead. The pointer stays valid
    // because run() keeps the app until the handler has finished.
    const CLI::App *app = cmd.get_parent();
    // The script is made when the handler runs, not while declaring, so it sees the complete app,
    // including rows that come later in the table and the help added after them.
    return [shell, app](const Context &ctx) {
        ctx.out << completionScript(*app, *shell);
        return kExitOk;
    };
}

}  // namespace

// Order matters where a name has two words: addCommands splits "group add" at the space and asks
// the app for "group", which throws unless that row came earlier. A row whose declare is nullptr
// gets no handler and instead requires one of its own subcommands.
const std::vector<Command> &commandTable() {
    // Built once, on the first call; later calls return the same vector, so references to its rows
    // stay valid.
    static const std::vector<Command> kTable {
        {"create", "create an empty phonebook", Lock::Exclusive, declareCreate},
            {"info", "family, version, capacity, entries, file size, dead bytes", Lock::Shared,
             declareInfo},
            {"list", "list every entry in slot order", Lock::Shared, declareList},
            {"show", "show one entry with its fields and links", Lock::Shared, declareShow},
            {"find",
             "find entries by a wildcard pattern on the name (* and ?), "
             "or with --words by one pattern per word of the name",
             Lock::Shared, declareFind},
            {"add", "add an individual, or with --group a group and its members", Lock::Exclusive,
             declareAdd},
            {"edit", "change an entry's name, number, mark or fields", Lock::Exclusive,
             declareEdit},
            {"rm", "remove an entry (its links are undone first)", Lock::Exclusive, declareRemove},
            {"group", "add a member to a group or take it out", Lock::None, nullptr},
            {"group add", "make individual MEMBER a member of GROUP", Lock::Exclusive,
             declareMembership<true>},
            {"group rm", "take individual MEMBER out of GROUP", Lock::Exclusive,
             declareMembership<false>},
            {"check", "verify the file byte by byte; exit 0 sound, 3 damaged, 4 unreadable",
             Lock::Shared, declareCheck},
            {"compact", "rewrite the file without dead bytes (atomically)", Lock::Exclusive,
             declareCompact},
            {"repair",
             "a sound book of every entry that can be read, in its slot; "
             "the damaged one is kept beside it",
             Lock::Exclusive, declareRepair},
            {"export", "write the entries as CSV (RFC 4180), vCard 4.0 (RFC 6350) or LDIF",
             Lock::Shared, declareExport},
            {"import", "add the entries of a CSV, vCard or LDIF file", Lock::Exclusive,
             declareImport},
            {"dump", "the file as a table of offsets, bytes and meanings", Lock::Shared,
             declareDump},
#if PHONEBK_CLI_SERVE
            {"serve",
             "browse, search and change the book in a web browser, on this computer "
             "only (127.0.0.1); prints the address to open",
             Lock::None, declareServe},
#endif
            {"demo",
             "create a phonebook in a fresh temporary folder, add entries, "
             "list, find and export them, and say what was done",
             Lock::None, declareDemo},
            {"completion", "print a completion script for bash or zsh", Lock::None,
             declareCompletion},
    };
    return kTable;
}

}  // namespace pbcli
