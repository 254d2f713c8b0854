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
// cannot be read comes back as 0 and stops the test like one; the status
// keeps what the last mark read left in it.
template <class L>
bool OthersAllMarked(typename L::Book *pb, const uint16_t *links, uint16_t linkCount,
                     uint16_t passOver, PB_STATUS *status) {
    for (uint16_t k = 0; k < linkCount; ++k) {
        if (links[k] == passOver) continue;
        uint32_t markAt = 0;
        if (ReadMark<L>(pb, links[k], &markAt, status) == 0) return false;
    }
    return true;
}

// Writes a group's mark byte in place, given its record's offset: PB_E_SEEK
// for the positioning, PB_E_WRITE for the write. Record offsets come from the slot
// lookup, which gives none inside the header or the index, so the byte
// lands in the group's own record.
template <class L>
bool WriteGroupMark(typename L::Book *pb, uint32_t recordOffset, uint8_t mark,
                    PB_STATUS *status) {
    return writeAt<L>(pb, uint64_t(recordOffset) + kMarkOffset, &mark, 1, status);
}

// Leaving: before `member` is taken out of the group whose record lies at
// `groupOffset`, sets the group's mark to 1 when the rule calls for it.
template <class L>
bool UpdateMarkForLeave(typename L::Book *pb, const typename L::Entry &group,
                        const typename L::Entry &member, uint16_t memberSlot,
                        uint32_t groupOffset, PB_STATUS *status) {
    if (group.mark != 0 || member.mark != 0) return true;
    if (!OthersAllMarked<L>(pb, group.links, group.linkCount, memberSlot, status)) return true;
    return WriteGroupMark<L>(pb, groupOffset, 1, status);
}

// Modify: carries an individual's changed mark to its groups, in the order
// of its links. False when a group cannot be read, a group's slot cannot be
// looked up, or a mark cannot be written; the groups before it are done.
template <class L>
bool PassMarkToGroups(typename L::Book *pb, const typename L::Entry &individual,
                      uint16_t slot, PB_STATUS *status) {
    for (uint16_t k = 0; k < individual.linkCount; ++k) {
        const uint16_t groupSlot = individual.links[k];
        if (individual.mark == 0) {
            uint32_t markAt = 0;
            // A free slot reads as 0, so nothing is written for a dangling
            // link (and never at offset 7).
            if (ReadMark<L>(pb, groupSlot, &markAt, status) == 1 &&
                !writeAt<L>(pb, markAt, &individual.mark, 1, status)) {
                return false;
            }
            continue;
        }
        typename L::Entry *group = GetEntry<L>(pb, nullptr, nullptr, nullptr, groupSlot, status);
        if (group == nullptr) return false;
        bool ok = true;
        if (OthersAllMarked<L>(pb, group->links, group->linkCount, slot, status)) {
            const uint32_t offset = LookupSlot<L>(pb, groupSlot, status);
            if (*status != PB_OK) {
                ok = false;
            } else if (offset != 0) {  // the group was just read, so its slot is in use
                ok = WriteGroupMark<L>(pb, offset, 1, status);
            }
        }
        DiscardEntry<L>(pb, group);
        if (!ok) return false;
    }
    return true;
}

}  // namespace pb

#endif
