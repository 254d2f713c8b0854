/*
 * Examines a book's raw bytes against the rules of its layout and lists each breach with its slot,
 * offset and a sentence. The header and index come first, then each record by itself, then what
 * needs several records at once: links, overlaps and duplicates. Two sets carry the results
 * forward: slots whose head can be read, and slots whose links can be read as well, so later steps
 * look only at what earlier ones found readable. The rest of the file keeps the last result for
 * unchanged bytes and turns violations into text.
 */
#include "check.h"

#include <string>
#include <type_traits>
#include <map>
#include <set>

#include "codepage.h"

namespace pbcli {

namespace {

// One instantiation per family, with unit size, head size and versions taken from L. An object
// serves for one run(), which moves the list out and leaves pointers into records_ behind.
template <class L>
class Checker {
public:
    Checker(const Image &image, const CheckProgress &progress)
        : progress_(progress), layout_(image.bytes) {}

    std::vector<Violation> run() {
        const auto &h = layout_.header();
        checkHeader();
        if (layout_.size() < disk::slotOffset<L>(layout_.capacity())) {
            // A slot takes four bytes, so the division counts the whole slots present. With 10
            // bytes after the header it gives 2: slots 0 and 1 are there, slot 2 is cut. The file
            // must hold the full header for the subtraction to be meaningful.
            const uint32_t first = (layout_.size() - L::kHeaderSize) / 4;
            add(std::nullopt, layout_.size(), ViolationKind::IndexTruncated,
                "the slot index of " + std::to_string(layout_.capacity()) +
                    " slots ends at offset " +
                    std::to_string(disk::slotOffset<L>(layout_.capacity())) +
                    ", but the file has " + std::to_string(layout_.size()) + " bytes: slots from " +
                    std::to_string(first) + " on are missing");
        }
        records_ = layout_.records();
        // Each record is counted once in each of the two passes below, so 3 records make a total
        // of 6.
        const uint64_t total = records_.size() * 2;
        uint64_t done = 0;
        const auto step = [&] {
            ++done;
            if (progress_) progress_(done, total);
        };
        // This pass must end before links are looked at: a link may name a record further on, and
        // bySlot_, headed_ and linked_ have to be complete by then. bySlot_ points into records_,
        // so records_ must not change from here.
        for (const RecordView &r : records_) {
            bySlot_[r.slot] = &r;
            checkRecord(r);
            step();
        }
        for (const RecordView &r : records_) {
            if (linked_.count(r.slot)) checkLinks(r);
            // Counted for skipped records too, so that the progress reaches its total.
            step();
        }
        checkOverlaps();
        checkDuplicates();
        uint32_t used = 0;
        // A nonzero slot counts as used even when its record is broken, so entryCount is measured
        // against the index and not against the readable records.
        for (uint16_t s = 0; s < layout_.capacity(); ++s) used += layout_.slotValue(s) != 0;
        if (used != h.entryCount) {
            add(std::nullopt, disk::kEntryCountOffset, ViolationKind::EntryCount,
                "entryCount is " + std::to_string(h.entryCount) + ", but " + std::to_string(used) +
                    " slots are in use");
        }
        return std::move(violations_);
    }

private:
    // Violations stay in the order found, not in offset order. faultOf() and damageSummary() take
    // the first, so moving a check changes which fault people are shown.
    void add(std::optional<uint16_t> slot, uint32_t offset, ViolationKind kind,
             std::string message) {
        violations_.push_back({slot, offset, kind, std::move(message)});
    }

    // The signature chose the family; the version must be one of that
    // family's, and fieldCount must have a label for each field.
    void checkHeader() {
        const auto &h = layout_.header();
        const bool knownMinor =
            h.versionMinor == L::versionMinor(false) || h.versionMinor == L::versionMinor(true);
        if (h.versionMajor != L::kVersionMajor || !knownMinor) {
            // Where the layout has the same minor version for both sizes, the message names it
            // once.
            const bool two = L::versionMinor(false) != L::versionMinor(true);
            add(std::nullopt, 2, ViolationKind::Version,
                "the version is " + std::to_string(h.versionMajor) + "." +
                    std::to_string(h.versionMinor) + ", but the signature is a " +
                    (L::kUnitBytes == 2 ? "wide" : "narrow") + " phonebook's, whose version is " +
                    std::to_string(L::kVersionMajor) + "." +
                    std::to_string(L::versionMinor(false)) +
                    (two ? " or " + std::to_string(L::kVersionMajor) + "." +
                               std::to_string(L::versionMinor(true))
                         : std::string()));
        }
        if (h.fieldCount > disk::kLabelCount) {
            add(std::nullopt, 8, ViolationKind::FieldCount,
                "fieldCount is " + std::to_string(h.fieldCount) +
                    "; the header has labels for at most " + std::to_string(disk::kLabelCount) +
                    " fields");
        }
        for (uint32_t k = 0; k < disk::kLabelCount; ++k) {
            // The labels lie end to end, each disk::kLabelUnits units long, so label 2 starts two
            // full label widths after the first, whatever the length of its text.
            const uint32_t at =
                disk::kLabelsOffset + k * static_cast<uint32_t>(disk::kLabelUnits * L::kUnitBytes);
            const uint32_t n = layout_.textUnits(at, disk::kLabelUnits);
            for (uint32_t i = 0; i < n; ++i) {
                const uint16_t c = layout_.unitAt(at + i * L::kUnitBytes);
                if (c < 0x20 || c == 0x7F) {
                    add(std::nullopt, at + i * L::kUnitBytes, ViolationKind::Label,
                        "label " + std::to_string(k) + " holds the control character " +
                            std::to_string(c) + "; a label is text to show");
                    // Leaves only the inner loop: one violation for a label, and the next labels
                    // are still checked.
                    break;
                }
            }
        }
    }

    // Faults found in the body do not keep a record out of linked_. Once checkHead() has passed,
    // its links can be read, and other records' links to it can be judged.
    void checkRecord(const RecordView &r) {
        if (!checkHead(r)) return;
        if (r.type == PBE_GROUP) {
            checkGroupBody(r);
        } else {
            checkFields(r);
        }
        linked_.insert(r.slot);
    }

    // The head and the lengths; false when the body cannot be read after them.
    bool checkHead(const RecordView &r) {
        const uint16_t s = r.slot;
        // A bad pointer is reported at its place in the index, since that is where the wrong value
        // stands; faults in the record itself are reported at the record's own offsets.
        const uint32_t slotAt = disk::slotOffset<L>(s);
        if (r.offset < layout_.indexEnd()) {
            add(s, slotAt, ViolationKind::OffsetInsideIndex,
                "slot " + std::to_string(s) + " points at offset " + std::to_string(r.offset) +
                    ", inside the header or the slot index (records begin at " +
                    std::to_string(layout_.indexEnd()) + ")");
            return false;
        }
        if (!r.headInFile) {
            add(s, slotAt, ViolationKind::OffsetPastEnd,
                "slot " + std::to_string(s) + " points at offset " + std::to_string(r.offset) +
                    ", but a " + std::to_string(L::kHeadSize) +
                    "-byte record head does not fit in the file of " +
                    std::to_string(layout_.size()) + " bytes");
            return false;
        }
        // Entered before the remaining tests, so a record that fails one of them still takes part
        // in the overlap and duplicate checks, which need no more than the head.
        headed_.insert(s);
        // Not a reason to stop, as the rest of the record can still be read. When two slots point
        // at one record, at least one of them is caught here, because the stored index can equal
        // only one.
        if (r.index != s) {
            add(s, r.offset, ViolationKind::IndexMismatch,
                "the record's index is " + std::to_string(r.index) + ", but slot " +
                    std::to_string(s) + " points at it");
        }
        if (r.mark > 1) {
            add(s, r.offset + disk::kMarkOffset, ViolationKind::Mark,
                "mark is " + std::to_string(r.mark) + "; a mark is 0 or 1");
        }
        // No record can hold more links than the book has other slots; the
        // library's callers size their link arrays by that, so such a record
        // is never handed to the library (sessions withhold it).
        if (r.linkCount > layout_.capacity() - 1) {
            // In a book of 100 slots a linkCount of 99 passes and 100 does not. The kind matters
            // beyond the message: sessions look for LinkCount to withhold the slot and to refuse
            // writing.
            add(s, r.offset + disk::kLinkCountOffset, ViolationKind::LinkCount,
                "linkCount is " + std::to_string(r.linkCount) + ", but a record of a book of " +
                    std::to_string(layout_.capacity()) + " slots lists at most " +
                    std::to_string(layout_.capacity() - 1) + " other entries");
            return false;
        }
        // The type decides how the body is read, so with any other value neither body check can
        // run.
        if (r.type != PBE_INDIVIDUAL && r.type != PBE_GROUP) {
            add(s, r.offset + disk::kEntryTypeOffset, ViolationKind::EntryType,
                "entryType is " + std::to_string(r.type) + "; 1 is an individual, 2 a group");
            return false;
        }
        // Tested before the body is measured, because the message for linkCount below subtracts
        // the head size from recordLength.
        if (r.recordLength < L::kHeadSize) {
            add(s, r.offset + disk::kRecordLengthOffset, ViolationKind::RecordLength,
                "recordLength is " + std::to_string(r.recordLength) + ", below the head size " +
                    std::to_string(L::kHeadSize));
            return false;
        }
        if (!r.lengthInFile) {
            add(s, r.offset + disk::kRecordLengthOffset, ViolationKind::RecordLength,
                "recordLength " + std::to_string(r.recordLength) +
                    " carries the record to offset " + std::to_string(r.end()) +
                    ", past the end of the file at " + std::to_string(layout_.size()));
            return false;
        }
        // A link takes two bytes, so 10 links need 20; with a body of 16 the links cannot all lie
        // inside the record, and reading them would go beyond it.
        if (!r.linksFit) {
            add(s, r.offset + disk::kLinkCountOffset, ViolationKind::BodyLength,
                "linkCount " + std::to_string(r.linkCount) + " needs " +
                    std::to_string(2 * r.linkCount) + " bytes, but the body has only " +
                    std::to_string(r.recordLength - L::kHeadSize));
            return false;
        }
        return true;
    }

    void checkGroupBody(const RecordView &r) {
        const uint16_t s = r.slot;
        // Looks at every unit of the number and not just the first, so characters behind a leading
        // zero count as well. The first one found is reported and ends the loop.
        for (uint32_t k = 0; k < disk::kNumberUnits; ++k) {
            const uint32_t at = r.numberOffset + k * L::kUnitBytes;
            if (layout_.unitAt(at) != 0) {
                add(s, at, ViolationKind::GroupNumber,
                    "a group's number must be empty, but it holds a character here");
                break;
            }
        }
        // A group's links must begin right where its body does. With the body at 200 and the links
        // at 206, the message speaks of 6 bytes.
        if (r.linksOffset != r.bodyOffset) {
            add(s, r.bodyOffset, ViolationKind::BodyLength,
                "the group's body holds " + std::to_string(r.linksOffset - r.bodyOffset) +
                    " bytes besides its links; a group has no fields");
        }
    }

    void checkFields(const RecordView &r) {
        const uint16_t s = r.slot;
        bool ok = true;
        for (size_t i = 0; i < r.fields.size(); ++i) {
            const auto &f = r.fields[i];
            // The limit includes the terminating NUL, so a text of exactly disk::kFieldUnits units
            // is already one too long. This does not clear `ok`: the field's end is still known.
            if (f.units >= disk::kFieldUnits) {
                add(s, f.offset, ViolationKind::FieldTooLong,
                    "field " + std::to_string(i) + " holds " + std::to_string(f.units) +
                        " characters; at most " + std::to_string(disk::kFieldUnits - 1) + " fit");
            }
            if (!f.terminated) {
                add(s, f.offset, ViolationKind::BodyLength,
                    "field " + std::to_string(i) +
                        " runs into the links without its NUL: the record has " +
                        std::to_string(r.fields.size() - 1) + " of its " +
                        std::to_string(layout_.header().fieldCount) + " fields");
                // Without a NUL the end of the fields is not known, so the comparison with
                // linksOffset below is dropped rather than reporting the same fault in other
                // words.
                ok = false;
            }
        }
        // The links must follow the last field directly. If the fields end at 340 and the links
        // begin at 344, 4 bytes belong to neither.
        if (ok && r.fieldsEnd != r.linksOffset) {
            add(s, r.fieldsEnd, ViolationKind::BodyLength,
                std::to_string(r.linksOffset - r.fieldsEnd) +
                    " bytes lie between the last field and the links: recordLength " +
                    std::to_string(r.recordLength) + " is longer than the fields and links");
        }
    }

    // Gives a link at most one violation: each test ends with `continue`, and the later ones rely
    // on the earlier. The slot must be in range and in use before its record is looked up, and
    // that record readable before its type and links are compared.
    void checkLinks(const RecordView &r) {
        std::set<uint16_t> seen;
        for (size_t k = 0; k < r.links.size(); ++k) {
            const uint16_t l = r.links[k];
            const uint32_t at = r.linksOffset + 2 * static_cast<uint32_t>(k);
            // Words only for a violation: most links have none.
            const auto which = [&] {
                return "link " + std::to_string(k) + " names slot " + std::to_string(l);
            };
            // insert() reports false for a number seen before. As this comes first, a slot beyond
            // the range that is listed twice is a range fault once and a duplicate the second
            // time.
            if (!seen.insert(l).second) {
                add(r.slot, at, ViolationKind::LinkDuplicate,
                    which() + ", which an earlier link names already");
                continue;
            }
            if (l >= layout_.capacity()) {
                add(r.slot, at, ViolationKind::LinkRange,
                    which() + ", beyond the last slot " + std::to_string(layout_.capacity() - 1));
                continue;
            }
            // bySlot_ has an entry for each record the layout gave, readable or not, so a number
            // within range that is absent here is a free slot.
            const auto target = bySlot_.find(l);
            if (target == bySlot_.end()) {
                add(r.slot, at, ViolationKind::LinkFree, which() + ", which is free");
                continue;
            }
            const RecordView &t = *target->second;
            if (!headed_.count(l)) continue;  // its own violation says why it cannot be read
            // Links join a group and an individual, never two of a kind, so a record that lists
            // itself fails here as well. A target with an unknown type fits neither side and is
            // reported too.
            const bool wanted =
                r.type == PBE_GROUP ? t.type == PBE_INDIVIDUAL : t.type == PBE_GROUP;
            if (!wanted) {
                add(r.slot, at, ViolationKind::LinkType,
                    which() + (r.type == PBE_GROUP
                                   ? ", which is not an individual; a group lists only individuals"
                                   : ", which is not a group; an individual lists only groups"));
                continue;
            }
            // A target whose links could not be read is already reported for that; whether it
            // links back cannot be told.
            if (!linked_.count(l)) continue;
            bool back = false;
            for (uint16_t x : t.links) back = back || x == r.slot;
            // Reported at the side that holds the link. The other side has no link to examine, so
            // a one-sided pair gives one violation and not two.
            if (!back) {
                add(r.slot, at, ViolationKind::LinkOneSided,
                    which() + ", but slot " + std::to_string(l) + " does not list slot " +
                        std::to_string(r.slot));
            }
        }
    }

    // A single sweep over the records in file order, comparing each with the one that reaches
    // furthest so far. The neighbour before it would not do: with records at 100 to 399, 150 to
    // 199 and 300 to 349, the third lies clear of the second but inside the first.
    void checkOverlaps() {
        // A record reaches recordLength bytes, or its head where that is unusable.
        auto endOf = [](const RecordView *r) {
            // The end is exclusive, so a record that starts exactly where another stops does not
            // overlap it; the message subtracts 1 to name the last byte.
            return r->offset + (r->lengthInFile ? r->recordLength : L::kHeadSize);
        };
        std::vector<const RecordView *> sorted;
        for (const RecordView &r : records_) {
            if (headed_.count(r.slot)) sorted.push_back(&r);
        }
        // Ties go by slot, so of two slots that point at one offset the higher is the one
        // reported, and the order of the messages does not depend on the sort.
        std::sort(sorted.begin(), sorted.end(), [](auto a, auto b) {
            return a->offset != b->offset ? a->offset < b->offset : a->slot < b->slot;
        });
        const RecordView *reach = nullptr;  // the record that reaches furthest so far
        for (const RecordView *r : sorted) {
            if (reach != nullptr && r->offset < endOf(reach)) {
                add(r->slot, disk::slotOffset<L>(r->slot), ViolationKind::Overlap,
                    "slot " + std::to_string(r->slot) + " points at offset " +
                        std::to_string(r->offset) + ", inside the record of slot " +
                        std::to_string(reach->slot) + " (offsets " + std::to_string(reach->offset) +
                        " to " + std::to_string(endOf(reach) - 1) + ")");
            }
            // Moves on only when the new record ends later. A record lying wholly inside another
            // leaves the outer one in place for those that follow.
            if (reach == nullptr || endOf(r) > endOf(reach)) reach = r;
        }
    }

    // Text of a fixed field, lower-cased with the library's own folding, so
    // that two texts fold alike exactly when its comparisons take them as
    // equal.
    std::u16string folded(uint32_t offset, size_t units) const {
        const uint32_t n = layout_.textUnits(offset, units);
        std::u16string t;
        // Narrow text is folded as bytes and widened afterwards, because the folding works on the
        // stored units; both families then share one key type in checkDuplicates().
        if constexpr (L::kUnitBytes == 1) {
            std::string text;
            for (uint32_t i = 0; i < n; ++i)
                text.push_back(static_cast<char>(layout_.unitAt(offset + i)));
            lowerInPlace(text);
            // The step through unsigned char keeps bytes from 0x80 up at their value: 0xE4 becomes
            // 0x00E4, where a signed char would give 0xFFE4.
            for (char c : text) t.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
        } else {
            for (uint32_t i = 0; i < n; ++i)
                t.push_back(static_cast<char16_t>(layout_.unitAt(offset + i * 2)));
            lowerInPlace(t);
        }
        return t;
    }

    // The key is name and number together, so the same name with another number is no duplicate,
    // while two groups with empty numbers clash on the name alone.
    void checkDuplicates() {
        std::map<std::pair<std::u16string, std::u16string>, uint16_t> first;
        for (const RecordView &r : records_) {
            // A readable head is enough, so a record with a broken body still counts as the holder
            // of its name and number.
            if (!headed_.count(r.slot)) continue;
            auto key = std::make_pair(folded(r.nameOffset, disk::kNameUnits),
                                      folded(r.numberOffset, disk::kNumberUnits));
            // emplace() leaves an existing key alone, so later records are all compared with the
            // first holder: if slots 2, 5 and 9 come in that order with equal texts, 5 and 9 both
            // name slot 2.
            const auto [it, inserted] = first.emplace(std::move(key), r.slot);
            if (!inserted) {
                add(r.slot, r.nameOffset, ViolationKind::Duplicate,
                    "slot " + std::to_string(r.slot) + " has the name and number of slot " +
                        std::to_string(it->second) + " (compared without regard to case)");
            }
        }
    }

    // Held by reference, so the caller's callback must outlive the checker; an empty one is
    // allowed and is not called.
    const CheckProgress &progress_;
    Layout<L> layout_;
    std::vector<RecordView> records_;
    // Points into records_, so it is valid only while that vector is left as it is.
    std::map<uint16_t, const RecordView *> bySlot_;
    std::set<uint16_t> headed_;  // head readable and inside the file
    std::set<uint16_t> linked_;  // links readable
    std::vector<Violation> violations_;
};

}  // namespace

// The argument of the lambda serves only for its type, which picks the Checker for the image's
// family.
std::vector<Violation> checkImage(const Image &image, const CheckProgress &progress) {
    return withLayout(image.family,
                      [&](auto l) { return Checker<decltype(l)>(image, progress).run(); });
}

// Remembers one image and its faults. The lock is held through the whole check, so a second caller
// with the same bytes waits and then takes the finished result. When the result is remembered,
// `progress` is not called.
std::vector<Violation> CheckMemo::check(const Image &image, const CheckProgress &progress) {
    const std::lock_guard<std::mutex> one(mutex_);
    // Compares the bytes themselves and not a path or a time, so a book changed in any byte is
    // checked anew, and an equal copy elsewhere is not.
    if (!last_ || last_->family != image.family || last_->bytes != image.bytes) {
        // Dropped before the check starts: if checkImage() throws, no image is left paired with
        // faults that are not its own.
        last_.reset();
        faults_ = checkImage(image, progress);
        last_ = image;
    }
    return faults_;
}

// These words end the lines that describe() builds. There is no default case, so a compiler can
// warn when a new kind has no word here; "unknown" is left for values outside the enumeration.
const char *kindName(ViolationKind kind) {
    switch (kind) {
        case ViolationKind::Version: return "version";
        case ViolationKind::FieldCount: return "field-count";
        case ViolationKind::Label: return "label";
        case ViolationKind::IndexTruncated: return "index-truncated";
        case ViolationKind::EntryCount: return "entry-count";
        case ViolationKind::OffsetInsideIndex: return "offset-inside-index";
        case ViolationKind::OffsetPastEnd: return "offset-past-end";
        case ViolationKind::IndexMismatch: return "index-mismatch";
        case ViolationKind::Mark: return "mark";
        case ViolationKind::EntryType: return "entry-type";
        case ViolationKind::RecordLength: return "record-length";
        case ViolationKind::BodyLength: return "body-length";
        case ViolationKind::GroupNumber: return "group-number";
        case ViolationKind::FieldTooLong: return "field-too-long";
        case ViolationKind::LinkCount: return "link-count";
        case ViolationKind::LinkRange: return "link-range";
        case ViolationKind::LinkFree: return "link-free";
        case ViolationKind::LinkType: return "link-type";
        case ViolationKind::LinkDuplicate: return "link-duplicate";
        case ViolationKind::LinkOneSided: return "link-one-sided";
        case ViolationKind::Overlap: return "overlap";
        case ViolationKind::Duplicate: return "duplicate";
    }
    return "unknown";
}

// Decides which faults make a session refuse the book altogether. EntryCount is not among them,
// although describe() places it in the header: the entries can still be found through the index
// when the count is wrong.
bool inHeader(ViolationKind kind) {
    switch (kind) {
        case ViolationKind::Version:
        case ViolationKind::FieldCount:
        case ViolationKind::Label:
        case ViolationKind::IndexTruncated: return true;
        default: return false;
    }
}

// A violation without a slot compares unequal to every number, so header faults are never
// returned. The pointer leads into `faults` and lasts only as long as that vector is unchanged.
const Violation *faultOf(const std::vector<Violation> &faults, uint16_t slot) {
    for (const Violation &v : faults) {
        if (v.slot == slot) return &v;
    }
    return nullptr;
}

// A wrong mark might read "slot 7, offset 512: mark is 3; a mark is 0 or 1 [mark]"; a violation
// without a slot begins with "header" instead.
std::string describe(const Violation &v) {
    std::string where = v.slot ? "slot " + std::to_string(*v.slot) : std::string("header");
    return where + ", offset " + std::to_string(v.offset) + ": " + v.message + " [" +
           kindName(v.kind) + "]";
}

}  // namespace pbcli
