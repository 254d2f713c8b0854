// The phonebook file read as bytes, for what no export returns: the check,
// the dump, the dead bytes of info, and compact. The layout is the tool's own
// reading of it (disk_layout.h), apart from the library's; this file only
// walks it, and never trusts a length or an offset before testing it against
// the file.
#ifndef PHONEBK_CLI_IMAGE_H
#define PHONEBK_CLI_IMAGE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "disk_layout.h"
#include "family.h"

namespace pbcli {

// A whole file in memory, with the family its signature names.
struct Image {
    std::string path;
    std::vector<uint8_t> bytes;
    Family family = Family::Narrow;
};

// What a stream holds from where it stands to its end, read in one go for
// the `expected` bytes a file's size gives.
std::vector<uint8_t> readStream(std::istream &in, uintmax_t expected);

// Throws a ToolError with exit 2 for a missing or unreadable file, one
// without a phonebook signature, or one shorter than its header.
Image loadImage(const std::string &path);

// Calls f with disk::Narrow{} or disk::Wide{}.
template <class F>
decltype(auto) withLayout(Family family, F &&f) {
    if (family == Family::Wide) return f(disk::Wide{});
    return f(disk::Narrow{});
}

// One record as the layout places it. Offsets are file offsets.
struct RecordView {
    uint16_t slot = 0;
    uint32_t offset = 0;
    bool headInFile = false;  // the whole head lies inside the file
    uint16_t index = 0, linkCount = 0, recordLength = 0;
    uint8_t type = 0, mark = 0;
    uint32_t nameOffset = 0, numberOffset = 0, bodyOffset = 0;
    bool lengthInFile = false;  // recordLength >= head size and the record ends in the file
    struct Field {
        uint32_t offset = 0;
        uint32_t units = 0;       // characters before the NUL
        bool terminated = false;  // a NUL before the links begin
    };
    std::vector<Field> fields;  // individuals only
    uint32_t fieldsEnd = 0;     // where the fields end (the body start for a group)
    bool linksFit = false;      // 2·linkCount bytes fit in the body
    uint32_t linksOffset = 0;   // the first link: the record's last 2·linkCount bytes
    std::vector<uint16_t> links;

    uint32_t end() const { return offset + recordLength; }
    // Fields and links fill the record exactly, as the layout requires.
    bool bodyExact() const {
        if (!lengthInFile || !linksFit) return false;
        for (const Field &f : fields) {
            if (!f.terminated) return false;
        }
        return fieldsEnd == linksOffset;
    }
};

template <class L>
class Layout {
public:
    explicit Layout(const std::vector<uint8_t> &bytes) : b_(bytes) {
        std::memcpy(&header_, b_.data(), sizeof header_);
        capacity_ = disk::capacityOf(header_);
        indexSlots_ = capacity_;
        // A narrow file made for 2500 slots keeps an index of 2500 under a
        // capacity of 1000: slots 1000 to 2499 are zero and records start behind them.
        if (capacity_ == disk::kSmallCapacity &&
            size() >= disk::slotOffset<L>(disk::kLargeCapacity)) {
            bool large = true;
            for (uint32_t o = disk::slotOffset<L>(capacity_);
                 o < disk::slotOffset<L>(disk::kLargeCapacity); ++o) {
                if (b_[o] != 0) large = false;
            }
            for (uint16_t s = 0; large && s < capacity_; ++s) {
                const uint32_t v = slotValue(s);
                if (v != 0 && v < disk::slotOffset<L>(disk::kLargeCapacity)) large = false;
            }
            if (large) indexSlots_ = disk::kLargeCapacity;
        }
    }

    const typename L::Header &header() const { return header_; }
    uint16_t capacity() const { return capacity_; }
    uint32_t indexSlots() const { return indexSlots_; }
    uint32_t indexEnd() const { return disk::slotOffset<L>(indexSlots_); }
    uint32_t size() const { return static_cast<uint32_t>(b_.size()); }
    const std::vector<uint8_t> &bytes() const { return b_; }
    bool slotInFile(uint32_t s) const { return disk::slotOffset<L>(s) + 4 <= size(); }
    uint32_t slotValue(uint32_t s) const {
        return slotInFile(s) ? disk::loadU32(&b_[disk::slotOffset<L>(s)]) : 0;
    }
    uint16_t u16(uint32_t offset) const { return disk::loadU16(&b_[offset]); }

    // Unit at a file offset (the caller has tested that it lies in the file).
    uint16_t unitAt(uint32_t offset) const { return L::kUnitBytes == 2 ? u16(offset) : b_[offset]; }

    // Length of the text in a fixed field at a file offset.
    uint32_t textUnits(uint32_t offset, size_t units) const {
        std::vector<typename L::Char> text(units);
        std::memcpy(text.data(), &b_[offset], units * L::kUnitBytes);
        return static_cast<uint32_t>(disk::fieldTextLength(text.data(), units));
    }

    RecordView record(uint16_t slot, uint32_t offset) const {
        RecordView r;
        r.slot = slot;
        r.offset = offset;
        if (uint64_t(offset) + L::kHeadSize > size() || offset == 0) return r;
        r.headInFile = true;
        r.index = u16(offset);
        r.linkCount = u16(offset + disk::kLinkCountOffset);
        r.recordLength = u16(offset + disk::kRecordLengthOffset);
        r.type = b_[offset + disk::kEntryTypeOffset];
        r.mark = b_[offset + disk::kMarkOffset];
        r.nameOffset = offset + disk::kNameOffset;
        r.numberOffset = r.nameOffset + static_cast<uint32_t>(disk::kNameUnits * L::kUnitBytes);
        r.bodyOffset = offset + L::kHeadSize;
        r.fieldsEnd = r.bodyOffset;
        r.lengthInFile =
            r.recordLength >= L::kHeadSize && uint64_t(offset) + r.recordLength <= size();
        if (!r.lengthInFile) return r;
        const uint32_t end = r.end();
        r.linksFit = 2u * r.linkCount <= r.recordLength - L::kHeadSize;
        r.linksOffset = r.linksFit ? end - 2u * r.linkCount : end;
        if (r.linksFit) {
            r.links.reserve(r.linkCount);  // bounded by the record's own bytes
            for (uint32_t k = 0; k < r.linkCount; ++k)
                r.links.push_back(u16(r.linksOffset + 2 * k));
        }
        if (r.type == PBE_INDIVIDUAL) {
            uint32_t p = r.bodyOffset;
            for (uint16_t i = 0; i < header_.fieldCount; ++i) {
                RecordView::Field f;
                f.offset = p;
                while (p + L::kUnitBytes <= r.linksOffset && unitAt(p) != 0) {
                    p += L::kUnitBytes;
                    ++f.units;
                }
                f.terminated = p + L::kUnitBytes <= r.linksOffset;
                if (f.terminated) p += L::kUnitBytes;
                r.fields.push_back(f);
                if (!f.terminated) break;
            }
            r.fieldsEnd = p;
        }
        return r;
    }

    // The records of the used slots among 0 to capacity - 1, in slot order.
    std::vector<RecordView> records() const {
        std::vector<RecordView> out;
        for (uint16_t s = 0; s < capacity_; ++s) {
            const uint32_t v = slotValue(s);
            if (v != 0) out.push_back(record(s, v));
        }
        return out;
    }

    // The bytes that the header, the index and the used records reach, as
    // sorted disjoint ranges; everything else in the file is dead.
    std::vector<std::pair<uint32_t, uint32_t>> liveRanges(
        const std::vector<RecordView> &records) const {
        std::vector<std::pair<uint32_t, uint32_t>> spans;
        spans.emplace_back(0, std::min(indexEnd(), size()));
        for (const RecordView &r : records) {
            if (!r.headInFile) continue;
            const uint32_t len = r.lengthInFile ? r.recordLength : L::kHeadSize;
            spans.emplace_back(r.offset, r.offset + len);
        }
        std::sort(spans.begin(), spans.end());
        std::vector<std::pair<uint32_t, uint32_t>> merged;
        for (const auto &s : spans) {
            if (!merged.empty() && s.first <= merged.back().second) {
                merged.back().second = std::max(merged.back().second, s.second);
            } else {
                merged.push_back(s);
            }
        }
        return merged;
    }

    // The dead ranges: the gaps between live ranges up to the end of the file.
    std::vector<std::pair<uint32_t, uint32_t>> deadRanges(
        const std::vector<RecordView> &records) const {
        std::vector<std::pair<uint32_t, uint32_t>> dead;
        uint32_t at = 0;
        for (const auto &live : liveRanges(records)) {
            if (live.first > at) dead.emplace_back(at, live.first);
            at = std::max(at, live.second);
        }
        if (at < size()) dead.emplace_back(at, size());
        return dead;
    }

    uint64_t deadBytes(const std::vector<RecordView> &records) const {
        uint64_t n = 0;
        for (const auto &d : deadRanges(records)) n += d.second - d.first;
        return n;
    }

private:
    const std::vector<uint8_t> &b_;
    typename L::Header header_{};
    uint16_t capacity_ = 0;
    uint32_t indexSlots_ = 0;
};

}  // namespace pbcli

#endif
