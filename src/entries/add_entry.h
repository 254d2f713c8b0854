// Add: a new individual or group into the lowest free slot. The record is
// appended at the end of the file, counted in entryCount and then pointed at
// by its slot; a group is written without links and each listed member is
// then linked through add-to-group.
#ifndef PHONEBK_ENTRIES_ADD_ENTRY_H
#define PHONEBK_ENTRIES_ADD_ENTRY_H

#include <cstdint>

#include "records/record_builders.h"
#include "groups/add_to_group.h"
#include "platform/heap.h"
#include "store/file_io.h"
#include "store/layout.h"
#include "store/owned_bytes.h"
#include "store/slot_access.h"

namespace pb {

// The lowest free slot in *slot; false with PB_E_FULL when every slot is in
// use, or with the lookup's PB_E_SEEK or PB_E_READ.
template <class L>
bool FindFreeSlot(typename L::Book *pb, uint16_t *slot, PB_STATUS *status) {
    const uint16_t capacity = capacityOf<L>(*pb);
    for (uint16_t s = 0; s < capacity; ++s) {
        const uint32_t value = LookupSlot<L>(pb, s, status);
        if (*status != PB_OK) return false;
        if (value == 0) {
            *slot = s;
            return true;
        }
    }
    *status = PB_E_FULL;
    return false;
}

// Appends the record, counts it and points the slot at it; the end of the
// file must lie past `recordsEnd`.
template <class L>
bool StoreNewRecord(typename L::Book *pb, uint16_t slot, const unsigned char *record,
                    uint16_t length, uint64_t recordsEnd, PB_STATUS *status) {
    uint32_t end = 0;
    if (!seekToEnd<L>(pb, &end)) {
        *status = PB_E_SEEKEND;
        return false;
    }
    if (!appendStartIsSound<L>(*pb, end, recordsEnd, status)) return false;
    if (!writeFully<L>(pb, record, length)) {
        *status = PB_E_WRITE;
        return false;
    }
    pb->header.entryCount = static_cast<uint16_t>(pb->header.entryCount + 1);
    if (!WriteEntryCount<L>(pb, status)) return false;
    return WriteSlot<L>(pb, slot, end, status);
}

template <class L>
int32_t AddEntry(typename L::Book *pb, typename L::Entry *entry, PB_STATUS *status) {
    *status = PB_OK;
    if (pb == nullptr || entry == nullptr) {
        *status = PB_E_ARGUMENT;
        return 0;
    }
    if (!fieldCountIsSound<L>(*pb, status)) return 0;
    const uint16_t members = entry->linkCount;  // as the caller gave it
    uint16_t slot = 0;
    if (!FindFreeSlot<L>(pb, &slot, status)) return 0;
    entry->index = slot;

    uint64_t recordsEnd = 0;
    unsigned char *record = BuildNewRecord<L>(pb, entry, &recordsEnd, status);
    if (record == nullptr) {
        if (*status == PB_OK) *status = PB_E_INVALID;
        return 0;
    }
    const bool stored =
        StoreNewRecord<L>(pb, slot, record, entry->recordLength, recordsEnd, status);
    heap::release(record);
    if (!stored) return 0;

    for (uint16_t k = 0; k < members; ++k) {
        if (AddToGroup<L>(pb, slot, entry->links[k], status) == 0) return 0;
    }
    return 1;
}

}  // namespace pb

#endif
