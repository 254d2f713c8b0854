// The bytes of a file that one operation may write, from the file as it was
// before the call (and the host's window, which the library trusts): no
// write may land anywhere else, whatever the file holds.
//
// An operation owns the two header words (entryCount, packedWord); the
// index positions of the slots it works on and of the slots their records
// link; the records of those slots, which it rewrites in place, where they
// lie behind the index; and the end of the file, from the file's length or
// the end of the index, whichever is further, or for add, which reads every
// head for its duplicate test, from the end of the furthest record. A write
// to a header word or a slot must not reach into a record it does not own,
// as the index position of a slot past the file's real index would (a
// file whose version bytes claim a larger index than it has). A whole write
// of one byte before the end of the file is a mark: it must land on the mark
// byte (offset + 7) of a record of a slot it owns whose head lies in the
// file and is a sound group's (a group of at most capacity - 1 links whose
// length is exactly its head and links).
#ifndef PHONEBK_FUZZ_WRITE_OWNERS_H
#define PHONEBK_FUZZ_WRITE_OWNERS_H

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/layout.h"

namespace pb::fuzz {

// The slot values that a handle's window gives, as the host left it.
struct WindowView {
    uint32_t first = 0xFFFF;
    std::vector<uint32_t> values;
    bool covers(uint32_t slot) const { return slot >= first && slot - first < values.size(); }
};

template <class L>
class WriteOwners {
public:
    using Span = std::pair<uint64_t, uint64_t>;  // [first, end)

    // `slots`: what the call names (for add, the members); `freeSlots`: add
    // takes one of the free slots; `readsEveryHead`: add's duplicate test.
    // `capacity`: the handle's, from the version bytes of its header copy
    // (another writer may have changed the file's since the open).
    WriteOwners(const std::vector<uint8_t> &file, uint32_t capacity, const WindowView &window,
                const std::vector<uint16_t> &slots, bool freeSlots, bool readsEveryHead)
        : file_(file), window_(window), capacity_(capacity) {
        indexEnd_ = L::kHeaderSize + 4ull * capacity_;
        std::set<uint16_t> worked;
        for (uint16_t s : slots) {
            if (s < capacity_) worked.insert(s);
        }
        if (freeSlots) {
            for (uint32_t s = 0; s < capacity_; ++s) {
                for (uint32_t v : values(s)) {
                    if (v == 0) worked.insert(static_cast<uint16_t>(s));
                }
            }
        }
        std::set<uint16_t> owned = worked;
        for (uint16_t s : worked) {
            for (uint32_t v : values(s)) {
                for (uint16_t link : linksAt(v)) {
                    if (link < capacity_) owned.insert(link);
                }
            }
        }
        owned_.push_back({kEntryCountOffset, kPackedWordOffset + 2});
        uint64_t appendFrom = std::max<uint64_t>(file.size(), indexEnd_);
        for (uint32_t s = 0; s < capacity_; ++s) {
            const bool mine = owned.count(static_cast<uint16_t>(s)) != 0;
            if (mine) owned_.push_back({L::kHeaderSize + 4ull * s, L::kHeaderSize + 4ull * s + 4});
            for (uint32_t v : values(s)) {
                Span r;
                if (mine && soundGroupAt(v)) marks_.insert(uint64_t(v) + kMarkOffset);
                if (indexedAt(v, s, &r)) others_.push_back(r);
                if (!extentAt(v, &r)) continue;
                if (mine) {
                    inPlace_.push_back(r);
                } else if (r.first < file.size()) {
                    others_.push_back({r.first, std::min<uint64_t>(r.second, file.size())});
                }
                if (readsEveryHead) appendFrom = std::max(appendFrom, r.second);
            }
        }
        owned_.insert(owned_.end(), inPlace_.begin(), inPlace_.end());
        owned_.push_back({appendFrom, UINT64_MAX});
        appendFrom_ = appendFrom;
    }

    // Empty when the write of `bytes` at `offset` is the operation's; else
    // why not. `whole`: the write moved all it was asked to (a short write
    // of two bytes lands one, and is no mark).
    std::string refuses(uint64_t offset, uint64_t bytes, bool whole = true) const {
        const Span w{offset, offset + bytes};
        if (whole && bytes == 1 && offset < appendFrom_ && marks_.count(offset) == 0) {
            return "a mark, but not on the mark byte of a sound group the call reaches";
        }
        if (!covered(owned_, w)) {
            return "outside the header words, its slots, its records and the end of the file"
                   " (which starts at " +
                   std::to_string(appendFrom_) + ")";
        }
        if (covered(inPlace_, w)) return {};
        for (const Span &r : others_) {
            if (w.first < r.second && r.first < w.second) {
                return "into the record at " + std::to_string(r.first) + ", which is not its own";
            }
        }
        return {};
    }

private:
    uint32_t u32At(uint64_t at) const {
        return uint32_t(file_[at]) | uint32_t(file_[at + 1]) << 8 | uint32_t(file_[at + 2]) << 16 |
               uint32_t(file_[at + 3]) << 24;
    }
    uint16_t u16At(uint64_t at) const { return uint16_t(file_[at] | file_[at + 1] << 8); }

    // A slot's values as the library may see them: the file's, and the
    // window's where it covers the slot.
    std::vector<uint32_t> values(uint32_t slot) const {
        std::vector<uint32_t> out;
        const uint64_t at = L::kHeaderSize + 4ull * slot;
        if (at + 4 <= file_.size()) out.push_back(u32At(at));
        if (window_.covers(slot)) out.push_back(window_.values[slot - window_.first]);
        return out;
    }

    // The bytes that a record at `at` claims, when its head lies behind the
    // index and inside the file.
    bool extentAt(uint32_t at, Span *r) const {
        if (at < indexEnd_ || uint64_t(at) + L::kHeadSize > file_.size()) return false;
        const uint16_t length = u16At(at + kRecordLengthOffset);
        *r = {at, uint64_t(at) + std::max<uint32_t>(length, L::kHeadSize)};
        return true;
    }

    // A record that the index covers, whose head names the slot that
    // points at it: the record of a file whose version bytes claim a larger
    // index than it has. The operation may not follow it (a value inside
    // the index is damage), but its bytes are not the index's.
    bool indexedAt(uint32_t at, uint32_t slot, Span *r) const {
        if (at < L::kHeaderSize || at >= indexEnd_ || uint64_t(at) + L::kHeadSize > file_.size()) {
            return false;
        }
        const uint16_t length = u16At(at + kRecordLengthOffset);
        const uint8_t type = file_[at + 6];
        if (u16At(at) != slot || length < L::kHeadSize ||
            (type != PBE_INDIVIDUAL && type != PBE_GROUP)) {
            return false;
        }
        *r = {at, std::min<uint64_t>(uint64_t(at) + length, file_.size())};
        return true;
    }

    // A group's head behind the index and inside the file, of at most
    // capacity - 1 links and a length of exactly its head and links.
    bool soundGroupAt(uint32_t at) const {
        if (at < indexEnd_ || uint64_t(at) + L::kHeadSize > file_.size()) return false;
        const uint16_t count = u16At(at + kLinkCountOffset);
        return file_[at + 6] == PBE_GROUP && count < capacity_ &&
               u16At(at + kRecordLengthOffset) == L::kHeadSize + 2u * count;
    }

    std::vector<uint16_t> linksAt(uint32_t at) const {
        Span r;
        std::vector<uint16_t> out;
        if (!extentAt(at, &r)) return out;
        const uint16_t count = u16At(at + kLinkCountOffset);
        if (r.second - at - L::kHeadSize < 2ull * count) return out;  // no room for them
        for (uint64_t p = r.second - 2ull * count; p + 2 <= r.second && p + 2 <= file_.size();
             p += 2) {
            out.push_back(u16At(p));
        }
        return out;
    }

    // Whether the spans together cover all of `w`.
    static bool covered(std::vector<Span> spans, Span w) {
        std::sort(spans.begin(), spans.end());
        uint64_t at = w.first;
        for (const Span &s : spans) {
            if (at >= w.second) break;
            if (s.first <= at && s.second > at) at = s.second;
        }
        return at >= w.second;
    }

    const std::vector<uint8_t> &file_;
    const WindowView &window_;
    uint32_t capacity_;
    uint64_t indexEnd_ = 0;
    uint64_t appendFrom_ = 0;
    std::vector<Span> owned_;
    std::vector<Span> inPlace_;
    std::vector<Span> others_;
    std::set<uint64_t> marks_;
};

}  // namespace pb::fuzz

#endif
