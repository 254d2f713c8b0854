// An option that takes one of a few names and gives the enum value each
// stands for (--format csv, --on-duplicate skip).
#ifndef PHONEBK_CLI_CHOICE_H
#define PHONEBK_CLI_CHOICE_H

#include <CLI/CLI.hpp>
#include <string>
#include <utility>
#include <vector>

namespace pbcli {

// Binds `option` to the enum value of the name it is given, without regard
// to case. The help and a refusal show the names as a set
// ("TEXT:{csv,vcard,ldif}", "x not in {csv,vcard,ldif}"), as they do for a
// plain choice of strings; a CheckedTransformer alone would show the numbers
// behind the names and accept those numbers too.
template <class E>
CLI::Option *choice(CLI::Option *option, const std::vector<std::pair<std::string, E>> &names) {
    std::vector<std::string> keys;
    for (const auto &name : names) keys.push_back(name.first);
    // Kept as Validators: IsMember's own constructor would take a copy of
    // one for a set of names.
    const CLI::Validator member =
        CLI::IsMember(keys, CLI::ignore_case);  // gives the name as spelt here
    const CLI::Validator value = CLI::CheckedTransformer(names);
    CLI::Validator v(
        [member, value](std::string &input) {
            std::string refusal = member(input);
            return refusal.empty() ? value(input) : refusal;
        },
        member.get_description());
    return option->type_name("TEXT")->transform(v);
}

}  // namespace pbcli

#endif
