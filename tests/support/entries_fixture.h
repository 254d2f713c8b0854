// What the tests of the writing operations share: a phonebook file laid out
// by BookImage and opened read-write through the library, and entries built
// by a test the way a host builds them for add and modify.
#ifndef PHONEBK_TESTS_SUPPORT_ENTRIES_FIXTURE_H
#define PHONEBK_TESTS_SUPPORT_ENTRIES_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/api.h"
#include "support/book_image.h"
#include "support/fault.h"
#include "support/files.h"
#include "support/invariants.h"
#include "support/open_image.h"

namespace pb::test {

// A caller's entry with its own field buffers and links array. Bytes after
// each text's NUL are 0 unless a test sets them.
template <class L>
class CallerEntry {
public:
    using A = Api<L>;
    using Char = typename A::Char;

    CallerEntry() { std::memset(static_cast<void *>(&e), 0, sizeof e); }
    CallerEntry(const CallerEntry &) = delete;
    CallerEntry &operator=(const CallerEntry &) = delete;

    static void put(Char *out, const std::string &text, size_t units) {
        const auto wide = A::text(text);
        for (size_t i = 0; i < units && i < wide.size(); ++i) out[i] = wide[i];
    }

    void setName(const std::string &name) {
        std::memset(e.name, 0, sizeof e.name);
        put(e.name, name, 32);
    }
    void setNumber(const std::string &number) {
        std::memset(e.number, 0, sizeof e.number);
        put(e.number, number, 47);
    }
    // Field buffers of 60 units; with fewer texts the rest stay empty.
    void setFields(const std::vector<std::string> &texts, uint16_t count = 5) {
        buffers.assign(count, std::vector<Char>(60, 0));
        pointers.clear();
        for (size_t i = 0; i < count; ++i) {
            if (i < texts.size()) put(buffers[i].data(), texts[i], 60);
            pointers.push_back(buffers[i].data());
        }
        e.fields = pointers.data();
    }
    void setLinks(const std::vector<uint16_t> &slots) {
        links = slots;
        e.links = links.data();
        e.linkCount = static_cast<uint16_t>(slots.size());
    }

    static void individual(CallerEntry &c, const std::string &name, const std::string &number,
                           uint8_t mark, const std::vector<std::string> &fields = {}) {
        c.e.entryType = PBE_INDIVIDUAL;
        c.e.mark = mark;
        c.setName(name);
        c.setNumber(number);
        c.setFields(fields);
    }
    static void group(CallerEntry &c, const std::string &name, uint8_t mark,
                      const std::vector<uint16_t> &members = {}) {
        c.e.entryType = PBE_GROUP;
        c.e.mark = mark;
        c.setName(name);
        c.setNumber("");
        c.setLinks(members);
    }

    typename A::Entry e;
    std::vector<std::vector<Char>> buffers;
    std::vector<Char *> pointers;
    std::vector<uint16_t> links;
};

// A phonebook file at a path of its own, opened read-write through the
// library; reopened from a new image whenever a test lays one.
template <class L>
class OpenBook {
public:
    using A = Api<L>;

    static BookImage image(bool large = false) { return BookImage::of<L>(large); }

    // Writes the image and opens it; the handle's window is none.
    void lay(const BookImage &image) { lay(image.bytes()); }
    void lay(const Bytes &bytes) { file_.open(bytes, false); }

    // Opens the file as it stands, read-write, without a window.
    void reopen() { file_.open(false); }
    void close() { file_.close(); }

    typename A::Book *pb() { return file_.book(); }
    const std::string &path() const { return file_.path(); }
    Bytes bytes() const { return file_.bytes(); }
    std::vector<std::string> violations() const {
        return invariantViolations(file_.path(), L::kUnitBytes == 2);
    }
    std::vector<std::string> markViolations() const {
        return groupMarkViolations(file_.path(), L::kUnitBytes == 2);
    }

    // The file keeps every invariant and the group mark rule.
    void expectSound() const {
        EXPECT_EQ(violations(), std::vector<std::string>{});
        EXPECT_EQ(markViolations(), std::vector<std::string>{});
    }

    // The value of slot s and the record it points to, read from the file.
    uint32_t slot(uint16_t s) const { return u32At(bytes(), L::kHeaderSize + 4u * s); }
    uint16_t u16(uint32_t offset) const { return u16At(bytes(), offset); }
    uint8_t u8(uint32_t offset) const { return bytes().at(offset); }
    uint16_t linkCountOf(uint16_t s) const { return u16(slot(s) + 2); }
    uint16_t lengthOf(uint16_t s) const { return u16(slot(s) + 4); }
    uint8_t markOf(uint16_t s) const { return u8(slot(s) + 7); }
    // The links of slot s's record, addressed from its end.
    std::vector<uint16_t> linksOf(uint16_t s) const {
        const Bytes b = bytes();
        const uint32_t at = u32At(b, L::kHeaderSize + 4u * s);
        const uint16_t n = u16At(b, at + 2);
        const uint16_t length = u16At(b, at + 4);
        std::vector<uint16_t> out;
        for (uint16_t k = 0; k < n; ++k) out.push_back(u16At(b, at + length - 2u * (n - k)));
        return out;
    }

private:
    BookFile<L> file_;
};

// The heap blocks live now; a call that leaks leaves more.
inline uint64_t liveBlocks() { return fault::counts().liveBlocks; }

}  // namespace pb::test

#endif
