// What the formats share: the fields by label.
#include <cstring>

#include "ascii.h"
#include "codepage.h"
#include "exchange.h"
#include "status.h"

namespace pbcli {

std::optional<size_t> fieldLabelled(const HeaderInfo &h, const std::string &label) {
    for (size_t k = 0; k < h.fieldCount; ++k) {
        if (lower(labelName(h, k)) == lower(label)) return k;
    }
    return std::nullopt;
}

}  // namespace pbcli
