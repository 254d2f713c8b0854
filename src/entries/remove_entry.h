// Remove: every link of the entry is undone on the other side first, then
// the file is marked as holding dead bytes, the entry is uncounted and its
// slot freed. The record itself stays behind, unreachable.
#ifndef PHONEBK_ENTRIES_REMOVE_ENTRY_H
#define PHONEBK_ENTRIES_REMOVE_ENTRY_H

#include <cstdint>

#include "records/entry_memory.h"
#include "records/get_entry.h"
#include "groups/remove_from_group.h"
#include "store/layout.h"
#include "store/slot_access.h"

namespace pb {

// Undoes the entry's links in the order of its links, frees the slot. The
// status after a success is the first failed mark read that a
// remove-from-group reported with its success (later ones start afresh),
// since the writes after them keep the status on success.
template <class L>
bool RemoveRecord(typename L::Book *pb, const typename L::Entry &entry, uint16_t slot,
                  PB_STATUS *status) {
    const bool group = entry.entryType == PBE_GROUP;
    const auto self = static_cast<int16_t>(slot);
    PB_STATUS markRead = PB_OK;
    for (uint16_t k = 0; k < entry.linkCount; ++k) {
        const auto other = static_cast<int16_t>(entry.links[k]);
        const int32_t undone = group ? RemoveFromGroup<L>(pb, self, other, status)
                                     : RemoveFromGroup<L>(pb, other, self, status);
        if (undone == 0) return false;
        if (markRead == PB_OK) markRead = *status;
    }
    *status = markRead;
    pb->header.packedWord = 0;
    if (!WritePackedWord<L>(pb, status)) return false;
    pb->header.entryCount = static_cast<uint16_t>(pb->header.entryCount - 1);
    if (!WriteEntryCount<L>(pb, status)) return false;
    // The window follows only once the file holds the free slot.
    if (!WriteSlotValue<L>(pb, slot, 0, status)) return false;
    StoreInWindow<L>(pb, slot, 0);
    return true;
}

template <class L>
int32_t RemoveEntry(typename L::Book *pb, int16_t slot, PB_STATUS *status) {
    *status = PB_OK;
    if (pb == nullptr || slot < 0 || slot >= capacityOf<L>(*pb)) {
        *status = PB_E_ARGUMENT;
        return 0;
    }
    const auto s = static_cast<uint16_t>(slot);
    typename L::Entry *entry = GetEntry<L>(pb, nullptr, nullptr, nullptr, s, status);
    if (entry == nullptr) {
        *status = PB_E_NOMEM;  // whatever get reported
        return 0;
    }
    const bool removed = RemoveRecord<L>(pb, *entry, s, status);
    DiscardEntry<L>(pb, entry);
    return removed ? 1 : 0;
}

}  // namespace pb

#endif
