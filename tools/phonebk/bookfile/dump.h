// The file as an annotated table: offset, bytes and meaning of every part,
// from the header through the slot index to each record and the dead ranges
// between them.
#ifndef PHONEBK_CLI_DUMP_H
#define PHONEBK_CLI_DUMP_H

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace pbcli {

struct DumpRow {
    uint32_t offset = 0;
    uint32_t length = 0;
    std::string bytes;    // "1A BB", "41 6E 6E, then 29 × 00", "3996 × 00"
    std::string meaning;  // "signature", "slot 0: record at offset 4160"
};

// `codepage` is the narrow family's 8-bit text, as iconv names it.
std::vector<DumpRow> dumpImage(const Image &image, const std::string &codepage);

}  // namespace pbcli

#endif
