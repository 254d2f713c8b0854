// The independent check of a phonebook file: invariants of the layout read
// straight from the bytes, each violation with the slot and file offset where
// it shows.
#ifndef PHONEBK_CLI_CHECK_H
#define PHONEBK_CLI_CHECK_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <functional>

#include "image.h"

namespace pbcli {

struct Violation {
    std::optional<uint16_t> slot;  // none for the header
    uint32_t offset = 0;
    std::string kind;              // a stable name, e.g. "link-one-sided"
    std::string message;
};

// Told the steps done of the whole as the check goes, for a progress bar.
using CheckProgress = std::function<void(uint64_t done, uint64_t total)>;

std::vector<Violation> checkImage(const Image &image, const CheckProgress &progress = {});

std::string describe(const Violation &v);

}  // namespace pbcli

#endif
