// Entries for add and modify, built the way a host builds them: a head with
// the name and number, and fieldCount field buffers of 60 units - at most one
// for each of the ten labels that a header can hold, however many fields a
// damaged header claims.
#ifndef PHONEBK_FUZZ_ENTRY_BUILDER_H
#define PHONEBK_FUZZ_ENTRY_BUILDER_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "phonebk/phonebk.h"
#include "store/layout.h"

namespace pb::fuzz {

template <class L>
class EntryBuilder {
public:
    using Char = typename L::Char;
    using Text = std::basic_string<Char>;

    explicit EntryBuilder(uint16_t headerFieldCount)
        : fieldCount_(std::min<size_t>(headerFieldCount, kLabelCount)),
          store_(fieldCount_ * kFieldUnits + 1, 0),
          fields_(fieldCount_ + 1) {
        std::memset(static_cast<void *>(&entry_), 0, sizeof entry_);
        for (size_t i = 0; i < fieldCount_; ++i) fields_[i] = store_.data() + i * kFieldUnits;
    }

    static Text text(const std::string &ascii) {
        Text t;
        for (unsigned char c : ascii) t.push_back(static_cast<Char>(c));
        return t;
    }

    // Copies at most `units` units of `t` into a fixed field, the rest NUL.
    static void put(Char *field, size_t units, const Text &t) {
        for (size_t i = 0; i < units; ++i) field[i] = i < t.size() ? t[i] : Char(0);
    }

    typename L::Entry *individual(const Text &name, const Text &number, uint8_t mark,
                                  const std::vector<Text> &fields) {
        head(PBE_INDIVIDUAL, name, number, mark);
        std::fill(store_.begin(), store_.end(), Char(0));
        for (size_t i = 0; i + 1 < fields_.size() && i < fields.size(); ++i) {
            put(fields_[i], kFieldUnits, fields[i]);
        }
        entry_.fields = fields_.data();
        entry_.links = nullptr;
        return &entry_;
    }

    typename L::Entry *group(const Text &name, uint8_t mark, const std::vector<uint16_t> &members) {
        head(PBE_GROUP, name, Text(), mark);
        links_ = members;
        entry_.linkCount = static_cast<uint16_t>(links_.size());
        entry_.fields = nullptr;
        entry_.links = links_.data();
        return &entry_;
    }

    typename L::Entry *entry() { return &entry_; }

private:
    void head(uint8_t type, const Text &name, const Text &number, uint8_t mark) {
        std::memset(static_cast<void *>(&entry_), 0, L::kHeadSize);
        entry_.entryType = type;
        entry_.mark = mark;
        put(entry_.name, kNameUnits, name);
        put(entry_.number, kNumberUnits, number);
    }

    size_t fieldCount_;
    typename L::Entry entry_;
    std::vector<Char> store_;
    std::vector<Char *> fields_;
    std::vector<uint16_t> links_;
};

}  // namespace pb::fuzz

#endif
