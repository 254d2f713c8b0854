// Get: one entry, by slot or by name and number, into the caller's entry or
// a new one.
#ifndef PHONEBK_ENTRIES_GET_ENTRY_H
#define PHONEBK_ENTRIES_GET_ENTRY_H

#include <cstdint>
#include <cstring>

#include "records/entry_memory.h"
#include "records/record_body.h"
#include "platform/text.h"
#include "store/layout.h"
#include "store/owned_bytes.h"
#include "store/slot_access.h"

namespace pb {

// A record head read into the head part of an entry; the rest stays zero.
template <class L>
struct HeadBuffer {
    typename L::Entry head;
    HeadBuffer() { std::memset(&head, 0, sizeof head); }
};

// True when the stored name and number fields equal the given texts without
// regard to case, each stored field taken up to its first NUL.
template <class L>
bool HasNameAndNumber(const typename L::Char *storedName, const typename L::Char *storedNumber,
                      const typename L::Char *name, size_t nameLength,
                      const typename L::Char *number, size_t numberLength) {
    return platform::equalNoCase(storedName, fieldTextLength(storedName, kNameUnits), name,
                                 nameLength) &&
           platform::equalNoCase(storedNumber, fieldTextLength(storedNumber, kNumberUnits), number,
                                 numberLength);
}

// The locale a name-and-number scan compares in (the narrow family always
// leaves it alone), and what it does with a slot whose head cannot be read.
enum class CompareLocale : bool { AsLastSet, UserDefault };
enum class Unreadable : bool { PassOver, StopScan };

// What a scan of every head learns besides its match: the end of the
// furthest record whose head it read (an append must start past it), and
// whether a slot other than `ownSlot` points at `ownOffset`, the record that
// the caller writes in place (0: none is looked for).
struct ScanNotes {
    uint64_t recordsEnd = 0;
    uint32_t ownOffset = 0;
    uint16_t ownSlot = 0;
    bool shared = false;

    void note(uint16_t slot, uint32_t offset, uint16_t recordLength) {
        const uint64_t recordEnd = uint64_t(offset) + recordLength;
        if (recordEnd > recordsEnd) recordsEnd = recordEnd;
        if (ownOffset != 0 && offset == ownOffset && slot != ownSlot) shared = true;
    }
};

// Scans the slots from 0 for the first record whose name and number equal
// the given texts, leaving its head in `head` and its slot in *slot. Free
// slots are passed over; a slot whose head cannot be read ends the scan
// with its status under Unreadable::StopScan, and is passed over otherwise.
// With CompareLocale::UserDefault the wide family sets the user's default
// locale once, before the first slot in use is compared. `notes`, if
// given, notes every record whose head was read before a match.
template <class L>
bool FindNameAndNumber(typename L::Book *pb, const typename L::Char *name, size_t nameLength,
                       const typename L::Char *number, size_t numberLength, CompareLocale locale,
                       Unreadable unreadable, typename L::Entry *head, uint16_t *slot,
                       ScanNotes *notes, PB_STATUS *status) {
    const uint16_t capacity = capacityOf<L>(*pb);
    bool localePending = L::kSetsUserLocale && locale == CompareLocale::UserDefault;
    for (uint16_t s = 0; s < capacity; ++s) {
        uint32_t offset = 0;
        if (!ReadRecordHeadAt<L>(pb, s, head, &offset, status)) {
            if (unreadable == Unreadable::StopScan && *status != PB_OK) return false;
            continue;
        }
        if (localePending) {
            platform::useUserLocale();
            localePending = false;
        }
        if (HasNameAndNumber<L>(head->name, head->number, name, nameLength, number, numberLength)) {
            *slot = s;
            return true;
        }
        if (notes != nullptr) notes->note(s, offset, head->recordLength);
    }
    return false;
}

// Fills an entry that exists already from a head just read (the file stands
// after it): the caller's entry, or an own entry (`own`) whose fields, if it
// has any, are allocated and whose links array is allocated here. False on
// failure with PB_E_NOMEM, PB_E_READ, PB_E_ARGUMENT (a caller's entry
// without fields for an individual) or PB_E_INVALID (a caller's entry
// without links for a record that has some); the entry is not released, and
// a caller's entry is untouched unless the body read fails.
template <class L>
bool FillFromHead(typename L::Book *pb, typename L::Entry *entry, const typename L::Entry &head,
                  bool own, PB_STATUS *status) {
    if (!headIsSound<L>(*pb, head)) {
        *status = PB_E_READ;  // damaged: no allocation, no read
        return false;
    }
    if (own) {
        if (!AllocateLinks<L>(entry, head.linkCount)) {
            *status = PB_E_NOMEM;
            return false;
        }
    } else if (head.entryType == PBE_INDIVIDUAL && entry->fields == nullptr) {
        // A caller's entry without field buffers cannot take an individual.
        *status = PB_E_ARGUMENT;
        return false;
    } else if (head.linkCount != 0 && entry->links == nullptr) {
        *status = PB_E_INVALID;
        return false;
    }
    std::memcpy(static_cast<void *>(entry), &head, L::kHeadSize);
    return ReadBody<L>(pb, entry, status);
}

// Fills an entry from a head just read (the file stands after it): into the
// caller's entry, or into a new own entry when `entry` is null. The own
// entry gets a fields array when the record is an individual, and a links
// array of linkCount always.
// Null on failure with PB_E_NOMEM, PB_E_READ, PB_E_ARGUMENT or PB_E_INVALID
// (FillFromHead); an own entry
// is then released.
template <class L>
typename L::Entry *FillEntry(typename L::Book *pb, typename L::Entry *entry,
                             const typename L::Entry &head, PB_STATUS *status) {
    if (!headIsSound<L>(*pb, head)) {
        *status = PB_E_READ;  // damaged: no allocation, no read
        return nullptr;
    }
    typename L::Entry *own = nullptr;
    if (entry == nullptr) {
        own = AllocateEntry<L>(
            pb, head.entryType == PBE_INDIVIDUAL ? EntryFields::Allocated : EntryFields::None);
        if (own == nullptr) {
            *status = PB_E_NOMEM;
            return nullptr;
        }
        entry = own;
    }
    if (!FillFromHead<L>(pb, entry, head, own != nullptr, status)) {
        if (own != nullptr) DiscardEntry<L>(pb, own);
        return nullptr;
    }
    return entry;
}

template <class L>
typename L::Entry *GetEntry(typename L::Book *pb, typename L::Entry *entry,
                            const typename L::Char *name, const typename L::Char *number,
                            uint16_t slot, PB_STATUS *status) {
    *status = PB_OK;
    if (pb == nullptr) {
        *status = PB_E_ARGUMENT;
        return nullptr;
    }
    const uint16_t capacity = capacityOf<L>(*pb);
    const bool byName = slot == kGetByNameSlot;
    if (byName ? name == nullptr || number == nullptr : slot >= capacity) {
        *status = PB_E_ARGUMENT;
        return nullptr;
    }
    if (!fieldCountIsSound<L>(*pb, status)) return nullptr;

    HeadBuffer<L> local;
    if (!byName) {
        uint32_t at = 0;
        if (!ReadRecordHeadAt<L>(pb, slot, &local.head, &at, status)) {
            // A free slot or a head that cannot be read is no entry; a slot
            // value inside the header or the index is damage and says so.
            if (slotValueIsSound<L>(*pb, at)) *status = PB_E_NOENTRY;
            return nullptr;
        }
    } else {
        uint16_t found = 0;
        if (!FindNameAndNumber<L>(pb, name, textLength(name), number, textLength(number),
                                  CompareLocale::UserDefault, Unreadable::StopScan, &local.head,
                                  &found, nullptr, status)) {
            if (*status == PB_OK) *status = PB_E_NOTFOUND;
            return nullptr;
        }
        local.head.index = found;
    }
    return FillEntry<L>(pb, entry, local.head, status);
}

}  // namespace pb

#endif
