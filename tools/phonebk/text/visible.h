// Control characters in entry text: refused in text given to the tool, and
// shown escaped in text it prints, so that no stored name can move a
// terminal's cursor or hide the text beside it.
#ifndef PHONEBK_CLI_VISIBLE_H
#define PHONEBK_CLI_VISIBLE_H

#include <optional>
#include <string>

namespace pbcli {

// The first control character of UTF-8 text (C0, DEL or C1), as
// "U+001B at character 4"; nothing when there is none. `lines` lets tab,
// line feed and carriage return pass: a field may hold lines of text, a
// name or number may not.
std::optional<std::string> controlCharacter(const std::string &utf8, bool lines = false);

// The text with each control character written as \xNN (C0 and DEL) or
// \u00NN (C1), the way text without a UTF-8 form is shown too.
std::string visible(const std::string &utf8);

}  // namespace pbcli

#endif
