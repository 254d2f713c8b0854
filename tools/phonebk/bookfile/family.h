// The two families of phonebook files, as the signature names them.
#ifndef PHONEBK_CLI_FAMILY_H
#define PHONEBK_CLI_FAMILY_H

#include <optional>
#include <string>

namespace pbcli {

enum class Family { Narrow, Wide };

// "narrow" or "wide".
const char *familyName(Family family);

// The family from the file's first two bytes; nothing when they are neither
// signature. Throws a ToolError (exit 4) when the file cannot be read.
std::optional<Family> familyOfFile(const std::string &path);

}  // namespace pbcli

#endif
