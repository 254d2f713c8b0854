// Reading a record's body into an entry: the individual's fields, then the
// links, as get and the searches fill their entries.
#ifndef PHONEBK_ENTRIES_RECORD_BODY_H
#define PHONEBK_ENTRIES_RECORD_BODY_H

#include <cstdint>
#include <cstring>

#include "platform/heap.h"
#include "store/coding.h"
#include "store/file_io.h"
#include "store/layout.h"
#include "store/owned_bytes.h"

namespace pb {

// The shape of a body: where each field ends. A body is sound when every
// field of an individual has its NUL within 60 units and the links fill the
// rest exactly; anything else comes from a damaged file and is refused, so
// nothing is read past the body or written past a buffer.
template <class L>
bool bodyIsSound(const typename L::Char *body, uint32_t units, uint8_t entryType,
                 uint16_t fieldCount, uint16_t linkCount) {
    uint32_t p = 0;
    if (entryType == PBE_INDIVIDUAL) {
        for (uint16_t i = 0; i < fieldCount; ++i) {
            uint32_t end = p;
            while (end < units && end - p < kFieldUnits && body[end] != 0) ++end;
            if (end == units || end - p == kFieldUnits) return false;
            p = end + 1;
        }
    }
    return uint64_t(units - p) * L::kUnitBytes == 2ull * linkCount;
}

// A stored head is usable when its length covers at least the head and its
// links fit the links array a host sizes (store/owned_bytes.h).
template <class L>
bool headIsSound(const typename L::Book &book, const typename L::Entry &head) {
    return head.recordLength >= L::kHeadSize && linkCountIsSound<L>(book, head.linkCount);
}

// Decodes a sound body into the entry's buffers: each field up to and
// including its NUL, then linkCount u16 links, low byte first, at whatever
// byte position the fields end.
template <class L>
void decodeBody(typename L::Book *pb, typename L::Entry *entry, const unsigned char *bytes) {
    using Char = typename L::Char;
    uint32_t p = 0;  // in bytes
    if (entry->entryType == PBE_INDIVIDUAL) {
        for (uint16_t i = 0; i < pb->header.fieldCount; ++i) {
            Char *out = entry->fields[i];
            size_t k = 0;
            Char c;
            do {
                std::memcpy(&c, bytes + p, sizeof c);
                out[k++] = c;
                p += L::kUnitBytes;
            } while (c != 0);
        }
    }
    for (uint16_t k = 0; k < entry->linkCount; ++k) entry->links[k] = loadU16(bytes + p + 2u * k);
}

// Reads the body of the record whose head was just read (the file stands
// directly after it) into the entry, whose head part already holds that
// head. PB_E_NOMEM when the body buffer cannot be had, PB_E_READ when the
// body cannot be read in full or is not sound.
template <class L>
bool ReadBody(typename L::Book *pb, typename L::Entry *entry, PB_STATUS *status) {
    using Char = typename L::Char;
    const uint32_t length = entry->recordLength - L::kHeadSize;
    if (length == 0) {
        if (!bodyIsSound<L>(nullptr, 0, entry->entryType, pb->header.fieldCount,
                            entry->linkCount)) {
            *status = PB_E_READ;
            return false;
        }
        return true;
    }
    auto *bytes = static_cast<unsigned char *>(heap::allocate(length));
    if (bytes == nullptr) {
        *status = PB_E_NOMEM;
        return false;
    }
    bool ok = readFully<L>(pb, bytes, length);
    if (ok) {
        // Fields are checked in whole units; a trailing odd byte of a wide
        // body belongs to no unit and makes the body unsound.
        const uint32_t units = length / L::kUnitBytes;
        ok = length % L::kUnitBytes == 0 &&
             bodyIsSound<L>(reinterpret_cast<const Char *>(bytes), units, entry->entryType,
                            pb->header.fieldCount, entry->linkCount);
        if (ok) decodeBody<L>(pb, entry, bytes);
    }
    heap::release(bytes);
    if (!ok) *status = PB_E_READ;
    return ok;
}

}  // namespace pb

#endif
