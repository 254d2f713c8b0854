// The rules that add and modify apply to an entry before its record is
// built: the name rule, the duplicate test, the field texts, a group's empty
// number and the length a record will have.
#ifndef PHONEBK_ENTRIES_RECORD_RULES_H
#define PHONEBK_ENTRIES_RECORD_RULES_H

#include <cstdint>
#include <cstring>

#include "records/get_entry.h"
#include "platform/text.h"
#include "store/layout.h"
#include "store/slot_access.h"

namespace pb {

inline constexpr uint32_t kMaxRecordLength = 0xFFFF;  // recordLength is a u16

// A name passes when, after at most 32 leading blanks, it holds a character
// that is not its terminator: an empty name, blanks only, or a field of 32
// blanks are refused. A tab counts as a character.
template <class L>
bool NamePasses(const typename L::Entry &entry) {
    size_t i = 0;
    while (i < kNameUnits && entry.name[i] == ' ') ++i;
    return i < kNameUnits && entry.name[i] != 0;
}

// The duplicate test: true when the entry is refused, with PB_E_DUPLICATE
// when another record already has this name and number, compared without
// regard to case as texts of their fields, or with the status of a slot
// that could not be read (a lookup, positioning or head read that failed or
// came back short, a slot value inside the header or the index): a slot the
// test cannot see might hold the duplicate. Free slots are passed over, and
// so is a head read in full whatever it holds; PB_OK when the scan is done.
// Add compares in the user's default locale (which the wide family sets
// first), modify in the locale as the process last set it. `notes`, if
// given, notes every record the scan read (ScanNotes).
template <class L>
bool FailsDuplicateTest(typename L::Book *pb, const typename L::Entry &entry, CompareLocale locale,
                        ScanNotes *notes, PB_STATUS *status) {
    HeadBuffer<L> local;
    uint16_t slot = 0;
    const bool found =
        FindNameAndNumber<L>(pb, entry.name, fieldTextLength(entry.name, kNameUnits), entry.number,
                             fieldTextLength(entry.number, kNumberUnits), locale,
                             Unreadable::StopScan, &local.head, &slot, notes, status);
    if (found) *status = PB_E_DUPLICATE;
    return found || *status != PB_OK;
}

// True when all 47 characters of the number are NUL, also those after a NUL.
template <class L>
bool NumberIsEmpty(const typename L::Entry &entry) {
    for (size_t i = 0; i < kNumberUnits; ++i) {
        if (entry.number[i] != 0) return false;
    }
    return true;
}

// The characters that an individual's fields take in its record, each text
// with its NUL; false when the fields array or a buffer is missing, or a
// buffer has no NUL among its first 60 characters.
template <class L>
bool FieldUnits(const typename L::Book *pb, const typename L::Entry &entry, uint64_t *units) {
    if (entry.fields == nullptr) return false;
    uint64_t total = 0;
    for (uint16_t i = 0; i < pb->header.fieldCount; ++i) {
        if (entry.fields[i] == nullptr) return false;
        const size_t length = fieldTextLength(entry.fields[i], kFieldUnits);
        if (length == kFieldUnits) return false;
        total += length + 1;
    }
    *units = total;
    return true;
}

// An individual's record length: head, fields and links. False when it
// would not fit the u16 recordLength (only an individual with tens of
// thousands of links gets there).
template <class L>
bool IndividualLength(uint64_t fieldUnits, uint16_t linkCount, uint16_t *length) {
    const uint64_t total = L::kHeadSize + L::kUnitBytes * fieldUnits + 2ull * linkCount;
    if (total > kMaxRecordLength) return false;
    *length = static_cast<uint16_t>(total);
    return true;
}

// Copies each field's text and its NUL, back to back, to `out`; the end.
template <class L>
unsigned char *PutFields(const typename L::Book *pb, const typename L::Entry &entry,
                         unsigned char *out) {
    for (uint16_t i = 0; i < pb->header.fieldCount; ++i) {
        const size_t bytes = (fieldTextLength(entry.fields[i], kFieldUnits) + 1) * L::kUnitBytes;
        std::memcpy(out, entry.fields[i], bytes);
        out += bytes;
    }
    return out;
}

}  // namespace pb

#endif
