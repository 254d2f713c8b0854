/*
 * Builds the help texts of the command line and prints them on request. addHelp() registers
 * --version and the help subcommand, finishHelp() then fills in descriptions and footers, and
 * printHelp() runs after parsing with the words that `topic` received. finishHelp() has to come
 * after the last subcommand is added, because it visits those present at that moment.
 */
#include "help.h"

#include "output.h"
#include "status.h"

#ifndef PHONEBK_VERSION
#define PHONEBK_VERSION "unknown"
#endif

namespace pbcli {

// CLI11 keeps a reference to `topic` and fills it while parsing, so the vector must outlive the
// parse. Being a vector, it takes several words, such as group add.
CLI::App *addHelp(CLI::App &app, std::vector<std::string> &topic) {
    app.set_version_flag("--version", std::string("phonebk ") + PHONEBK_VERSION,
                         "print the version and exit");
    auto *help = app.add_subcommand("help", "print the help of a subcommand (phonebk help import)");
    help->add_option("SUBCOMMAND", topic, "the subcommand, e.g. import or group add");
    return help;
}

void finishHelp(CLI::App &app) {
    std::string globals = "Global options (before or after the subcommand):\n";
    for (const CLI::Option *o : app.get_options()) {
        if (o->get_name() == "--help" || o->get_name() == "--version") continue;
        std::string name = o->get_name(false, true);
        // A type size of 0 marks a flag, which takes no value and so shows no type.
        if (o->get_type_size() != 0) name += " " + o->get_type_name();
        globals += "  " + pad(name, 20) + o->get_description();
        if (!o->get_default_str().empty()) globals += " (default " + o->get_default_str() + ")";
        globals += "\n";
    }
    globals += "Exit codes: phonebk --help. The manual: man phonebk.";
    // A std::function, because the lambda calls itself for nested subcommands such as those of
    // group.
    const std::function<void(CLI::App *)> each = [&](CLI::App *parent) {
        for (CLI::App *sub : parent->get_subcommands([](CLI::App *) { return true; })) {
            sub->footer(globals);
            // Only an empty description is filled in, so a subcommand that describes its FILE
            // itself keeps its text.
            if (CLI::Option *file = sub->get_option_no_throw("FILE");
                file && file->get_description().empty()) {
                file->description(
                    sub->get_name() == "create"
                        ? "the new phonebook file"
                        : "the phonebook file (narrow or wide, known by its signature)");
            }
            each(sub);
        }
    };
    each(&app);
}

int printHelp(const CLI::App &app, const std::vector<std::string> &topic, std::ostream &out,
              std::ostream &err) {
    const CLI::App *at = &app;
    std::string prefix = "phonebk";
    for (const std::string &word : topic) {
        const CLI::App *next = nullptr;
        for (const CLI::App *sub : at->get_subcommands([](const CLI::App *) { return true; })) {
            if (sub->get_name() == word) next = sub;
        }
        if (!next) {
            std::string names;
            for (const CLI::App *sub : at->get_subcommands([](const CLI::App *) { return true; })) {
                names += (names.empty() ? "" : ", ") + sub->get_name();
            }
            err << "phonebk: no subcommand \"" << word << "\" here; there are " << names << "\n";
            return kExitRefused;
        }
        // The last name is left out because help() appends it. For "group add" the prefix ends as
        // "phonebk group" and the usage line reads "phonebk group add".
        if (at != &app) prefix += " " + at->get_name();
        at = next;
    }
    // Not help(), which would give the help of the subcommand parsed: help.
    out << (at == &app ? app.get_formatter()->make_help(&app, "phonebk", CLI::AppFormatMode::Normal)
                       : at->help(prefix));
    return kExitOk;
}

}  // namespace pbcli
