// The forward scan that both searches share: the caller's cursor, the hit
// read into an entry, and one match of look-ahead.
//
// The cursor is a signed 16-bit slot in the caller's memory, used as the
// scan position itself. It starts at 0 or -1 (slot 0); after a call it holds
// the slot of the next match, not yet taken (PB_OK), -1 after the last
// match (PB_S_LASTMATCH), or capacity when nothing matched (PB_E_NOTFOUND).
// The
// look-ahead costs one head read and one test, never a second body read.
#ifndef PHONEBK_SEARCH_FIND_SCAN_H
#define PHONEBK_SEARCH_FIND_SCAN_H

#include <cstdint>
#include <cstring>

#include "records/entry_memory.h"
#include "records/get_entry.h"
#include "platform/text.h"
#include "store/layout.h"
#include "store/owned_bytes.h"
#include "store/slot_access.h"

namespace pb {

// A stored name as a NUL-terminated text: the 32 units of the field with a
// terminator after the last one, so a name that fills the field is taken
// whole and nothing past the field is read.
// Both searches compare the name lower-cased. `field` is the stored name's
// 32 units, where they lie (copied, so they need no alignment).
template <class L>
struct NameText {
    typename L::Char text[kNameUnits + 1];
    explicit NameText(const typename L::Char *field) {
        std::memcpy(text, field, sizeof(typename L::Char) * kNameUnits);
        text[kNameUnits] = 0;
        platform::lowerInPlace(text);
    }
};

// Scans the slots from the cursor and returns the first record that
// `matches(head, slot)` accepts, read into the caller's entry or a new own
// entry, looking one match further to tell whether more follow.
//
// `patternGiven` is false when the caller passed no pattern (list). The test
// is called only for slots whose head was read; slots that are free or
// cannot be read are passed over. Statuses: PB_E_ARGUMENT for refused
// arguments, PB_E_NOMEM when memory runs out, PB_E_READ when the hit cannot
// be read (or is damaged), PB_E_ARGUMENT when a caller's entry without field
// buffers would receive an individual, PB_E_NOTFOUND when nothing matched,
// PB_S_LASTMATCH with the last match, PB_OK with a match that has another
// after it. On PB_E_NOMEM, PB_E_READ and that PB_E_ARGUMENT the cursor stays
// on the hit. An own entry
// carries fieldCount field buffers whatever the hit's type and is released
// whenever the result is null.
template <class L, class Test>
typename L::Entry *FindScan(typename L::Book *pb, typename L::Entry *entry, bool patternGiven,
                            int16_t *cursor, Test &&matches, PB_STATUS *status) {
    *status = PB_OK;
    if (pb == nullptr || !patternGiven || cursor == nullptr) {
        *status = PB_E_ARGUMENT;
        return nullptr;
    }
    const int32_t capacity = capacityOf<L>(*pb);
    if (*cursor < -1 || *cursor >= capacity) {
        *status = PB_E_ARGUMENT;
        return nullptr;
    }
    if (!fieldCountIsSound<L>(*pb, status)) return nullptr;

    typename L::Entry *own = nullptr;
    if (entry == nullptr) {
        // Its links wait for the hit, whose linkCount sizes them.
        own = AllocateEntry<L>(pb, EntryFields::Allocated);
        if (own == nullptr) {
            *status = PB_E_NOMEM;
            return nullptr;
        }
        entry = own;
    }
    if (*cursor == -1) *cursor = 0;

    HeadBuffer<L> local;
    bool hitTaken = false;
    for (; *cursor < capacity; ++*cursor) {
        const auto slot = static_cast<uint16_t>(*cursor);
        if (!ReadRecordHead<L>(pb, slot, &local.head, status)) continue;
        if (!matches(local.head, slot)) continue;
        if (hitTaken) {
            *status = PB_OK;  // a further match: the cursor stays on it
            return entry;
        }
        if (!FillFromHead<L>(pb, entry, local.head, own != nullptr, status)) {
            if (own != nullptr) DiscardEntry<L>(pb, own);
            return nullptr;
        }
        hitTaken = true;
    }
    if (hitTaken) {
        *status = PB_S_LASTMATCH;
        *cursor = -1;
        return entry;
    }
    if (own != nullptr) DiscardEntry<L>(pb, own);
    *status = PB_E_NOTFOUND;
    return nullptr;
}

}  // namespace pb

#endif
