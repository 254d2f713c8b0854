// The group mark rule: a group's mark is the AND of its members' marks.
//
// Nothing computes the AND over all members at once. Add-to-group, remove-
// from-group and modify each keep it step by step, and each looks only at
// the marks this file names for it:
//   joining:  the first member gives the group its own mark; later, a member
//             with mark 0 clears a group whose mark is 1;
//   leaving:  a group and a leaving member both at 0 make the group 1 when
//             no other member is at 0;
//   modify:   an individual changed to 0 clears each of its groups at 1; one
//             changed to non-zero sets each group whose other members are
//             all non-zero.
// Marks in place are single bytes at record offset + 7; the slot window
// holds slot values only, so these writes leave it alone.
#ifndef PHONEBK_GROUPS_GROUP_MARK_H
#define PHONEBK_GROUPS_GROUP_MARK_H

#include <cstdint>

#include "records/entry_memory.h"
#include "records/get_entry.h"
#include "store/file_io.h"
#include "store/layout.h"
#include "store/owned_bytes.h"
#include "store/slot_access.h"

namespace pb {

// The group's mark once `member` has joined it; the group's links already
// count the new member.
template <class L>
uint8_t MarkAfterJoin(const typename L::Entry &group, const typename L::Entry &member) {
    if (group.linkCount == 1) return member.mark;
    if (group.mark == 1 && member.mark == 0) return 0;
    return group.mark;
}

// True when every member in `links` other than `passOver` has a mark other
// than 0, reading each from the file; stops at the first 0. A mark that
// cannot be read (PB_E_SEEK or PB_E_READ, left in the status) stops the test
// like a 0.
template <class L>
bool OthersAllMarked(typename L::Book *pb, const uint16_t *links, uint16_t linkCount,
                     uint16_t passOver, PB_STATUS *status) {
    for (uint16_t k = 0; k < linkCount; ++k) {
        if (links[k] == passOver) continue;
        uint32_t markAt = 0;
        if (ReadMark<L>(pb, links[k], &markAt, status) == 0 || *status != PB_OK) return false;
    }
    return true;
}

// Writes a group's mark byte in place, given its record's offset: PB_E_SEEK
// for the positioning, PB_E_WRITE for the write. Callers have read the
// group's head at that offset through its slot and found it a sound group's
// (store/owned_bytes.h), so the byte lands in the group's own record.
template <class L>
bool WriteGroupMark(typename L::Book *pb, uint32_t recordOffset, uint8_t mark, PB_STATUS *status) {
    return writeAt<L>(pb, uint64_t(recordOffset) + kMarkOffset, &mark, 1, status);
}

// Leaving: before `member` is taken out of the group whose record lies at
// `groupOffset`, sets the group's mark to 1 when the rule calls for it.
template <class L>
bool UpdateMarkForLeave(typename L::Book *pb, const typename L::Entry &group,
                        const typename L::Entry &member, uint16_t memberSlot, uint32_t groupOffset,
                        PB_STATUS *status) {
    if (group.mark != 0 || member.mark != 0) return true;
    if (!OthersAllMarked<L>(pb, group.links, group.linkCount, memberSlot, status)) return true;
    return WriteGroupMark<L>(pb, groupOffset, 1, status);
}

// A cleared mark reaching the group at `groupSlot`: its head is read and,
// when it is a sound group's at mark 1, the mark becomes 0. A free slot (a
// dangling link) is passed over. False with the read's PB_E_SEEK or
// PB_E_READ, with PB_E_READ for a slot past the book or a record that is no
// sound group (damage: nothing written), or with the write's status.
template <class L>
bool ClearGroupMark(typename L::Book *pb, uint16_t groupSlot, PB_STATUS *status) {
    if (!linkIsInBook<L>(*pb, groupSlot, status)) return false;
    HeadBuffer<L> local;
    uint32_t offset = 0;
    if (!ReadRecordHeadAt<L>(pb, groupSlot, &local.head, &offset, status)) {
        return *status == PB_OK;
    }
    if (!isSoundGroupHead<L>(*pb, local.head)) {
        *status = kDamaged;
        return false;
    }
    return local.head.mark != 1 || WriteGroupMark<L>(pb, offset, 0, status);
}

// A set mark reaching the group at `groupSlot`: read whole, it becomes 1
// when its members other than `slot` are all marked. False with
// PB_E_NOENTRY for a free slot (a dangling link), the code of a head that
// cannot be read, get's code for the rest of the record, PB_E_READ for a
// slot past the book or a record that is no group (damage: nothing
// written), or the lookup's or the write's status. A member's mark that cannot be read leaves the
// group as it is, the call going on, and its status in *markRead.
template <class L>
bool SetGroupMark(typename L::Book *pb, uint16_t groupSlot, uint16_t slot, PB_STATUS *markRead,
                  PB_STATUS *status) {
    if (!linkIsInBook<L>(*pb, groupSlot, status)) return false;
    HeadBuffer<L> local;
    uint32_t at = 0;
    if (!ReadRecordHeadAt<L>(pb, groupSlot, &local.head, &at, status)) {
        if (*status == PB_OK) *status = PB_E_NOENTRY;
        return false;
    }
    typename L::Entry *group = FillEntry<L>(pb, nullptr, local.head, status);
    if (group == nullptr) return false;
    bool ok = true;
    if (group->entryType != PBE_GROUP) {
        *status = kDamaged;
        ok = false;
    } else if (OthersAllMarked<L>(pb, group->links, group->linkCount, slot, status)) {
        const uint32_t offset = LookupSlot<L>(pb, groupSlot, status);
        if (*status != PB_OK) {
            ok = false;
        } else if (offset != 0) {  // the group was just read, so its slot is in use
            ok = WriteGroupMark<L>(pb, offset, 1, status);
        }
    } else if (*status != PB_OK && *markRead == PB_OK) {
        *markRead = *status;
    }
    DiscardEntry<L>(pb, group);
    return ok;
}

// Modify: carries an individual's changed mark to its groups, in the order
// of its links. False when a group cannot be read or is not a sound group,
// a group's slot cannot be looked up, or a mark cannot be read or written;
// the groups before it are done. A member's mark that cannot be read while
// a set mark is passed on does not stop the call: its status is the call's
// once the groups are done.
template <class L>
bool PassMarkToGroups(typename L::Book *pb, const typename L::Entry &individual, uint16_t slot,
                      PB_STATUS *status) {
    PB_STATUS markRead = PB_OK;
    for (uint16_t k = 0; k < individual.linkCount; ++k) {
        const uint16_t groupSlot = individual.links[k];
        const bool ok = individual.mark == 0
                            ? ClearGroupMark<L>(pb, groupSlot, status)
                            : SetGroupMark<L>(pb, groupSlot, slot, &markRead, status);
        if (!ok) return false;
    }
    *status = markRead;
    return true;
}

}  // namespace pb

#endif
