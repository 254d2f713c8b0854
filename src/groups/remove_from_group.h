// Remove from group: an individual leaves a group. Both records change in
// place: the link is overwritten by the record's last link, then the record
// shrinks by those 2 bytes, which stay behind as dead bytes. The group's
// mark is brought up to date first, by the leaving rule.
#ifndef PHONEBK_GROUPS_REMOVE_FROM_GROUP_H
#define PHONEBK_GROUPS_REMOVE_FROM_GROUP_H

#include <cstdint>

#include "records/entry_memory.h"
#include "records/get_entry.h"
#include "groups/group_mark.h"
#include "store/coding.h"
#include "store/file_io.h"
#include "store/layout.h"
#include "store/slot_access.h"

namespace pb {

// Position of the first occurrence of `slot` among the entry's links.
template <class L>
bool FindLink(const typename L::Entry &entry, uint16_t slot, uint16_t *position) {
    for (uint16_t k = 0; k < entry.linkCount; ++k) {
        if (entry.links[k] == slot) {
            *position = k;
            return true;
        }
    }
    return false;
}

// Takes link `position` out of the record at `offset`: the last link is
// written over it, then linkCount and recordLength are lowered by one link,
// in the file and in the entry. Links are addressed from the record's end.
// The two counts lie side by side in the head and are written together: a
// record whose length disagreed with its links could be neither read nor
// removed, so no single failure may leave one written without the other.
template <class L>
bool DropLink(typename L::Book *pb, uint32_t offset, typename L::Entry *entry, uint16_t position,
              PB_STATUS *status) {
    static_assert(kRecordLengthOffset == kLinkCountOffset + 2);
    const uint16_t n = entry->linkCount;
    const uint16_t length = entry->recordLength;
    const uint64_t linkAt = uint64_t(offset) + length - 2u * (n - position);
    unsigned char link[2];
    storeU16(link, entry->links[n - 1]);
    if (!writeAt<L>(pb, linkAt, link, 2, status)) return false;
    entry->linkCount = static_cast<uint16_t>(n - 1);
    entry->recordLength = static_cast<uint16_t>(length - 2);
    unsigned char counts[4];
    storeU16(counts, entry->linkCount);
    storeU16(counts + 2, entry->recordLength);
    return writeAt<L>(pb, uint64_t(offset) + kLinkCountOffset, counts, 4, status);
}

// Reads an entry by slot into an own entry and looks up its record's
// offset. Null with get's status, or with the lookup's PB_E_SEEK or
// PB_E_READ (the entry is then released).
template <class L>
typename L::Entry *ReadWithOffset(typename L::Book *pb, uint16_t slot, uint32_t *offset,
                                  PB_STATUS *status) {
    typename L::Entry *entry = GetEntry<L>(pb, nullptr, nullptr, nullptr, slot, status);
    if (entry == nullptr) return nullptr;
    *offset = LookupSlot<L>(pb, slot, status);
    if (*status != PB_OK) {
        DiscardEntry<L>(pb, entry);
        return nullptr;
    }
    return entry;
}

template <class L>
bool LeaveGroup(typename L::Book *pb, typename L::Entry *group, uint16_t groupSlot,
                uint32_t groupAt, typename L::Entry *member, uint16_t memberSlot, uint32_t memberAt,
                PB_STATUS *status) {
    if (group->entryType != PBE_GROUP) {
        *status = PB_E_FIRST_TYPE;
        return false;
    }
    if (member->entryType != PBE_INDIVIDUAL) {
        *status = PB_E_SECOND_TYPE;
        return false;
    }
    uint16_t inGroup = 0;
    if (!FindLink<L>(*group, memberSlot, &inGroup)) {
        *status = PB_E_GROUP_LACKS_MEMBER;
        return false;
    }
    uint16_t inMember = 0;
    if (!FindLink<L>(*member, groupSlot, &inMember)) {
        *status = PB_E_MEMBER_LACKS_GROUP;
        return false;
    }
    if (!UpdateMarkForLeave<L>(pb, *group, *member, memberSlot, groupAt, status) ||
        !DropLink<L>(pb, groupAt, group, inGroup, status) ||
        !DropLink<L>(pb, memberAt, member, inMember, status)) {
        return false;
    }
    pb->header.packedWord = 0;
    return WritePackedWord<L>(pb, status);
}

template <class L>
int32_t RemoveFromGroup(typename L::Book *pb, int16_t group, int16_t member, PB_STATUS *status) {
    *status = PB_OK;
    if (pb == nullptr) {
        *status = PB_E_ARGUMENT;
        return 0;
    }
    const int32_t capacity = capacityOf<L>(*pb);
    if (group < 0 || group >= capacity || member < 0 || member >= capacity) {
        *status = PB_E_ARGUMENT;
        return 0;
    }
    const auto groupSlot = static_cast<uint16_t>(group);
    const auto memberSlot = static_cast<uint16_t>(member);
    pb->header.packedWord = 0;  // before anything is read

    uint32_t groupAt = 0;
    typename L::Entry *groupEntry = ReadWithOffset<L>(pb, groupSlot, &groupAt, status);
    if (groupEntry == nullptr) return 0;
    uint32_t memberAt = 0;
    typename L::Entry *memberEntry = ReadWithOffset<L>(pb, memberSlot, &memberAt, status);
    if (memberEntry == nullptr) {
        DiscardEntry<L>(pb, groupEntry);
        return 0;
    }
    const bool left = LeaveGroup<L>(pb, groupEntry, groupSlot, groupAt, memberEntry, memberSlot,
                                    memberAt, status);
    DiscardEntry<L>(pb, groupEntry);
    DiscardEntry<L>(pb, memberEntry);
    return left ? 1 : 0;
}

}  // namespace pb

#endif
