// The one rule of every write: no write ever lands in bytes that belong to
// something else.
//
// An operation owns the header's entryCount and packedWord, the slots it
// changes, the records it rewrites in place and the end of the file. The
// rest of the header, the other slots of the index and every other record
// belong to something else. A file whose values would send a write there
// (a hand-edited or damaged one; the library never writes such a file) is
// reported damaged with PB_E_READ and nothing is written.
//
// The same holds for the host's memory: an entry's fields array has one
// buffer per field the header names, and a host sizes it for the fields a
// file can have, one per label; its links array holds a record's links, and
// a host sizes it for capacity - 1, the most slots a record can link.
//
// A mark write lands at offset + 7 of a group's record found through its
// slot, and only there: the group's head is read in full first (so the byte
// lies in the file) and must be a sound group's, whose body is its links
// alone, so the head decides it. A link to an individual, or to a record
// that is no sound group, is damage (PB_E_READ), and the mark is not written.
//
// The guards sit where the values arrive, so that a sound file pays a
// compare of values the operation holds anyway and never an extra read:
//   - a record offset, where every offset comes from: the slot lookup;
//   - an append's start, where the end of the file is learnt;
//   - the header's fieldCount, at the start of every call that sizes, reads
//     or writes fields (get, the searches, add; the other writers read
//     through get);
//   - a record's linkCount, where its head is judged before anything is
//     read into an entry (get and the searches; the writers read through
//     get), and where a mark write's group head is read;
//   - a record written in place that another slot points at too, where the
//     call reads every slot anyway: modify's duplicate test (a new name or
//     number). Elsewhere finding it would cost a read of the whole index,
//     or a pass over a window of it, on every modify; it is not looked for.
#ifndef PHONEBK_STORE_OWNED_BYTES_H
#define PHONEBK_STORE_OWNED_BYTES_H

#include <cstdint>

#include "phonebk/phonebk.h"
#include "store/layout.h"

namespace pb {

// The status of a file that would force a write, or a read, outside what
// belongs to the operation: the code of a failed read.
inline constexpr PB_STATUS kDamaged = PB_E_READ;

// The header names at most one field per label; PB_E_READ otherwise.
template <class L>
bool fieldCountIsSound(const typename L::Book &book, PB_STATUS *status) {
    if (book.header.fieldCount <= kLabelCount) return true;
    *status = kDamaged;
    return false;
}

// A record links at most capacity - 1 other slots; a larger count is damage.
template <class L>
constexpr bool linkCountIsSound(const typename L::Book &book, uint16_t linkCount) {
    return linkCount < capacityOf<L>(book);
}

// A slot taken from a record's links lies in the book; one past its
// capacity would be looked up outside the index: PB_E_READ.
template <class L>
bool linkIsInBook(const typename L::Book &book, uint16_t slot, PB_STATUS *status) {
    if (slot < capacityOf<L>(book)) return true;
    *status = kDamaged;
    return false;
}

// A head that a mark may be written into: a group's, of exactly its links
// (a group has no fields), with a sound count of them.
template <class L>
constexpr bool isSoundGroupHead(const typename L::Book &book, const typename L::Entry &head) {
    return head.entryType == PBE_GROUP && linkCountIsSound<L>(book, head.linkCount) &&
           head.recordLength == L::kHeadSize + 2u * head.linkCount;
}

// The first byte after the slot index, as the version bytes size it.
template <class L>
constexpr uint32_t indexEnd(const typename L::Book &book) {
    return slotOffset<L>(capacityOf<L>(book));
}

// A slot's value names a free slot (0) or a record after the index; one
// inside the header or the index is damage. A value past the largest index
// passes on one compare, without the version bytes (0 wraps to the top).
template <class L>
bool slotValueIsSound(const typename L::Book &book, uint32_t value) {
    return value - 1u >= slotOffset<L>(kLargeCapacity) - 1u || value >= indexEnd<L>(book);
}

// An append at `end` starts past the index and past `recordsEnd`; else it
// would write over one of them, and the file is damaged: PB_E_READ.
// `recordsEnd` is the end of the furthest record the operation knows only by
// its head (add's duplicate test reads every head anyway); records read in
// whole need no bound, since their reads show that the file reaches past
// them.
template <class L>
bool appendStartIsSound(const typename L::Book &book, uint32_t end, uint64_t recordsEnd,
                        PB_STATUS *status) {
    if (end >= indexEnd<L>(book) && end >= recordsEnd) return true;
    *status = kDamaged;
    return false;
}

}  // namespace pb

#endif
