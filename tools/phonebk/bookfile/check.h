// The independent check of a phonebook file: invariants of the layout read
// straight from the bytes, each violation with the slot and file offset where
// it shows.
#ifndef PHONEBK_CLI_CHECK_H
#define PHONEBK_CLI_CHECK_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context.h"
#include "image.h"

namespace pbcli {

struct Violation {
    std::optional<uint16_t> slot;  // none for the header
    uint32_t offset = 0;
    std::string kind;              // a stable name, e.g. "link-one-sided"
    std::string message;
};

std::vector<Violation> checkImage(const Context &ctx, const Image &image);

std::string describe(const Violation &v);

}  // namespace pbcli

#endif
