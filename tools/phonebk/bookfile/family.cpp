/*
 * Tells which family a phonebook belongs to by comparing its first two bytes with the two
 * signatures, and gives each family the word that messages use.
 */
#include "family.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "disk_layout.h"
#include "host_file.h"
#include "status.h"

namespace pbcli {

namespace fs = std::filesystem;

const char *familyName(Family family) { return family == Family::Wide ? "wide" : "narrow"; }

std::optional<Family> familyOfFile(const std::string &path) {
    std::error_code ec;
    if (!fs::exists(host::fsPath(path), ec)) {
        throw ToolError(kExitIo, path + ": " + describeStatus(PB_E_NOFILE));
    }
    std::ifstream in(host::fsPath(path), std::ios::binary);
    if (!in) throw ToolError(kExitIo, path + ": the file cannot be read");
    unsigned char sig[2] = {0, 0};
    in.read(reinterpret_cast<char *>(sig), 2);
    // A file of fewer than two bytes skips both comparisons and gives nothing, just as two unknown
    // bytes do.
    if (in.gcount() == 2) {
        if (std::memcmp(sig, disk::Narrow::kSignature, 2) == 0) return Family::Narrow;
        if (std::memcmp(sig, disk::Wide::kSignature, 2) == 0) return Family::Wide;
    }
    return std::nullopt;
}

}  // namespace pbcli
