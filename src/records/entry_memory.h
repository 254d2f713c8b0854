// Entries that the library allocates, and their release.
//
// An own entry and its fields array and field buffers are zero-filled; its
// links array is not. Everything comes from the C heap through heap.h, and
// the release call gives back whatever the entry then holds.
#ifndef PHONEBK_ENTRIES_ENTRY_MEMORY_H
#define PHONEBK_ENTRIES_ENTRY_MEMORY_H

#include <cstdint>

#include "platform/heap.h"
#include "store/layout.h"

namespace pb {

// Releases an entry that the library allocated: every field buffer, the
// fields array, the links array, then the entry. Writes the status only with
// PB_E_ARGUMENT (null handle or entry) or PB_E_MISSING_BUFFER (a buffer
// missing that the entry's type or linkCount calls for); a missing buffer never stops the release.
template <class L>
void FreePBE(typename L::Book *pb, typename L::Entry *entry, PB_STATUS *status) {
    if (pb == nullptr || entry == nullptr) {
        *status = PB_E_ARGUMENT;
        return;
    }
    const bool individual = entry->entryType == PBE_INDIVIDUAL;
    if (entry->fields != nullptr) {
        for (uint16_t i = 0; i < pb->header.fieldCount; ++i) {
            if (entry->fields[i] != nullptr) {
                heap::release(entry->fields[i]);
            } else if (individual) {
                *status = PB_E_MISSING_BUFFER;
            }
        }
        heap::release(entry->fields);
    } else if (individual) {
        *status = PB_E_MISSING_BUFFER;
    }
    if (entry->links != nullptr) {
        heap::release(entry->links);
    } else if (entry->linkCount != 0) {
        *status = PB_E_MISSING_BUFFER;
    }
    heap::release(entry);
}

// Releases an own entry on a failure path, keeping the status of the failure.
template <class L>
void DiscardEntry(typename L::Book *pb, typename L::Entry *entry) {
    PB_STATUS ignored = PB_OK;
    FreePBE<L>(pb, entry, &ignored);
}

// Whether a new own entry gets its fields array and field buffers.
enum class EntryFields : bool { None, Allocated };

// A zero-filled entry; with EntryFields::Allocated, also its fields array and
// fieldCount zero-filled buffers of 60 units. Null when memory runs out,
// with whatever was allocated released.
template <class L>
typename L::Entry *AllocateEntry(typename L::Book *pb, EntryFields fields) {
    using Entry = typename L::Entry;
    using Char = typename L::Char;
    auto *entry = static_cast<Entry *>(heap::allocateZeroed(1, sizeof(Entry)));
    if (entry == nullptr || fields == EntryFields::None) return entry;
    const uint16_t count = pb->header.fieldCount;
    entry->fields = static_cast<Char **>(heap::allocateZeroed(count, sizeof(Char *)));
    if (entry->fields == nullptr) {
        DiscardEntry<L>(pb, entry);
        return nullptr;
    }
    for (uint16_t i = 0; i < count; ++i) {
        entry->fields[i] = static_cast<Char *>(heap::allocateZeroed(kFieldUnits, sizeof(Char)));
        if (entry->fields[i] == nullptr) {
            DiscardEntry<L>(pb, entry);
            return nullptr;
        }
    }
    return entry;
}

// The links array of an own entry, `count` elements, not zero-filled. An
// empty array is still an allocation, and still succeeds.
template <class L>
bool AllocateLinks(typename L::Entry *entry, uint16_t count) {
    entry->links = static_cast<uint16_t *>(heap::allocate(sizeof(uint16_t) * count));
    return entry->links != nullptr;
}

}  // namespace pb

#endif
