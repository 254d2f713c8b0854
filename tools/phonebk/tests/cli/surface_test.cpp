// The subcommands and options that --help lists are the ones the manual,
// the man page and the completion scripts name, and the manual's table of
// subcommands names no option that the tool does not have.
#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "cli_support.h"
#include "command_table.h"

namespace pbcli::test {
namespace {

std::string text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The lines of one section of a help text ("Options:", "Subcommands:").
std::vector<std::string> section(const std::string &help, const std::string &title) {
    std::vector<std::string> lines;
    std::istringstream in(help);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line == title) {
            inside = true;
        } else if (inside && line.empty()) {
            break;
        } else if (inside) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Every subcommand ("group add" for a nested one) with its long options, as
// --help lists them; "" for the global ones.
std::map<std::string, std::set<std::string>> surface() {
    std::map<std::string, std::set<std::string>> out;
    const std::regex option("--([a-z][a-z0-9-]*)");
    std::vector<std::vector<std::string>> todo{{}};
    while (!todo.empty()) {
        const std::vector<std::string> words = todo.back();
        todo.pop_back();
        std::vector<std::string> args = words;
        args.push_back("--help");
        const std::string help = cli(args).out;
        std::string name;
        for (const std::string &w : words) name += (name.empty() ? "" : " ") + w;
        std::set<std::string> &options = out[name];
        for (const std::string &line : section(help, "Options:")) {
            std::smatch m;
            const std::string head = line.substr(0, 28);
            if (std::regex_search(head, m, option) && m[0] != "--help") options.insert(m[0]);
        }
        for (const std::string &line : section(help, "Subcommands:")) {
            std::vector<std::string> next = words;
            next.push_back(line.substr(2, line.find(' ', 2) - 2));
            todo.push_back(next);
        }
    }
    return out;
}

bool mentions(const std::string &doc, const std::string &option) {
    return std::regex_search(doc, std::regex(option + "(?![a-z0-9-])"));
}

// --help lists the commands of the table, and those alone (with help and
// the global options); the rest of this file checks the manual, the man
// page and completion against what --help lists.
TEST(Surface, HelpListsTheTableOfCommands) {
    std::set<std::string> listed;
    for (const auto &[name, options] : surface()) listed.insert(name);
    std::set<std::string> table{"", "help"};
    for (const Command &c : commandTable()) table.insert(c.name);
    EXPECT_EQ(listed, table);
    for (const Command &c : commandTable()) {
        SCOPED_TRACE(c.name);
        // A family has members and no handler of its own.
        const bool family = c.declare == nullptr;
        const std::string name = c.name;
        EXPECT_EQ(family,
                  std::any_of(commandTable().begin(), commandTable().end(), [&](const Command &d) {
                      return std::string(d.name).rfind(name + " ", 0) == 0;
                  }));
    }
}

TEST(Surface, HelpManualManPageAndCompletionAgree) {
    const auto tool = surface();
    ASSERT_GT(tool.size(), 10u);
    const std::string manual = text(PHONEBK_CLI_MANUAL);
    const size_t tableAt = manual.find("\n## Subcommands");
    ASSERT_NE(tableAt, std::string::npos);
    const std::string table = manual.substr(tableAt, manual.find("\n### ", tableAt) - tableAt);
    std::string man = std::string(PHONEBK_CLI_MAN_PAGE).empty() ? "" : text(PHONEBK_CLI_MAN_PAGE);
    man = std::regex_replace(man, std::regex(R"(\\-)"), "-");
    man = std::regex_replace(man, std::regex(R"(\\f\[[A-Z]*\])"), "");
    const std::string dir = PHONEBK_CLI_COMPLETION;
    const std::string bash = dir.empty() ? "" : text(dir + "/phonebk");
    const std::string zsh = dir.empty() ? "" : text(dir + "/_phonebk");

    for (const auto &[name, options] : tool) {
        SCOPED_TRACE(name.empty() ? "global options" : name);
        if (!name.empty()) {
            EXPECT_NE(table.find((name.find(' ') == std::string::npos ? "| `" : "`") + name),
                      std::string::npos)
                << "not in the manual's table";
            if (!man.empty()) {
                EXPECT_NE(man.find(name), std::string::npos) << "not in the man page";
            }
            const std::string first = name.substr(0, name.find(' '));
            if (!bash.empty()) {
                EXPECT_NE(bash.find("        " + first + ") words="), std::string::npos);
                EXPECT_NE(zsh.find("'" + first + ":"), std::string::npos);
            }
        }
        for (const std::string &o : options) {
            SCOPED_TRACE(o);
            EXPECT_TRUE(mentions(manual, o)) << "not in the manual";
            if (!man.empty()) {
                EXPECT_TRUE(mentions(man, o)) << "not in the man page";
            }
            if (!bash.empty()) {
                const std::string first = name.substr(0, name.find(' '));
                const size_t at =
                    bash.find("        " + (name.empty() ? std::string("''") : first) + ") words=");
                ASSERT_NE(at, std::string::npos);
                EXPECT_TRUE(mentions(bash.substr(at, bash.find('\n', at) - at), o))
                    << "not in the bash completion";
                EXPECT_NE(zsh.find("'" + o + "["), std::string::npos)
                    << "not in the zsh completion";
            }
        }
    }

    // The other way round: each row of the manual's table names a
    // subcommand and only options that it (or the tool as a whole) has.
    const std::regex row(R"(\n\| `([a-z]+(?: (?:add|rm)(?= ))?)([^|]*)\|)");
    size_t rows = 0;
    for (std::sregex_iterator it(table.begin(), table.end(), row), end; it != end; ++it) {
        const std::string name = (*it)[1], rest = (*it)[2];
        SCOPED_TRACE(name);
        const auto found = tool.find(name);
#if !PHONEBK_CLI_SERVE
        if (name == "serve") continue;  // left out of this build
#endif
        if (found == tool.end()) {
            ADD_FAILURE() << "the manual's table names a subcommand the tool lacks";
            continue;
        }
        ++rows;
        const std::regex option("--[a-z][a-z0-9-]*");
        for (std::sregex_iterator o(rest.begin(), rest.end(), option); o != end; ++o) {
            const std::string opt = (*o)[0];
            EXPECT_TRUE(found->second.count(opt) || tool.at("").count(opt))
                << opt << " is not an option of it";
        }
    }
    EXPECT_GT(rows, 10u);
}

}  // namespace
}  // namespace pbcli::test
