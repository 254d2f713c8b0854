// A plain reader of a phonebook image in memory, written from the file
// layout alone: what each reading call must answer for a file whose bytes
// are known. The fuzz targets compare the library's answers with it, call by
// call and status by status.
//
// It takes from the library only the layout traits (text unit, header and
// head sizes, offset limit), which are the layout's own constants.
#ifndef PHONEBK_FUZZ_REFERENCE_BOOK_H
#define PHONEBK_FUZZ_REFERENCE_BOOK_H

#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "phonebk/phonebk.h"
#include "reference_match.h"
#include "store/layout.h"

namespace pb::fuzz {

template <class L>
class ReferenceBook {
public:
    using Char = typename L::Char;
    using Text = std::basic_string<Char>;
    static constexpr uint32_t H = L::kHeaderSize;
    static constexpr uint32_t kHead = L::kHeadSize;
    static constexpr uint32_t w = L::kUnitBytes;

    struct Head {
        PB_STATUS status = PB_OK;  // PB_E_SEEK or PB_E_READ when the lookup or the head read fails
        bool present = false;      // a record head was read
        bool damaged = false;      // the slot's value points into the header or the index
        uint32_t offset = 0;
        std::array<uint8_t, 166> bytes{};

        uint16_t u16(size_t at) const { return uint16_t(bytes[at] | bytes[at + 1] << 8); }
        uint16_t index() const { return u16(0); }
        uint16_t linkCount() const { return u16(2); }
        uint16_t recordLength() const { return u16(4); }
        uint8_t entryType() const { return bytes[6]; }
        Char unit(size_t at) const {
            Char c;
            std::memcpy(&c, bytes.data() + at, sizeof c);
            return c;
        }
        // A stored fixed field as its text: up to its first NUL or its end.
        Text field(size_t at, size_t units) const {
            Text t;
            for (size_t i = 0; i < units && unit(at + w * i) != 0; ++i)
                t.push_back(unit(at + w * i));
            return t;
        }
        Text name() const { return field(8, 32); }
        Text number() const { return field(8 + 32 * w, 47); }
    };

    struct Record {
        PB_STATUS status = PB_OK;  // 5 when the record is refused
        Head head;
        std::vector<Text> fields;  // an individual's, without their NULs
        std::vector<uint16_t> links;
    };

    explicit ReferenceBook(const std::vector<uint8_t> &image) : image_(image) {}

    // Open reads the whole header (5 when the file is shorter) and refuses
    // the other family's signature, or any other, as not opened (3).
    PB_STATUS openStatus() const {
        if (image_.size() < H) return PB_E_READ;
        if (image_[0] != L::kSignature[0] || image_[1] != L::kSignature[1]) return PB_E_OPEN;
        return PB_OK;
    }
    uint16_t capacity() const {
        return image_[2] == 2 && image_[3] == 2 ? kLargeCapacity : kSmallCapacity;
    }
    uint16_t fieldCount() const { return uint16_t(image_[8] | image_[9] << 8); }
    // A header names at most one field per label; every call that sizes,
    // reads or writes fields refuses one that names more with 5.
    bool fieldCountSound() const { return fieldCount() <= 10; }
    int32_t isVersion2() const { return image_[2] == 2 && (image_[3] == 1 || image_[3] == 2); }

    // A slot's value through a window of `windowSlots` slots (0: none). A
    // window is read whole from the multiple of its size at or below the
    // slot, so a lookup fails (5) whenever that window reaches past the file.
    PB_STATUS lookup(uint16_t slot, uint32_t windowSlots, uint32_t *value) const {
        *value = 0;
        uint64_t first = slot;
        uint64_t count = 1;
        if (windowSlots != 0) {
            first = uint64_t(windowSlots) * (slot / windowSlots);
            count = windowSlots;
        }
        if (H + 4 * first + 4 * count > image_.size()) return PB_E_READ;
        const size_t at = H + 4 * slot;
        *value = uint32_t(image_[at]) | uint32_t(image_[at + 1]) << 8 |
                 uint32_t(image_[at + 2]) << 16 | uint32_t(image_[at + 3]) << 24;
        return PB_OK;
    }

    Head head(uint16_t slot, uint32_t windowSlots) const {
        Head h;
        uint32_t offset = 0;
        h.status = lookup(slot, windowSlots, &offset);
        if (h.status != PB_OK || offset == 0) return h;
        if (offset < H + 4u * capacity()) {  // refused by the lookup, never followed
            h.status = PB_E_READ;
            h.damaged = true;
            return h;
        }
        if (offset >= platform::offsetLimit(L::kFamily)) {
            h.status = PB_E_SEEK;
            return h;
        }
        if (uint64_t(offset) + kHead > image_.size()) {
            h.status = PB_E_READ;
            return h;
        }
        h.present = true;
        h.offset = offset;
        std::memcpy(h.bytes.data(), image_.data() + offset, kHead);
        return h;
    }

    // The record behind a head that was read: refused (5) when its length is
    // below the head, when it links more than capacity - 1 slots, when its
    // body runs past the file, when a field has no NUL within 60 units or the
    // body holds anything but the fields and exactly linkCount links.
    Record record(const Head &h) const {
        Record r;
        r.head = h;
        r.status = PB_E_READ;
        const uint32_t length = h.recordLength();
        if (length < kHead || h.linkCount() >= capacity()) return r;
        if (uint64_t(h.offset) + length > image_.size()) return r;
        const uint8_t *body = image_.data() + h.offset + kHead;
        const uint32_t bodyBytes = length - kHead;
        uint32_t p = 0;  // bytes
        if (h.entryType() == PBE_INDIVIDUAL) {
            for (uint16_t i = 0; i < fieldCount(); ++i) {
                Text t;
                for (;;) {
                    if (p + w > bodyBytes || t.size() == kFieldUnits) return r;
                    Char c;
                    std::memcpy(&c, body + p, sizeof c);
                    p += w;
                    if (c == 0) break;
                    t.push_back(c);
                }
                r.fields.push_back(t);
            }
        }
        if (bodyBytes - p != 2u * h.linkCount()) return r;
        for (uint16_t k = 0; k < h.linkCount(); ++k) {
            r.links.push_back(uint16_t(body[p + 2 * k] | body[p + 2 * k + 1] << 8));
        }
        r.status = PB_OK;
        return r;
    }

    static Char lower(Char c) {
        if constexpr (sizeof(Char) == 1) {
            return static_cast<Char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            const wint_t lowered = std::towlower(static_cast<wint_t>(c));
            return lowered <= 0xFFFF ? static_cast<Char>(lowered) : c;
        }
    }
    static Text lowered(Text t) {
        for (Char &c : t) c = lower(c);
        return t;
    }
    static bool equalNoCase(const Text &a, const Text &b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i] && lower(a[i]) != lower(b[i])) return false;
        }
        return true;
    }

    // The name search's test of a head: the lower-cased name against the
    // lower-cased pattern.
    static bool nameMatches(const Head &h, const Text &pattern) {
        return referenceMatch(lowered(pattern).c_str(), lowered(h.name()).c_str());
    }

    // The word search's test: the lower-cased name cut at blanks into at
    // most 32 words; each pattern, as given, takes the first free word it
    // matches; the wide form passes over a record naming slot 0 outside it.
    static bool wordsMatch(const Head &h, uint16_t slot, const std::vector<Text> &patterns) {
        if (L::kUnitBytes == 2 && h.index() == 0 && slot != 0) return false;
        const Text name = lowered(h.name());
        std::vector<Text> words;
        size_t i = 0;
        while (words.size() < 32) {
            while (i < name.size() && name[i] == Char(' ')) ++i;
            if (i == name.size()) break;
            size_t end = i;
            while (end < name.size() && name[end] != Char(' ')) ++end;
            words.push_back(name.substr(i, end - i));
            i = end;
        }
        std::vector<bool> taken(words.size(), false);
        for (const Text &pattern : patterns) {
            size_t k = 0;
            while (k < words.size() &&
                   (taken[k] || !referenceMatch(pattern.c_str(), words[k].c_str()))) {
                ++k;
            }
            if (k == words.size()) return false;
            taken[k] = true;
        }
        return true;
    }

private:
    const std::vector<uint8_t> &image_;
};

}  // namespace pb::fuzz

#endif
