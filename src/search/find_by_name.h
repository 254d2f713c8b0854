// Find by name pattern: the entries whose whole name matches a wildcard
// pattern without regard to case, one per call, in slot order.
#ifndef PHONEBK_SEARCH_FIND_BY_NAME_H
#define PHONEBK_SEARCH_FIND_BY_NAME_H

#include <cstdint>

#include "platform/text.h"
#include "search/find_scan.h"
#include "search/wildcard.h"
#include "store/layout.h"

namespace pb {

// Both the stored name and the caller's pattern are lower-cased in the
// process's current locale; the pattern in place, as soon as one record head
// has been read, so a scan that meets no record leaves it as it was.
template <class L>
typename L::Entry *FindFirstOrNext(typename L::Book *pb, typename L::Entry *entry,
                                   typename L::Char *pattern, int16_t *cursor, PB_STATUS *status) {
    bool patternLowered = false;
    auto nameMatches = [&](const typename L::Entry &head, uint16_t) {
        if (!patternLowered) {
            platform::lowerInPlace(pattern);
            patternLowered = true;
        }
        return WildcardMatch<L>(pattern, NameText<L>(head.name).text) != 0;
    };
    return FindScan<L>(pb, entry, pattern != nullptr, cursor, nameMatches, status);
}

}  // namespace pb

#endif
