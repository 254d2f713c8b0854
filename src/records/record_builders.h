// The record builders of add and modify: each validates the caller's entry
// and returns the record it will write, a heap buffer of recordLength bytes
// that the caller releases, or null when the entry is refused. A refusal
// leaves PB_OK when a rule of the entry failed (the operation reports
// PB_E_INVALID) or the code of what happened: PB_E_DUPLICATE for a
// duplicate, PB_E_NOMEM for no memory, PB_E_SEEK or PB_E_READ when the
// duplicate test cannot read a slot (and for add when a member's head cannot
// be read, for modify when another slot points at the record).
#ifndef PHONEBK_ENTRIES_RECORD_BUILDERS_H
#define PHONEBK_ENTRIES_RECORD_BUILDERS_H

#include <cstdint>
#include <cstring>

#include "records/get_entry.h"
#include "records/record_rules.h"
#include "platform/heap.h"
#include "platform/text.h"
#include "store/layout.h"
#include "store/owned_bytes.h"
#include "store/slot_access.h"

namespace pb {

// A new group's members: each an individual in use. A member slot outside
// the phonebook is refused here, before anything is written; a slot that is
// free refuses with PB_OK, a head that cannot be read with its PB_E_SEEK or
// PB_E_READ.
template <class L>
bool MembersAreIndividuals(typename L::Book *pb, const typename L::Entry &group,
                           PB_STATUS *status) {
    if (group.linkCount != 0 && group.links == nullptr) return false;
    const uint16_t capacity = capacityOf<L>(*pb);
    HeadBuffer<L> local;
    for (uint16_t k = 0; k < group.linkCount; ++k) {
        if (group.links[k] >= capacity) return false;
        if (!ReadRecordHead<L>(pb, group.links[k], &local.head, status)) return false;
        if (local.head.entryType != PBE_INDIVIDUAL) return false;
    }
    return true;
}

// The record buffer with the entry's head part copied to its start.
template <class L>
unsigned char *AllocateRecord(const typename L::Entry &entry, PB_STATUS *status) {
    auto *record = static_cast<unsigned char *>(heap::allocate(entry.recordLength));
    if (record == nullptr) {
        *status = PB_E_NOMEM;
        return nullptr;
    }
    std::memcpy(record, &entry, L::kHeadSize);
    return record;
}

// An individual's new recordLength from its fields and `linkCount` links;
// false when a field is refused or the length does not fit.
template <class L>
bool SetIndividualLength(const typename L::Book *pb, typename L::Entry *entry, uint16_t linkCount) {
    uint64_t units = 0;
    uint16_t length = 0;
    if (!FieldUnits<L>(pb, *entry, &units) || !IndividualLength<L>(units, linkCount, &length)) {
        return false;
    }
    entry->recordLength = length;
    return true;
}

// The record of an entry whose recordLength is set: its head, the field
// texts of any entry but a group, then its links.
template <class L>
unsigned char *SerializeRecord(const typename L::Book *pb, const typename L::Entry &entry,
                               PB_STATUS *status) {
    unsigned char *record = AllocateRecord<L>(entry, status);
    if (record == nullptr) return nullptr;
    unsigned char *body = record + L::kHeadSize;
    if (entry.entryType != PBE_GROUP) body = PutFields<L>(pb, entry, body);
    if (entry.linkCount != 0) std::memcpy(body, entry.links, 2u * entry.linkCount);
    return record;
}

// Add's record: an individual's head and fields, or a group's head alone
// (its members are linked afterwards). Sets the entry's recordLength, and a
// group's linkCount to 0 once its members have passed; *recordsEnd is raised
// to the end of every record the duplicate test read.
template <class L>
unsigned char *BuildNewRecord(typename L::Book *pb, typename L::Entry *entry, uint64_t *recordsEnd,
                              PB_STATUS *status) {
    *status = PB_OK;
    if (!NamePasses<L>(*entry)) return nullptr;
    ScanNotes notes;
    notes.recordsEnd = *recordsEnd;
    if (FailsDuplicateTest<L>(pb, *entry, CompareLocale::UserDefault, &notes, status)) {
        return nullptr;
    }
    *recordsEnd = notes.recordsEnd;
    if (entry->entryType == PBE_INDIVIDUAL) {
        if (entry->linkCount != 0 || !SetIndividualLength<L>(pb, entry, 0)) return nullptr;
    } else if (entry->entryType == PBE_GROUP) {
        if (!MembersAreIndividuals<L>(pb, *entry, status)) return nullptr;
        entry->linkCount = 0;
        if (!NumberIsEmpty<L>(*entry)) return nullptr;
        entry->recordLength = static_cast<uint16_t>(L::kHeadSize);
    } else {
        return nullptr;
    }
    return SerializeRecord<L>(pb, *entry, status);
}

// True when the two texts of fixed fields of `units` are equal without
// regard to case.
template <class Char>
bool sameFieldText(const Char *a, const Char *b, size_t units) {
    return platform::equalNoCase(a, fieldTextLength(a, units), b, fieldTextLength(b, units));
}

// Modify's duplicate test, which reads every slot anyway and so also looks
// for another slot pointing at the record of `slot`: a record written in
// place must be this slot's alone, else PB_E_READ (store/owned_bytes.h).
template <class L>
bool ModifiedFailsDuplicateTest(typename L::Book *pb, const typename L::Entry &entry, uint16_t slot,
                                PB_STATUS *status) {
    ScanNotes notes;
    notes.ownSlot = slot;
    notes.ownOffset = LookupSlot<L>(pb, slot, status);
    if (*status != PB_OK) return true;
    if (FailsDuplicateTest<L>(pb, entry, CompareLocale::AsLastSet, &notes, status)) return true;
    if (!notes.shared) return false;
    *status = kDamaged;
    return true;
}

// Modify's record, validated against the stored entry of `slot`: the same
// type and links; a changed name or number passes the name rule and the
// duplicate test; a group keeps its length, mark and empty number; an
// individual needs a number and sound fields, and gets its new recordLength
// stored in the entry.
template <class L>
unsigned char *BuildModifiedRecord(typename L::Book *pb, uint16_t slot,
                                   const typename L::Entry *stored, typename L::Entry *entry,
                                   PB_STATUS *status) {
    *status = PB_OK;
    if (entry->entryType != stored->entryType) return nullptr;
    if (!sameFieldText(entry->name, stored->name, kNameUnits) ||
        !sameFieldText(entry->number, stored->number, kNumberUnits)) {
        if (!NamePasses<L>(*entry)) return nullptr;
        if (ModifiedFailsDuplicateTest<L>(pb, *entry, slot, status)) return nullptr;
    }
    if (entry->linkCount != stored->linkCount) return nullptr;
    if (entry->linkCount != 0 && entry->links == nullptr) return nullptr;
    for (uint16_t k = 0; k < entry->linkCount; ++k) {
        if (entry->links[k] != stored->links[k]) return nullptr;
    }
    const bool group = stored->entryType == PBE_GROUP;
    if (group) {
        if (entry->recordLength != stored->recordLength || entry->mark != stored->mark ||
            !NumberIsEmpty<L>(*entry)) {
            return nullptr;
        }
    } else {
        // Every number but an empty one passes.
        if (entry->number[0] == 0) return nullptr;
        if (!SetIndividualLength<L>(pb, entry, entry->linkCount)) return nullptr;
    }
    return SerializeRecord<L>(pb, *entry, status);
}

}  // namespace pb

#endif
