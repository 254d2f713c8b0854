// Phonebook files built byte by byte in a test, independently of the
// library's code: the fixtures that behaviour tests start from, including
// damaged ones that the library would never write.
#ifndef PHONEBK_TESTS_SUPPORT_BOOK_IMAGE_H
#define PHONEBK_TESTS_SUPPORT_BOOK_IMAGE_H

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "support/files.h"

namespace pb::test {

class BookImage {
public:
    // A file as create makes it: the header with the default labels and an
    // index of 1000 zero slots, or 2500 when `large`. A wide large file has
    // version 2.2, a narrow one always 1.11.
    BookImage(bool wide, bool large = false);

    template <class L>
    static BookImage of(bool large = false) {
        return BookImage(L::kUnitBytes == 2, large);
    }

    bool wide() const { return wide_; }
    uint32_t headerSize() const { return wide_ ? 310 : 160; }
    uint32_t headSize() const { return wide_ ? 166 : 87; }
    uint32_t slotOffset(uint16_t slot) const { return headerSize() + 4u * slot; }

    // Appends a record and points the slot at it; entryCount counts it.
    uint32_t addIndividual(uint16_t slot, const std::string &name, const std::string &number,
                           uint8_t mark,
                           const std::vector<std::string> &fields = {"", "", "", "", ""},
                           const std::vector<uint16_t> &links = {});
    uint32_t addGroup(uint16_t slot, const std::string &name, uint8_t mark,
                      const std::vector<uint16_t> &links = {});

    // The bytes of a record as the layout has them, not appended.
    Bytes record(uint16_t index, uint8_t type, uint8_t mark, const std::string &name,
                 const std::string &number, const std::vector<std::string> *fields,
                 const std::vector<uint16_t> &links) const;

    // Appends bytes at the end; their offset.
    uint32_t append(const Bytes &bytes);

    void setSlot(uint16_t slot, uint32_t value);
    void setU16(uint32_t offset, uint16_t value);
    void setU8(uint32_t offset, uint8_t value);
    void setVersion(uint8_t major, uint8_t minor);
    void setEntryCount(uint16_t count) { setU16(4, count); }
    void setPackedWord(uint16_t value) { setU16(6, value); }

    Bytes &bytes() { return bytes_; }
    const Bytes &bytes() const { return bytes_; }
    void writeTo(const std::string &path) const { writeFile(path, bytes_); }

private:
    void putText(Bytes &out, const std::string &text, size_t units) const;

    bool wide_;
    Bytes bytes_;
};

}  // namespace pb::test

#endif
