// Add to group: an individual joins a group. One link is added on each side,
// the group's mark follows the rule, and both records are written anew at
// the end of the file, the member's first and the group's directly after it;
// only then are the two slots pointed at the new copies.
#ifndef PHONEBK_GROUPS_ADD_TO_GROUP_H
#define PHONEBK_GROUPS_ADD_TO_GROUP_H

#include <cstdint>

#include "records/entry_memory.h"
#include "records/get_entry.h"
#include "groups/group_mark.h"
#include "platform/heap.h"
#include "store/file_io.h"
#include "store/layout.h"
#include "store/owned_bytes.h"
#include "store/slot_access.h"

namespace pb {

// The sum of the two records and packedWord that a join may reach.
inline constexpr uint32_t kJoinSizeLimit = 32766;

// Appends `slot` to an own entry's links, growing the array; the record
// grows by the link's 2 bytes. False when memory runs out (the entry is
// unchanged).
template <class L>
bool AppendLink(typename L::Entry *entry, uint16_t slot) {
    auto *grown = static_cast<uint16_t *>(
        heap::reallocate(entry->links, sizeof(uint16_t) * (size_t(entry->linkCount) + 1)));
    if (grown == nullptr) return false;
    entry->links = grown;
    entry->links[entry->linkCount] = slot;
    entry->linkCount = static_cast<uint16_t>(entry->linkCount + 1);
    entry->recordLength = static_cast<uint16_t>(entry->recordLength + 2);
    return true;
}

// Writes an entry read by get as a whole record at the current position:
// the head, an individual's field texts each with its NUL, then the links.
// PB_E_WRITE when a write fails or falls short.
template <class L>
bool WriteEntryRecord(typename L::Book *pb, const typename L::Entry &entry, PB_STATUS *status) {
    bool ok = writeFully<L>(pb, &entry, L::kHeadSize);
    if (ok && entry.entryType == PBE_INDIVIDUAL) {
        for (uint16_t i = 0; ok && i < pb->header.fieldCount; ++i) {
            const size_t units = fieldTextLength(entry.fields[i], kFieldUnits) + 1;
            ok = writeFully<L>(pb, entry.fields[i], static_cast<uint32_t>(units * L::kUnitBytes));
        }
    }
    if (ok) ok = writeFully<L>(pb, entry.links, 2u * entry.linkCount);
    if (!ok) *status = PB_E_WRITE;
    return ok;
}

// Checks, links, appends and points the slots; the two own entries are
// the caller's to release.
template <class L>
bool JoinGroup(typename L::Book *pb, typename L::Entry *group, uint16_t groupSlot,
               typename L::Entry *member, uint16_t memberSlot, PB_STATUS *status) {
    if (member->entryType != PBE_INDIVIDUAL) {
        *status = PB_E_FIRST_TYPE;
        return false;
    }
    if (group->entryType != PBE_GROUP) {
        *status = PB_E_SECOND_TYPE;
        return false;
    }
    for (uint16_t k = 0; k < group->linkCount; ++k) {
        if (group->links[k] == memberSlot) {
            *status = PB_E_ALREADY_MEMBER;
            return false;
        }
    }
    if (uint32_t(member->recordLength) + group->recordLength + pb->header.packedWord >
        kJoinSizeLimit) {
        *status = PB_E_TOOLONG;
        return false;
    }

    if (!AppendLink<L>(group, memberSlot) || !AppendLink<L>(member, groupSlot)) {
        *status = PB_E_NOMEM;
        return false;
    }
    group->mark = MarkAfterJoin<L>(*group, *member);

    uint32_t end = 0;
    if (!seekToEndTwice<L>(pb, &end, status)) return false;
    if (!appendStartIsSound<L>(*pb, end, 0, status)) return false;
    if (!WriteEntryRecord<L>(pb, *member, status) || !WriteEntryRecord<L>(pb, *group, status)) {
        return false;
    }
    // The group's record begins where the member's ends: a record's length
    // is exactly its head, fields and links, all of which were just written.
    // Both records were written below the family's offset limit, so the
    // sum fits 32 bits.
    const uint32_t memberAt = end;
    const auto groupAt = static_cast<uint32_t>(uint64_t(end) + member->recordLength);

    StoreInWindow<L>(pb, memberSlot, memberAt);
    StoreInWindow<L>(pb, groupSlot, groupAt);
    if (!WriteSlotValue<L>(pb, memberSlot, memberAt, status) ||
        !WriteSlotValue<L>(pb, groupSlot, groupAt, status)) {
        return false;
    }
    pb->header.packedWord = 0;
    return WritePackedWord<L>(pb, status);
}

template <class L>
int32_t AddToGroup(typename L::Book *pb, uint16_t group, uint16_t member, PB_STATUS *status) {
    *status = PB_OK;
    if (pb == nullptr) {
        *status = PB_E_ARGUMENT;
        return 0;
    }
    const uint16_t capacity = capacityOf<L>(*pb);
    if (group >= capacity || member >= capacity) {
        *status = PB_E_ARGUMENT;
        return 0;
    }
    typename L::Entry *groupEntry = GetEntry<L>(pb, nullptr, nullptr, nullptr, group, status);
    if (groupEntry == nullptr) return 0;
    typename L::Entry *memberEntry = GetEntry<L>(pb, nullptr, nullptr, nullptr, member, status);
    if (memberEntry == nullptr) {
        DiscardEntry<L>(pb, groupEntry);
        return 0;
    }
    const bool joined = JoinGroup<L>(pb, groupEntry, group, memberEntry, member, status);
    DiscardEntry<L>(pb, groupEntry);
    DiscardEntry<L>(pb, memberEntry);
    return joined ? 1 : 0;
}

}  // namespace pb

#endif
