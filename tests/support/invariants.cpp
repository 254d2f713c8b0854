/*
 * Parses a phonebook image from raw bytes and collects a sentence for each broken rule it finds.
 * Checker::run makes sure that the header and slot index are present, reads the record behind each
 * nonzero slot into a map keyed by slot, and then compares records with one another, which needs
 * the whole map. Problems within one record are reported while it is read, so the full check and
 * the marks-only check both list them. A Checker serves a single run, as its map and list are not
 * cleared.
 */
#include "support/invariants.h"

#include <cstdint>
#include <map>
#include <set>

namespace pb::test {
namespace {

// Sizes and offsets for one-byte and two-byte text units. A head is 8 bytes of integers, 32 units
// of name and 47 units of number: 8 + 32 + 47 = 87 narrow, 8 + 64 + 94 = 166 wide. The number
// therefore starts at 40 or 72.
struct Layout {
    bool wide;
    uint32_t unit() const { return wide ? 2 : 1; }
    uint32_t headerSize() const { return wide ? 310 : 160; }
    uint32_t headSize() const { return wide ? 166 : 87; }
    uint32_t numberAt() const { return wide ? 72 : 40; }
};

struct Record {
    bool usable = false;  // head and links could be read
    uint16_t index = 0;
    uint16_t linkCount = 0;
    uint16_t recordLength = 0;
    uint8_t type = 0;
    uint8_t mark = 0;
    std::vector<uint32_t> name, number;  // text units up to the first NUL
    std::vector<uint16_t> links;
};

uint32_t unitAt(const Bytes &file, const Layout &layout, size_t offset) {
    return layout.wide ? u16At(file, offset) : file.at(offset);
}

// Stops at the first NUL or after the given number of units, so a text that fills its space needs
// no terminator. The range must lie in the file, or at() throws.
std::vector<uint32_t> textAt(const Bytes &file, const Layout &layout, size_t offset, size_t units) {
    std::vector<uint32_t> text;
    for (size_t i = 0; i < units; ++i) {
        const uint32_t c = unitAt(file, layout, offset + i * layout.unit());
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

std::vector<uint32_t> folded(std::vector<uint32_t> text) {
    for (uint32_t &c : text) {
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    }
    return text;
}

std::string slotName(uint16_t slot) { return "slot " + std::to_string(slot); }

class Checker {
public:
    Checker(const Bytes &file, bool wide) : file_(file), layout_{wide} {}

    std::vector<std::string> run(bool marksOnly) {
        if (file_.size() < layout_.headerSize()) {
            report("the file is shorter than its header");
            return out_;
        }
        capacity_ = file_[2] == 2 && file_[3] == 2 ? 2500 : 1000;
        fieldCount_ = u16At(file_, 8);
        // The index ends at 160 + 4 * 1000 = 4160 for a narrow file of 1000 slots, and at 310 + 4
        // * 2500 = 10310 for a wide one of 2500.
        indexEnd_ = layout_.headerSize() + 4ull * capacity_;
        if (file_.size() < indexEnd_) {
            report("the file is shorter than its slot index");
            return out_;
        }
        for (uint32_t s = 0; s < capacity_; ++s) {
            const uint32_t value = u32At(file_, layout_.headerSize() + 4 * s);
            if (value != 0) readRecord(static_cast<uint16_t>(s), value);
        }
        if (marksOnly) {
            checkMarks();
        } else {
            checkCount();
            checkLinks();
            checkNames();
        }
        return out_;
    }

private:
    void report(const std::string &text) { out_.push_back(text); }

    void readRecord(uint16_t slot, uint32_t at) {
        // The entry is made before any check, so a slot with a bad record still counts as in use
        // for entryCount and as an existing link target.
        Record &r = records_[slot];
        const std::string who = slotName(slot) + " (record at " + std::to_string(at) + ")";
        const uint32_t head = layout_.headSize();
        if (at < indexEnd_) {
            report(who + ": the record lies inside the header or the slot index");
            return;
        }
        // Widening to 64 bits keeps an offset near 4 GiB from wrapping round to a small one.
        if (uint64_t(at) + head > file_.size()) {
            report(who + ": the head reaches past the end of the file");
            return;
        }
        r.index = u16At(file_, at);
        r.linkCount = u16At(file_, at + 2);
        r.recordLength = u16At(file_, at + 4);
        r.type = file_[at + 6];
        r.mark = file_[at + 7];
        r.name = textAt(file_, layout_, at + 8, 32);
        r.number = textAt(file_, layout_, at + layout_.numberAt(), 47);
        if (r.index != slot) {
            report(who + ": its index is " + std::to_string(r.index));  // 2
        }
        if (r.type != 1 && r.type != 2) {
            report(who + ": unknown entryType " + std::to_string(r.type));
        }
        // A shorter length would put the record's end before the start of its body, and the
        // unsigned subtraction below would wrap.
        if (r.recordLength < head) {
            report(who + ": recordLength " + std::to_string(r.recordLength) +
                   " is below the head size");
            return;
        }
        if (uint64_t(at) + r.recordLength > file_.size()) {
            report(who + ": the record reaches past the end of the file");
            return;
        }
        // The body: an individual's fields, then the links filling the rest.
        uint64_t p = at + head;
        const uint64_t end = uint64_t(at) + r.recordLength;
        if (r.type == 1) {
            for (uint16_t i = 0; i < fieldCount_; ++i) {
                uint32_t length = 0;
                while (p + layout_.unit() <= end && unitAt(file_, layout_, p) != 0) {
                    p += layout_.unit();
                    ++length;
                }
                // The scan stopped for lack of room, not at a NUL, so the start of the next field
                // or of the links is unknown and the record stays unusable.
                if (p + layout_.unit() > end) {
                    report(who + ": field " + std::to_string(i) + " runs past the record");  // 5
                    return;
                }
                if (length > 59) {
                    report(who + ": field " + std::to_string(i) + " holds " +
                           std::to_string(length) + " characters");
                }
                p += layout_.unit();
            }
        } else if (r.type == 2) {
            // Looks at all 47 units, because r.number ends at the first NUL and would hide text
            // behind it.
            for (uint32_t i = 0; i < 47; ++i) {
                if (unitAt(file_, layout_, at + layout_.numberAt() + i * layout_.unit()) != 0) {
                    report(who + ": a group with a number");  // 5
                    break;
                }
            }
        }
        // The difference is the room left for links, which must be 6 bytes for a linkCount of 3.
        // Spare bytes are reported but the links can still be read; with too few the record is
        // given up.
        if (end - p != 2ull * r.linkCount) {
            report(who + ": recordLength " + std::to_string(r.recordLength) +
                   " does not equal its head, fields and " + std::to_string(r.linkCount) +
                   " links");
            if (end - p < 2ull * r.linkCount) return;
        }
        for (uint16_t k = 0; k < r.linkCount; ++k) {
            // Links are counted back from the record's end, so spare bytes before them do not
            // shift them: with the end at 300 and three links, they are read at 294, 296 and 298.
            r.links.push_back(u16At(file_, end - 2ull * (r.linkCount - k)));
        }
        r.usable = true;
    }

    void checkCount() {  // 1
        const uint16_t entryCount = u16At(file_, 4);
        if (entryCount != records_.size()) {
            report("entryCount is " + std::to_string(entryCount) + " but " +
                   std::to_string(records_.size()) + " slots are in use");
        }
    }

    void checkLinks() {
        for (const auto &[slot, r] : records_) {
            if (!r.usable) continue;
            std::set<uint16_t> seen;
            for (uint16_t link : r.links) {
                const std::string who = slotName(slot) + " links " + slotName(link);
                if (!seen.insert(link).second) report(who + " more than once");  // 4
                auto other = records_.find(link);
                if (link >= capacity_ || other == records_.end()) {
                    report(who + ", which is not in use");  // 7
                    continue;
                }
                const Record &o = other->second;
                if (r.type == o.type || (o.type != 1 && o.type != 2)) {
                    report(who + ": entryType " + std::to_string(r.type) + " links entryType " +
                           std::to_string(o.type));  // 4
                }
                bool back = false;
                for (uint16_t l : o.links) back = back || l == slot;
                // A record that was not read to its end has no links in memory, so a missing link
                // back proves nothing there.
                if (o.usable && !back) report(who + ", which does not link it back");  // 3
            }
        }
    }

    void checkNames() {  // 6
        std::map<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>, uint16_t> first;
        for (const auto &[slot, r] : records_) {
            auto key = std::make_pair(folded(r.name), folded(r.number));
            // emplace leaves an existing key alone and slots come in ascending order, so equal
            // entries in slots 3, 7 and 9 give two reports, 7 against 3 and 9 against 3.
            auto [it, inserted] = first.emplace(key, slot);
            if (!inserted) {
                report(slotName(slot) + " has the name and number of " + slotName(it->second));
            }
        }
    }

    // Marks count as zero or nonzero: members with 1, 1 and 0 demand a group mark of 0. A group
    // that links a slot without a record is skipped, as that member's mark is unknown.
    void checkMarks() {
        for (const auto &[slot, r] : records_) {
            if (!r.usable || r.type != 2 || r.links.empty()) continue;
            bool all = true;
            bool known = true;
            for (uint16_t link : r.links) {
                auto m = records_.find(link);
                if (m == records_.end()) {
                    known = false;
                    break;
                }
                all = all && m->second.mark != 0;
            }
            if (known && (r.mark != 0) != all) {
                report(slotName(slot) + ": group mark " + std::to_string(r.mark) +
                       " is not the AND of its members' marks");
            }
        }
    }

    // Held by reference, so the bytes must outlive the Checker.
    const Bytes &file_;
    Layout layout_;
    uint32_t capacity_ = 0;
    uint16_t fieldCount_ = 0;
    uint64_t indexEnd_ = 0;
    std::map<uint16_t, Record> records_;
    std::vector<std::string> out_;
};

}  // namespace

std::vector<std::string> invariantViolations(const Bytes &file, bool wide) {
    return Checker(file, wide).run(false);
}

std::vector<std::string> invariantViolations(const std::string &path, bool wide) {
    return invariantViolations(readFile(path), wide);
}

std::vector<std::string> groupMarkViolations(const Bytes &file, bool wide) {
    return Checker(file, wide).run(true);
}

std::vector<std::string> groupMarkViolations(const std::string &path, bool wide) {
    return groupMarkViolations(readFile(path), wide);
}

std::string joined(const std::vector<std::string> &violations) {
    std::string text;
    for (const std::string &v : violations) text += v + "\n";
    return text;
}

}  // namespace pb::test
