// Finding records through the slot index, with the host's optional window.
//
// Every record is found by looking up its slot's u32 and reading at that
// offset; nothing ever scans the record region. A host may install a window
// of the index in the handle (cache, cacheBytes, cacheFirst); lookups inside
// it cost no file access, a miss refills it at a multiple of its size, and
// every writer of a slot keeps it equal to the file.
#ifndef PHONEBK_STORE_SLOT_ACCESS_H
#define PHONEBK_STORE_SLOT_ACCESS_H

#include <cstdint>

#include "store/coding.h"
#include "store/file_io.h"
#include "store/layout.h"
#include "store/owned_bytes.h"

namespace pb {

// A window covering no slot of any phonebook; a failed refill leaves the
// window so, and the next lookup refills it.
inline constexpr uint16_t kNoWindow = 0xFFFF;

// Slots the window holds; 0 when the handle has none. A window of fewer than
// 4 bytes holds no slot and is no window.
template <class L>
uint32_t windowSlots(const typename L::Book *pb) {
    return pb->cache == nullptr ? 0 : pb->cacheBytes / 4u;
}

template <class L>
bool windowCovers(const typename L::Book *pb, uint32_t slot) {
    uint32_t n = windowSlots<L>(pb);
    return n != 0 && pb->cacheFirst <= slot && slot < uint32_t(pb->cacheFirst) + n;
}

// The value of a slot: a record offset, or 0 for a free slot. 0 with PB_E_SEEK
// or PB_E_READ when the lookup failed, and with PB_E_READ for a value that points into the
// header or the index (store/owned_bytes.h): every reader and writer of a
// record finds it here, so none follows such a value. *read is the value as
// the window or the file holds it, also one that was refused (0 when the
// read failed).
template <class L>
uint32_t LookupSlotValue(typename L::Book *pb, uint16_t slot, uint32_t *read, PB_STATUS *status) {
    *status = PB_OK;
    *read = 0;
    uint32_t value = 0;
    uint32_t n = windowSlots<L>(pb);
    if (n == 0) {
        if (!seekTo<L>(pb, slotOffset<L>(slot))) {
            *status = PB_E_SEEK;
            return 0;
        }
        unsigned char bytes[4];
        if (!readFully<L>(pb, bytes, 4)) {
            *status = PB_E_READ;
            return 0;
        }
        value = loadU32(bytes);
    } else {
        if (!windowCovers<L>(pb, slot)) {
            uint32_t first = n * (slot / n);
            pb->cacheFirst = kNoWindow;  // stays so unless the whole window arrives
            if (!seekTo<L>(pb, slotOffset<L>(first))) {
                *status = PB_E_SEEK;
                return 0;
            }
            if (!readFully<L>(pb, pb->cache, n * 4)) {
                *status = PB_E_READ;
                return 0;
            }
            pb->cacheFirst = static_cast<uint16_t>(first);
        }
        value = pb->cache[slot - pb->cacheFirst];
    }
    *read = value;
    if (slotValueIsSound<L>(*pb, value)) return value;
    *status = kDamaged;
    return 0;
}

template <class L>
uint32_t LookupSlot(typename L::Book *pb, uint16_t slot, PB_STATUS *status) {
    uint32_t read = 0;
    return LookupSlotValue<L>(pb, slot, &read, status);
}

// Reads the head of a slot's record into `head` (kHeadSize bytes), its
// offset into *offset, and leaves the file positioned directly after it.
// True when the head was read; false with PB_OK for a free slot, false with
// PB_E_SEEK or PB_E_READ on a failure; *offset then holds the slot's value
// as read, also a damaged one.
template <class L>
bool ReadRecordHeadAt(typename L::Book *pb, uint16_t slot, void *head, uint32_t *offset,
                      PB_STATUS *status) {
    if (LookupSlotValue<L>(pb, slot, offset, status) == 0) return false;
    if (!seekTo<L>(pb, *offset)) {
        *status = PB_E_SEEK;
        return false;
    }
    if (!readFully<L>(pb, head, L::kHeadSize)) {
        *status = PB_E_READ;
        return false;
    }
    return true;
}

// The same without the offset.
template <class L>
bool ReadRecordHead(typename L::Book *pb, uint16_t slot, void *head, PB_STATUS *status) {
    uint32_t offset = 0;
    return ReadRecordHeadAt<L>(pb, slot, head, &offset, status);
}

// The mark byte of a slot's record, with the byte's file offset in
// *markOffset. A free slot, a failed lookup or a slot past the book
// (PB_E_READ) gives the byte 0 and offset 7; nothing is read there, and no
// caller writes a mark at that offset.
template <class L>
uint8_t ReadMark(typename L::Book *pb, uint16_t slot, uint32_t *markOffset, PB_STATUS *status) {
    *status = PB_OK;
    *markOffset = kMarkOffset;
    // A link past the book names no slot of the index: damage, not looked up.
    if (!linkIsInBook<L>(*pb, slot, status)) return 0;
    uint32_t offset = LookupSlot<L>(pb, slot, status);
    // A damaged slot near the top of the 32-bit range must not hand back a
    // wrapped offset inside the header, where a caller would write the mark:
    // it gets the all-bits-set offset, at which positioning always fails.
    const uint64_t at = uint64_t(offset) + kMarkOffset;
    *markOffset = at > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(at);
    if (offset == 0) return 0;
    uint8_t mark = 0;
    // The read goes on after a failed positioning: the mark tests go on with the byte it gives.
    if (!seekTo<L>(pb, at)) *status = PB_E_SEEK;
    if (!readFully<L>(pb, &mark, 1)) {
        *status = PB_E_READ;
        mark = 0;
    }
    return mark;
}

// The window's part of writing a slot: its copy follows the new value when
// the window covers the slot.
template <class L>
void StoreInWindow(typename L::Book *pb, uint16_t slot, uint32_t value) {
    if (windowCovers<L>(pb, slot)) pb->cache[slot - pb->cacheFirst] = value;
}

// The file's part of writing a slot: PB_E_SEEK for the positioning,
// PB_E_WRITE for the write. Writers that change a slot call this and StoreInWindow in the order
// their operation gives. A write that fails may leave the slot old, new or
// torn in the file while the window already holds the new value, so the
// window is emptied: the next lookup reads the file as it is.
template <class L>
bool WriteSlotValue(typename L::Book *pb, uint16_t slot, uint32_t value, PB_STATUS *status) {
    unsigned char bytes[4];
    storeU32(bytes, value);
    if (writeAt<L>(pb, slotOffset<L>(slot), bytes, 4, status)) return true;
    if (pb->cache != nullptr) pb->cacheFirst = kNoWindow;
    return false;
}

// Writing a slot with the window updated first, as add, add-to-group and a
// moving modify do.
template <class L>
bool WriteSlot(typename L::Book *pb, uint16_t slot, uint32_t value, PB_STATUS *status) {
    StoreInWindow<L>(pb, slot, value);
    return WriteSlotValue<L>(pb, slot, value, status);
}

// Writes the handle's entryCount or packedWord (2 bytes at its header
// offset): PB_E_SEEK for the positioning, PB_E_WRITE for the write.
template <class L>
bool WriteHeaderWord(typename L::Book *pb, uint32_t headerOffset, PB_STATUS *status) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(&pb->header) + headerOffset;
    return writeAt<L>(pb, headerOffset, bytes, 2, status);
}

template <class L>
bool WriteEntryCount(typename L::Book *pb, PB_STATUS *status) {
    return WriteHeaderWord<L>(pb, kEntryCountOffset, status);
}

template <class L>
bool WritePackedWord(typename L::Book *pb, PB_STATUS *status) {
    return WriteHeaderWord<L>(pb, kPackedWordOffset, status);
}

}  // namespace pb

#endif
