// Import tests: fixture files, input files built in the test, the entries a
// phonebook holds afterwards, and the tool run with text on standard input.
#ifndef PHONEBK_CLI_TESTS_IMPORT_SUPPORT_H
#define PHONEBK_CLI_TESTS_IMPORT_SUPPORT_H

#include <fstream>
#include <iostream>
#include <sstream>

#include "cli_support.h"

namespace pbcli::test {

inline std::string fixturePath(const std::string &name) {
    return std::string(PHONEBK_CLI_FIXTURES) + "/" + name;
}

inline std::string written(const TempDir &dir, const std::string &name, const std::string &bytes) {
    const std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

inline Json listed(const std::string &book) {
    return cli({"--json", "list", book}).json()["entries"];
}

// name | number | the non-empty fields by label: what an entry is, in one line.
inline std::string summary(const Json &e) {
    std::string s = e["name"].get<std::string>() + " | " + e.value("number", std::string());
    if (e.contains("fields")) {
        for (const auto &[label, text] : e["fields"].items()) {
            if (!text.get<std::string>().empty())
                s += " | " + label + "=" + text.get<std::string>();
        }
    }
    return s;
}

inline std::vector<std::string> summaries(const std::string &book) {
    std::vector<std::string> out;
    for (const Json &e : listed(book)) out.push_back(summary(e));
    return out;
}

// The tool with `input` as its standard input.
inline Outcome cliWithInput(const std::string &input, const std::vector<std::string> &args) {
    std::istringstream in(input);
    std::streambuf *saved = std::cin.rdbuf(in.rdbuf());
    Outcome r = cli(args);
    std::cin.rdbuf(saved);
    return r;
}

inline size_t occurrences(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size()))
        ++n;
    return n;
}

}  // namespace pbcli::test

#endif
