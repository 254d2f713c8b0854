/*
 * Builds a phonebook file in memory as a plain byte vector: a header, an index of 4-byte slots,
 * then records appended behind it. The constructor lays the header and a zeroed index; adding an
 * entry encodes a record, appends it, stores its offset in the slot and raises the entry count in
 * the header. Numbers are written low byte first, and text takes one byte per character, or two in
 * a wide image. The setters overwrite bytes in place without checking consistency, so a test can
 * damage a finished image.
 */
#include "support/book_image.h"

#include <cstring>

namespace pb::test {

BookImage::BookImage(bool wide, bool large) : wide_(wide) {
    const uint32_t slots = large ? 2500 : 1000;
    // Zero filling leaves each slot empty and each unwritten header byte 0. A narrow image of 1000
    // slots is 160 + 4000 = 4160 bytes, a wide large one 310 + 10000 = 10310.
    bytes_.assign(headerSize() + 4 * slots, 0);
    if (wide_) {
        bytes_[0] = 0x47;
        bytes_[1] = 0x53;
        bytes_[2] = 2;
        bytes_[3] = large ? 2 : 1;
    } else {
        bytes_[0] = 0x1A;
        bytes_[1] = 0xBB;
        bytes_[2] = 1;
        bytes_[3] = 11;
    }
    bytes_[8] = 5;
    const char *labels[] = {"COMPANY: ", "BILL: ", "DTMF:", "VOICE:", "EMAIL"};
    const size_t unit = wide_ ? 2 : 1;
    for (size_t k = 0; k < 5; ++k) {
        for (size_t i = 0; labels[k][i] != 0; ++i) {
            // Labels sit 15 units apart from offset 10, so the second starts at 25 in a narrow
            // header and at 40 in a wide one. The high byte of a wide unit stays 0 from the fill.
            bytes_[10 + 15 * unit * k + unit * i] = static_cast<uint8_t>(labels[k][i]);
        }
    }
}

// Writes exactly `units` units: longer text is cut and shorter text padded with zeros. Text that
// fills all units gets no NUL.
void BookImage::putText(Bytes &out, const std::string &text, size_t units) const {
    for (size_t i = 0; i < units; ++i) {
        uint8_t c = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
        out.push_back(c);
        if (wide_) out.push_back(0);
    }
}

Bytes BookImage::record(uint16_t index, uint8_t type, uint8_t mark, const std::string &name,
                        const std::string &number, const std::vector<std::string> *fields,
                        const std::vector<uint16_t> &links) const {
    Bytes body;
    if (fields != nullptr) {
        // Passing size() + 1 makes putText add the terminating NUL, so an empty field still takes
        // one unit.
        for (const std::string &f : *fields) putText(body, f, f.size() + 1);
    }
    for (uint16_t link : links) {
        body.push_back(static_cast<uint8_t>(link));
        body.push_back(static_cast<uint8_t>(link >> 8));
    }
    // The length covers the whole record, so the body must be complete first. With five empty
    // fields and no links it is 87 + 5 = 92 narrow, or 166 + 10 = 176 wide.
    const uint32_t length = headSize() + static_cast<uint32_t>(body.size());
    Bytes out;
    auto put16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    put16(index);
    put16(static_cast<uint16_t>(links.size()));
    put16(static_cast<uint16_t>(length));
    out.push_back(type);
    out.push_back(mark);
    putText(out, name, 32);
    putText(out, number, 47);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

uint32_t BookImage::append(const Bytes &bytes) {
    const uint32_t at = static_cast<uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return at;
}

uint32_t BookImage::addIndividual(uint16_t slot, const std::string &name, const std::string &number,
                                  uint8_t mark, const std::vector<std::string> &fields,
                                  const std::vector<uint16_t> &links) {
    // The record goes in first because the slot needs its offset; the first one in a fresh narrow
    // 1000-slot image lands at 4160. Filling the same slot again repoints it, but the count still
    // rises.
    const uint32_t at = append(record(slot, 1, mark, name, number, &fields, links));
    setSlot(slot, at);
    setEntryCount(static_cast<uint16_t>(u16At(bytes_, 4) + 1));
    return at;
}

uint32_t BookImage::addGroup(uint16_t slot, const std::string &name, uint8_t mark,
                             const std::vector<uint16_t> &links) {
    // A group has no field texts, yet its empty number still takes the full 47 units, which keeps
    // the head size the same for both record types.
    const uint32_t at = append(record(slot, 2, mark, name, "", nullptr, links));
    setSlot(slot, at);
    setEntryCount(static_cast<uint16_t>(u16At(bytes_, 4) + 1));
    return at;
}

void BookImage::setSlot(uint16_t slot, uint32_t value) {
    const uint32_t o = slotOffset(slot);
    // Low byte first: 4160 (0x1040) is stored as 40 10 00 00. An offset beyond the image makes
    // at() throw.
    for (int i = 0; i < 4; ++i) bytes_.at(o + i) = static_cast<uint8_t>(value >> (8 * i));
}

void BookImage::setU16(uint32_t offset, uint16_t value) {
    bytes_.at(offset) = static_cast<uint8_t>(value);
    bytes_.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void BookImage::setU8(uint32_t offset, uint8_t value) { bytes_.at(offset) = value; }

void BookImage::setVersion(uint8_t major, uint8_t minor) {
    bytes_[2] = major;
    bytes_[3] = minor;
}

}  // namespace pb::test
