/*
 * Turns the CLI11 description of the command line into a bash or zsh completion script, returned
 * as one string. completionScript() picks the shell; bash() and zsh() then walk the subcommands,
 * gather option names and descriptions through optionsOf(), and set them into fixed script text.
 * The App is only read, but it has to be fully built by then: a subcommand added later is not in
 * the script.
 */
#include "completion.h"

#include <vector>

namespace pbcli {

namespace {

// The filter that accepts everything matters: without one, CLI11 returns just the subcommands
// parsed on this run.
std::vector<const CLI::App *> subcommandsOf(const CLI::App &app) {
    return app.get_subcommands([](const CLI::App *) { return true; });
}

// The options of a subcommand by their names (-N and --number apart), with
// their descriptions.
std::vector<std::pair<std::string, std::string>> optionsOf(const CLI::App &app,
                                                           bool withHelp = true) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const CLI::Option *o : app.get_options()) {
        // Callers pass false for the global list, so that --help is not offered twice beside the
        // subcommand's own.
        if (!withHelp && o == app.get_help_ptr()) continue;
        // CLI11 keeps the names without dashes, so they are put back here. A positional has
        // neither kind of name and adds nothing.
        for (const std::string &s : o->get_snames())
            out.emplace_back("-" + s, o->get_description());
        for (const std::string &l : o->get_lnames())
            out.emplace_back("--" + l, o->get_description());
    }
    return out;
}

// Drops the descriptions and puts `more` first: options -N and --number with more "show" give
// "show -N --number".
std::string joined(const std::vector<std::pair<std::string, std::string>> &options,
                   const std::string &more = "") {
    std::string s = more;
    for (const auto &o : options) s += (s.empty() ? "" : " ") + o.first;
    return s;
}

// Text inside a single-quoted zsh option description, where [ ] and : have meanings.
std::string zshQuoted(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\'') {
            // A single quote cannot be escaped inside single quotes, so this closes the string,
            // adds an escaped quote and opens it again: it's becomes it'\''s.
            out += "'\\''";
        } else if (c == '[' || c == ']' || c == ':' || c == '\\') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

std::string bash(const CLI::App &app) {
    const auto globals = optionsOf(app, false);
    std::string names;
    for (const CLI::App *sub : subcommandsOf(app))
        names += (names.empty() ? "" : " ") + sub->get_name();
    // The script's loop stops before the word being typed, so a half-typed subcommand is not yet
    // taken for `sub`. It steps over the value of --codepage, which would otherwise pass for the
    // subcommand.
    std::string s =
        "# bash completion for phonebk, written by `phonebk completion bash`.\n"
        "_phonebk() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} sub='' i\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case ${COMP_WORDS[i]} in\n"
        "            --codepage) ((i++)) ;;\n"
        "            -*) ;;\n"
        "            *) sub=${COMP_WORDS[i]}; break ;;\n"
        "        esac\n"
        "    done\n"
        "    local words\n"
        "    case $sub in\n"
        "        '') words='" +
        joined(optionsOf(app), names) + "' ;;\n";
    for (const CLI::App *sub : subcommandsOf(app)) {
        std::string nested;
        // The script tells subcommands apart by their first word alone, so the options of a
        // family's members are merged into the family's one list.
        auto options = optionsOf(*sub);
        for (const CLI::App *n : subcommandsOf(*sub)) {
            nested += (nested.empty() ? "" : " ") + n->get_name();
            for (auto &o : optionsOf(*n)) options.push_back(o);
        }
        s += "        " + sub->get_name() + ") words='" + joined(options, nested) + " " +
             joined(globals) + "' ;;\n";
    }
    s += "    esac\n"
         "    if [[ -z $sub || $cur == -* ]]; then\n"
         "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
         "    else\n"
         "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "    fi\n"
         "}\n"
         "complete -o filenames -o bashdefault -F _phonebk phonebk\n";
    return s;
}

// Writes a single _arguments call and the ;; that ends its case branch, so the caller must have
// written the branch's pattern just before.
void zshArguments(const CLI::App &app,
                  const std::vector<std::pair<std::string, std::string>> &globals, std::string &s,
                  const std::string &indent) {
    s += indent + "_arguments";
    for (const auto &[name, text] : optionsOf(app)) s += " '" + name + "[" + zshQuoted(text) + "]'";
    for (const auto &[name, text] : globals) s += " '" + name + "[" + zshQuoted(text) + "]'";
    s += " '*:file:_files' ;;\n";
}

std::string zsh(const CLI::App &app) {
    const auto globals = optionsOf(app, false);
    // compinit reads the #compdef tag from the first line of the file, so nothing may come before
    // it.
    std::string s =
        "#compdef phonebk\n"
        "# zsh completion for phonebk, written by `phonebk completion zsh`.\n"
        "_phonebk() {\n"
        "    local -a subcommands\n"
        "    subcommands=(\n";
    for (const CLI::App *sub : subcommandsOf(app)) {
        // _describe splits name from description at the first unescaped colon, which is why the
        // text goes through zshQuoted().
        s += "        '" + sub->get_name() + ":" + zshQuoted(sub->get_description()) + "'\n";
    }
    s += "    )\n"
         "    if (( CURRENT == 2 )); then\n"
         "        _describe 'subcommand' subcommands\n"
         "        return\n"
         "    fi\n"
         "    case $words[2] in\n";
    for (const CLI::App *sub : subcommandsOf(app)) {
        const auto nested = subcommandsOf(*sub);
        // CURRENT counts the command itself as word 1. A plain subcommand therefore completes its
        // options from word 3 on, while a family offers its members at word 3 and picks a member's
        // options by $words[3] after that.
        if (nested.empty()) {
            s += "        " + sub->get_name() + ") ";
            zshArguments(*sub, globals, s, "");
            continue;
        }
        s += "        " + sub->get_name() +
             ")\n            if (( CURRENT == 3 )); then\n                compadd";
        for (const CLI::App *n : nested) s += " " + n->get_name();
        s += "\n                return\n            fi\n            case $words[3] in\n";
        for (const CLI::App *n : nested) {
            s += "                " + n->get_name() + ") ";
            zshArguments(*n, globals, s, "");
        }
        s += "            esac ;;\n";
    }
    s += "    esac\n"
         "}\n"
         "_phonebk \"$@\"\n";
    return s;
}

}  // namespace

const std::vector<std::pair<std::string, Shell>> &shellNames() {
    static const std::vector<std::pair<std::string, Shell>> kNames{{"bash", Shell::Bash},
                                                                   {"zsh", Shell::Zsh}};
    return kNames;
}

std::string completionScript(const CLI::App &app, Shell shell) {
    return shell == Shell::Zsh ? zsh(app) : bash(app);
}

}  // namespace pbcli
