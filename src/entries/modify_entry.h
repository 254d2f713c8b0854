// Modify: a slot's record replaced by the caller's new version. A record that
// is not longer is written over the old one; a longer one is appended and
// the slot pointed at it. A changed mark of an individual is then carried to
// its groups by the mark rule.
#ifndef PHONEBK_ENTRIES_MODIFY_ENTRY_H
#define PHONEBK_ENTRIES_MODIFY_ENTRY_H

#include <cstdint>

#include "records/entry_memory.h"
#include "records/get_entry.h"
#include "records/record_builders.h"
#include "groups/group_mark.h"
#include "platform/heap.h"
#include "store/coding.h"
#include "store/file_io.h"
#include "store/layout.h"
#include "store/owned_bytes.h"
#include "store/slot_access.h"

namespace pb {

// Writes the new record of `length` bytes over the old one, or appends it
// when it is longer than `oldLength`, and writes packedWord when the length
// changed.
template <class L>
bool WriteModifiedRecord(typename L::Book *pb, uint16_t slot, const unsigned char *record,
                         uint16_t length, uint16_t oldLength, PB_STATUS *status) {
    if (length <= oldLength) {
        pb->header.packedWord = 0;
        const uint32_t at = LookupSlot<L>(pb, slot, status);
        if (*status != PB_OK) return false;
        if (!writeAt<L>(pb, at, record, length, status)) return false;
    } else {
        uint32_t end = 0;
        if (!seekToEndTwice<L>(pb, &end, status)) return false;
        if (!appendStartIsSound<L>(*pb, end, 0, status)) return false;
        if (!writeFully<L>(pb, record, length)) {
            *status = PB_E_WRITE;
            return false;
        }
        if (!WriteSlot<L>(pb, slot, end, status)) return false;
        pb->header.packedWord = 0;
    }
    return length == oldLength || WritePackedWord<L>(pb, status);
}

template <class L>
int32_t ModifyEntry(typename L::Book *pb, int16_t slot, typename L::Entry *entry,
                    PB_STATUS *status) {
    *status = PB_OK;
    if (pb == nullptr || entry == nullptr || slot < 0 || slot >= capacityOf<L>(*pb)) {
        *status = PB_E_ARGUMENT;
        return 0;
    }
    const auto s = static_cast<uint16_t>(slot);
    typename L::Entry *stored = GetEntry<L>(pb, nullptr, nullptr, nullptr, s, status);
    if (stored == nullptr) {
        *status = PB_E_NOENTRY;  // whatever get reported
        return 0;
    }
    unsigned char *record = BuildModifiedRecord<L>(pb, s, stored, entry, status);
    if (record == nullptr) {
        if (*status == PB_OK) *status = PB_E_INVALID;
        DiscardEntry<L>(pb, stored);
        return 0;
    }
    // A record's index is its slot, whatever the caller's entry holds.
    storeU16(record, s);
    bool ok =
        WriteModifiedRecord<L>(pb, s, record, entry->recordLength, stored->recordLength, status);
    heap::release(record);
    if (ok && entry->mark != stored->mark) {
        // The links are the stored ones (the builder made sure), and the
        // caller's entry carries the new mark.
        ok = PassMarkToGroups<L>(pb, *entry, s, status);
    }
    DiscardEntry<L>(pb, stored);
    return ok ? 1 : 0;
}

}  // namespace pb

#endif
