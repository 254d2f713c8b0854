#include "app.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>

#include "command_table.h"
#include "context.h"
#include "help.h"
#include "lookup.h"
#include "status.h"
#include "visible.h"

namespace pbcli {

namespace {

constexpr const char *kNotes =
    "\n"
    "Every command holds a lock on the book while it runs: shared for the commands that only "
    "read,\n"
    "exclusive for those that write. A book that another command holds is waited for up to --wait\n"
    "seconds. The family (narrow or wide) is taken from the file's signature. Text is UTF-8 on "
    "the\n"
    "command line and in files; narrow text is converted through --codepage (default CP1252).";

// Edit distance, for the nearest subcommand to a mistyped one.
size_t distance(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// The first word that should name a subcommand (of phonebk, or of group),
// when it names none: a message with the nearest one.
std::optional<std::string> unknownSubcommand(const CLI::App &app, int argc,
                                             const char *const *argv) {
    const CLI::App *current = &app;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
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
        if (best <= std::max<size_t>(2, a.size() / 2))
            message += "; did you mean \"" + nearest + "\"?";
        return message + " (`phonebk" + (current == &app ? "" : " " + current->get_name()) +
               " --help` lists them)";
    }
    return std::nullopt;
}

// Standard output is flushed before the exit code stands: a write that
// failed is an I/O failure, except on a closed pipe, which ends quietly.
int finished(std::ostream &out, std::ostream &err, int code) {
    errno = 0;
    out.flush();
    if (out) return code;
    if (errno == EPIPE) return kExitIo;
    err << "phonebk: cannot write standard output"
        << (errno != 0 ? std::string(": ") + std::strerror(errno) : "") << "\n";
    return kExitIo;
}

// The global options, bound to the context.
void globalOptions(CLI::App &app, Context &ctx) {
    app.footer(std::string("Exit codes (every subcommand):\n") + kExitCodes + kNotes);
    app.require_subcommand(1);
    app.fallthrough();
    app.allow_windows_style_options(false);  // a path may begin with "/"
    app.add_flag("--json", ctx.json, "print results as JSON, for programs");
    app.add_option("--codepage", ctx.codepage, "8-bit code page of narrow text, as iconv names it")
        ->capture_default_str();
    app.add_option("--wait", ctx.waitSeconds,
                   "seconds to wait for a book that another command holds")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
}

// Every command of the table as a subcommand ("group add" under "group"),
// with the handler of each.
std::map<const CLI::App *, Handler> addCommands(CLI::App &app) {
    std::map<const CLI::App *, Handler> handlers;
    for (const Command &c : commandTable()) {
        const std::string name = c.name;
        const size_t space = name.find(' ');
        CLI::App *parent =
            space == std::string::npos ? &app : app.get_subcommand(name.substr(0, space));
        CLI::App *cmd = parent->add_subcommand(
            name.substr(space == std::string::npos ? 0 : space + 1), c.summary);
        if (c.declare) {
            handlers[cmd] = c.declare(*cmd);
        } else {
            cmd->require_subcommand(1);
        }
    }
    return handlers;
}

// The handler of the subcommand that was given, or of the one given inside it.
Handler chosen(const CLI::App &app, const std::map<const CLI::App *, Handler> &handlers) {
    for (const CLI::App *sub : app.get_subcommands()) {
        const auto it = handlers.find(sub);
        return it != handlers.end() ? it->second : chosen(*sub, handlers);
    }
    return nullptr;
}

int dispatch(const Context &ctx, const Handler &handler) {
    try {
        if (handler) return handler(ctx);
    } catch (const ToolError &e) {
        return reportError(ctx, e);
    } catch (const std::exception &e) {
        return reportError(ctx, kExitIo, e.what());
    }
    return kExitRefused;
}

}  // namespace

int run(int argc, const char *const *argv, std::ostream &out, std::ostream &err, bool progress,
        CheckMemo *checks) {
    std::setlocale(LC_ALL, "");
    Context ctx{out, err};
    ctx.progress = progress;
    ctx.checks = checks;

    CLI::App app{"phonebk: inspect, edit, check, compact, import and export phonebook files",
                 "phonebk"};
    globalOptions(app, ctx);
    const auto handlers = addCommands(app);
    std::vector<std::string> topic;
    auto *help = addHelp(app, topic);
    finishHelp(app);

    // --json asks for JSON errors even when the line around it is wrong.
    const bool jsonAsked = std::any_of(argv + 1, argv + argc,
                                       [](const char *a) { return std::string(a) == "--json"; });
    if (const auto unknown = unknownSubcommand(app, argc, argv)) {
        ctx.json = jsonAsked;
        return reportError(ctx, kExitRefused, *unknown);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        ctx.json = jsonAsked;
        if (e.get_exit_code() != 0 && ctx.json) return reportError(ctx, kExitRefused, e.what());
        const int code = app.exit(e, out, err);
        return code == 0 ? finished(out, err, kExitOk) : kExitRefused;
    }
    if (*help) return finished(out, err, printHelp(app, topic, out, err));
    return finished(out, err, dispatch(ctx, chosen(app, handlers)));
}

}  // namespace pbcli
