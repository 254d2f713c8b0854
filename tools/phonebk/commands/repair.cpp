// repair: a new book made of every entry whose record can be read, each in
// its slot; links kept where both sides agree and dropped where they cannot
// stand; group marks by the group rule; entryCount and the header made
// right. Every entry and link dropped or changed is reported. The result
// must check sound before it is written: beside the book, which is then
// replaced and kept as a backup, or to --output.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "check.h"
#include "commands.h"
#include "host_file.h"
#include "progress.h"
#include "image.h"
#include "output.h"
#include "session.h"
#include "status.h"

namespace pbcli {

namespace {

namespace fs = std::filesystem;

struct Change {
    std::optional<uint16_t> slot;  // none for the header
    std::string message;
};

// What one run() hands back: the whole new image, not yet written anywhere, with the changes in
// the order they are printed.
struct Repaired {
    std::vector<uint8_t> bytes;
    std::vector<Change> changes;
    size_t kept = 0, droppedEntries = 0, droppedLinks = 0;
};

// The check may have no fault for a slot whose record still fails readable(); the fixed text then
// stands in, so each dropped entry has a reason.
std::string firstFault(const std::vector<Violation> &faults, uint16_t slot) {
    const Violation *v = faultOf(faults, slot);
    return v ? v->message + " [" + kindName(v->kind) + "]" : "its record cannot be read";
}

template <class L>
class Repairer {
public:
    // bytes_ is a copy, and the header is mended there. image itself stays as it was read, and
    // cmdRepair() later writes the backup from it.
    explicit Repairer(const Context &ctx, const Image &image)
        : ctx_(ctx), image_(image), bytes_(image.bytes) {}

    // Mends the header, picks the records that can be read, then builds and checks until the
    // result is sound. It returns a sound image or throws; it writes nothing itself.
    Repaired run() {
        // Must come before the layout is made, since version and field count decide where the
        // index ends and how records are read.
        fixHeader();
        const Layout<L> layout(bytes_);
        // The check runs on the mended bytes, so the reasons given for dropped entries are faults
        // that remain under the right header, not results of a wrong one.
        const Image patched{image_.path, bytes_, image_.family};
        const auto faults = checkImage(patched, progressBar(ctx_, "check"));
        std::map<uint16_t, RecordView> kept;
        for (uint16_t s = 0; s < layout.capacity(); ++s) {
            const uint32_t v = layout.slotValue(s);
            // A slot value of 0 is an empty slot: neither kept nor counted as dropped.
            if (v == 0) continue;
            RecordView r = layout.record(s, v);
            // A value below indexEnd() would point into the header or the index, where no record
            // can start, however well the bytes there happen to read.
            if (v >= layout.indexEnd() && readable(r)) {
                kept.emplace(s, std::move(r));
            } else {
                drop(s, firstFault(faults, s));
            }
        }
        // Entries are dropped as duplicates of an earlier slot until the
        // result checks sound; anything else the check finds is a fault of
        // this code, and nothing is written.
        for (;;) {
            // Each round builds from nothing with its own list of changes, so link changes of a
            // round that is thrown away are not reported twice. The loop ends because a round that
            // repeats has taken at least one entry out of kept.
            Repaired r;
            r.bytes = build(layout, kept, r.changes);
            const auto after =
                checkImage(Image{image_.path, r.bytes, image_.family}, progressBar(ctx_, "check"));
            bool again = false;
            for (const Violation &v : after) {
                // The test on kept guards against two violations for one slot in the same round:
                // the first erases it and the second is then ignored, so it is counted once. Links
                // to the erased slot fall in the next round, when linkFault() no longer finds it.
                if (v.kind == ViolationKind::Duplicate && v.slot && kept.count(*v.slot)) {
                    drop(*v.slot, v.message);
                    kept.erase(*v.slot);
                    again = true;
                }
            }
            if (again) continue;
            if (!after.empty()) {
                throw ToolError(kExitDamaged, "repair could not make a sound book (" +
                                                  describe(after.front()) +
                                                  "); nothing was written");
            }
            // Header changes and dropped entries go in front of the changes made by the last
            // build().
            r.changes.insert(r.changes.begin(), changes_.begin(), changes_.end());
            r.kept = kept.size();
            r.droppedEntries = droppedEntries_;
            r.droppedLinks = droppedLinks_;
            return r;
        }
    }

private:
    void note(std::optional<uint16_t> slot, std::string message) {
        changes_.push_back({slot, std::move(message)});
    }
    // Records and counts the loss only; a caller that has the slot in kept must erase it there
    // itself.
    void drop(uint16_t slot, const std::string &why) {
        note(slot, "dropped: " + why);
        ++droppedEntries_;
    }

    uint16_t u16(uint32_t at) const { return disk::loadU16(&bytes_[at]); }

    // What get can read: a head and a body that its parts fill exactly.
    static bool readable(const RecordView &r) {
        // A group has no fields, so its links must start right where its body does. An individual
        // needs a body filled exactly and each field shorter than kFieldUnits; a field of just
        // that length already fails.
        if (!r.headInFile || !r.lengthInFile || !r.linksFit) return false;
        if (r.type == PBE_GROUP) return r.linksOffset == r.bodyOffset;
        if (r.type != PBE_INDIVIDUAL || !r.bodyExact()) return false;
        return std::all_of(r.fields.begin(), r.fields.end(),
                           [](const RecordView::Field &f) { return f.units < disk::kFieldUnits; });
    }

    // Records that read under a header with this version and field count,
    // each slot pointing behind the index it gives.
    size_t fitting(uint8_t minor, uint16_t count) const {
        // Works on a copy of the whole image, so fixHeader() can try versions and counts without
        // touching bytes_. The result is a score: the header with the higher number explains more
        // of the records.
        std::vector<uint8_t> trial = bytes_;
        trial[2] = L::kVersionMajor;
        trial[3] = minor;
        disk::storeU16(&trial[disk::kFieldCountOffset], count);
        const Layout<L> layout(trial);
        size_t n = 0;
        for (const RecordView &r : layout.records())
            n += r.offset >= layout.indexEnd() && readable(r);
        return n;
    }

    void fixHeader() {
        // References into bytes_: assigning to them below writes the header.
        uint8_t &major = bytes_[2], &minor = bytes_[3];
        const uint16_t stored = u16(disk::kFieldCountOffset);
        // A stored count is believed as long as it is possible; above kLabelCount the default
        // takes its place as the starting guess.
        const uint16_t usual = stored <= disk::kLabelCount ? stored : disk::kDefaultFieldCount;
        // The version is left alone when it is one of the two this layout knows, even if the other
        // would read more records.
        if (major != L::kVersionMajor ||
            (minor != L::versionMinor(false) && minor != L::versionMinor(true))) {
            // The old values are saved here because major and minor are overwritten before the
            // note is made.
            const uint8_t was[2] = {major, minor};
            // The version under which more records read: a wide book may have been a large one.
            const uint8_t small = L::versionMinor(false), large = L::versionMinor(true);
            // On a tie, as when no record reads under either version, the small one is taken.
            const uint8_t best = fitting(large, usual) > fitting(small, usual) ? large : small;
            major = L::kVersionMajor;
            minor = best;
            note(std::nullopt, "version " + std::to_string(was[0]) + "." + std::to_string(was[1]) +
                                   " made " + std::to_string(major) + "." + std::to_string(minor));
        }
        const uint16_t count = u16(disk::kFieldCountOffset);
        // The field count under which the most individuals read; the stored
        // one, then the usual one, where several do equally well.
        uint16_t best = usual;
        // The usual count sets the mark to beat, and another must read strictly more. If the usual
        // 4 reads 10 records, a count of 3 that also reads 10 changes nothing, while 5 reading 12
        // wins.
        size_t most = fitting(minor, best);
        for (uint16_t c = 0; c <= disk::kLabelCount; ++c) {
            const size_t n = fitting(minor, c);
            if (n > most) {
                best = c;
                most = n;
            }
        }
        // Also true when no count did better but the stored one was above kLabelCount: the default
        // is then written in its place.
        if (best != count) {
            disk::storeU16(&bytes_[disk::kFieldCountOffset], best);
            note(std::nullopt,
                 "fieldCount " + std::to_string(count) + " made " + std::to_string(best));
        }
        for (uint32_t k = 0; k < disk::kLabelCount; ++k) {
            const uint32_t at =
                disk::kLabelsOffset + k * static_cast<uint32_t>(disk::kLabelUnits * L::kUnitBytes);
            bool control = false;
            // Looks at the label up to its first zero unit; what follows the zero is not judged.
            for (uint32_t i = 0; i < disk::kLabelUnits; ++i) {
                const uint32_t c = L::kUnitBytes == 2 ? u16(at + 2 * i) : bytes_[at + i];
                if (c == 0) break;
                control = control || c < 0x20 || c == 0x7F;
            }
            if (!control) continue;
            // Labels beyond the default ones have no text to fall back on and are made empty.
            const char *label = k < disk::kDefaultFieldCount ? disk::kDefaultLabels[k] : "";
            // The whole label is zeroed first. The loop below then writes one byte for each
            // character, and where a unit has two bytes the other keeps the 0 from here.
            std::fill(bytes_.begin() + at, bytes_.begin() + at + disk::kLabelUnits * L::kUnitBytes,
                      0);
            for (uint32_t i = 0; label[i] != 0; ++i)
                bytes_[at + i * L::kUnitBytes] = static_cast<uint8_t>(label[i]);
            note(std::nullopt,
                 "label " + std::to_string(k) + " held control characters; made \"" + label + "\"");
        }
        // The note quotes the old value, so it has to be made before the word is cleared.
        if (u16(disk::kPackedWordOffset) != 0) {
            note(std::nullopt,
                 "packedWord " + std::to_string(u16(disk::kPackedWordOffset)) + " made 0");
            disk::storeU16(&bytes_[disk::kPackedWordOffset], 0);
        }
    }

    // Why the link from r to `to` cannot stand, or nothing when it can.
    std::optional<std::string> linkFault(const std::map<uint16_t, RecordView> &kept,
                                         const RecordView &r, uint16_t to,
                                         uint16_t capacity) const {
        // The tests run from the slot number to the entry behind it, and the first that fails
        // gives the reason. A link stands between a group and an individual that are both kept and
        // list each other.
        if (to >= capacity) return std::string("beyond the last slot");
        if (to == r.slot) return std::string("a link to itself");
        const auto other = kept.find(to);
        if (other == kept.end())
            return std::string("slot " + std::to_string(to) + " holds no readable entry");
        const RecordView &t = other->second;
        if (r.type == t.type) {
            return std::string(r.type == PBE_GROUP ? "a group listed as a member"
                                                   : "an individual listed as a group");
        }
        // If group 5 lists slot 2 but 2 does not list 5, the link is dropped from 5. The
        // membership is not added to 2, as nothing tells which side is right.
        if (std::find(t.links.begin(), t.links.end(), r.slot) == t.links.end()) {
            return std::string("slot " + std::to_string(to) + " does not list slot " +
                               std::to_string(r.slot));
        }
        return std::nullopt;
    }

    std::vector<uint8_t> build(const Layout<L> &layout, const std::map<uint16_t, RecordView> &kept,
                               std::vector<Change> &changes) {
        // Counts the links of this round alone; without the reset, a repeated build would count
        // the same links again.
        droppedLinks_ = 0;
        std::vector<uint8_t> out(bytes_.begin(), bytes_.begin() + L::kHeaderSize);
        // The index starts as zeros, so a slot not in kept stays empty. Records are then appended
        // behind it one after another, which leaves no gaps where dropped ones were.
        out.resize(layout.indexEnd(), 0);
        disk::storeU16(&out[disk::kEntryCountOffset], static_cast<uint16_t>(kept.size()));
        if (u16(disk::kEntryCountOffset) != kept.size()) {
            changes.push_back({std::nullopt, "entryCount " +
                                                 std::to_string(u16(disk::kEntryCountOffset)) +
                                                 " made " + std::to_string(kept.size())});
        }
        // Links first, both sides at once, so that a link stays on both or neither.
        std::map<uint16_t, std::vector<uint16_t>> links;
        for (const auto &[slot, r] : kept) {
            std::set<uint16_t> seen;
            for (uint16_t to : r.links) {
                // Just the repeat is dropped here; the first listing goes on to linkFault() and
                // may still stand.
                if (!seen.insert(to).second) {
                    changes.push_back(
                        {slot, "link to slot " + std::to_string(to) + " dropped: listed twice"});
                    ++droppedLinks_;
                    continue;
                }
                if (const auto why = linkFault(kept, r, to, layout.capacity())) {
                    changes.push_back(
                        {slot, "link to slot " + std::to_string(to) + " dropped: " + *why});
                    ++droppedLinks_;
                    continue;
                }
                links[slot].push_back(to);
            }
        }
        // Individuals come first because the mark of a group is worked out from theirs. Any mark
        // other than 0 becomes 1, so a stored 7 is written as 1.
        std::map<uint16_t, uint8_t> marks;
        for (const auto &[slot, r] : kept) {
            if (r.type == PBE_INDIVIDUAL) marks[slot] = r.mark != 0 ? 1 : 0;
        }
        for (const auto &[slot, r] : kept) {
            if (r.type != PBE_GROUP) continue;
            uint8_t mark = r.mark > 1 ? 1 : r.mark;  // a group without members keeps its own
            // The AND over the members: marks 1, 1 and 0 give 0, and 1 and 1 give 1. Each marks[m]
            // is already set, since linkFault() lets a group keep links to kept individuals alone.
            if (!links[slot].empty()) {
                mark = 1;
                for (uint16_t m : links[slot]) mark = static_cast<uint8_t>(mark & marks[m]);
            }
            marks[slot] = mark;
        }
        // kept is ordered by slot, so the records are written in slot order whatever their order
        // was before.
        for (const auto &[slot, r] : kept) {
            if (r.index != slot) {
                changes.push_back(
                    {slot, "index " + std::to_string(r.index) + " made " + std::to_string(slot)});
            }
            if (marks[slot] != r.mark) {
                changes.push_back(
                    {slot, "mark " + std::to_string(r.mark) + " made " +
                               std::to_string(marks[slot]) +
                               (r.type == PBE_GROUP ? " (the AND of its members' marks)" : "")});
            }
            // The head is copied as a whole, so parts of it that are not set below keep their
            // stored value.
            std::vector<uint8_t> rec(bytes_.begin() + r.offset,
                                     bytes_.begin() + r.offset + L::kHeadSize);
            if (r.type == PBE_GROUP) {
                // Offsets in r count from the start of the image; taking off r.offset makes them
                // positions in rec.
                const uint32_t number = r.numberOffset - r.offset;
                const uint32_t end =
                    number + static_cast<uint32_t>(disk::kNumberUnits * L::kUnitBytes);
                if (std::any_of(rec.begin() + number, rec.begin() + end,
                                [](uint8_t b) { return b != 0; })) {
                    changes.push_back({slot, "number cleared: a group has none"});
                    std::fill(rec.begin() + number, rec.begin() + end, 0);
                }
            } else {
                // Copies the body up to fieldsEnd and so leaves out the old links; those that
                // still stand are appended next.
                rec.insert(rec.end(), bytes_.begin() + r.bodyOffset, bytes_.begin() + r.fieldsEnd);
            }
            for (uint16_t to : links[slot]) {
                // Low byte first: slot 0x0123 becomes 23 01.
                rec.push_back(static_cast<uint8_t>(to & 0xFF));
                rec.push_back(static_cast<uint8_t>(to >> 8));
            }
            disk::storeU16(&rec[0], slot);
            disk::storeU16(&rec[disk::kLinkCountOffset], static_cast<uint16_t>(links[slot].size()));
            // The length covers head, fields and links, so it can be set only now that the links
            // are in rec.
            disk::storeU16(&rec[disk::kRecordLengthOffset], static_cast<uint16_t>(rec.size()));
            rec[disk::kMarkOffset] = marks[slot];
            // The size of out before the record is appended is the offset where it will start.
            // With an index that ends at 1000 and a first record of 120 bytes, the first two slots
            // used get 1000 and 1120.
            disk::storeU32(&out[disk::slotOffset<L>(slot)], static_cast<uint32_t>(out.size()));
            out.insert(out.end(), rec.begin(), rec.end());
        }
        return out;
    }

    const Context &ctx_;
    const Image &image_;
    std::vector<uint8_t> bytes_;  // the original with its header mended
    // Header changes and dropped entries, kept across the rounds; link, mark and index changes go
    // to the list of their own round.
    std::vector<Change> changes_;
    // droppedEntries_ grows over all rounds, while droppedLinks_ starts again at 0 in each
    // build().
    size_t droppedEntries_ = 0, droppedLinks_ = 0;
};

// The backup's name beside the book: BOOK.damaged, or BOOK.damaged-2 and
// on when that exists.
std::string backupName(const std::string &target) {
    // Tries BOOK.damaged, BOOK.damaged-2, BOOK.damaged-3 until a name is free, so the backup of an
    // earlier repair is not chosen again. An error from exists() counts as free and is left for
    // the writing to meet.
    std::error_code ec;
    for (int k = 1;; ++k) {
        const std::string name =
            target + ".damaged" + (k == 1 ? std::string() : "-" + std::to_string(k));
        if (!fs::exists(host::fsPath(name), ec)) return name;
    }
}

}  // namespace

int cmdRepair(const Context &ctx, const std::string &path, const std::string &output) {
    Session s(ctx, path, Access::Replace);
    // A sound book is not copied: with --output, no file is made in this case.
    if (!s.damaged()) {
        if (ctx.json) {
            printJson(ctx, Json{{"path", path}, {"sound", true}, {"changes", Json::array()}});
        } else {
            ctx.out << path << " is sound; nothing to repair\n";
        }
        return kExitOk;
    }
    const Image &image = s.image();
    // withLayout() picks the layout for the family; l serves only to carry its type to Repairer.
    const Repaired r =
        withLayout(image.family, [&](auto l) { return Repairer<decltype(l)>(ctx, image).run(); });

    std::string detail, written, backup;
    // With --output the book itself stays as it is, so backup remains empty and shows as null in
    // the JSON.
    if (!output.empty()) {
        if (!host::createNew(output, r.bytes, detail)) throw ToolError(kExitRefused, detail);
        written = output;
    } else {
        const std::string target = host::resolved(path);
        // The backup is written before the replacement starts, so a failure in either step leaves
        // the damaged bytes on disk.
        backup = backupName(target);
        // The backup holds what the book held, so it is as private as can be.
        if (!host::createNew(backup, image.bytes, detail, 0600)) throw ToolError(kExitIo, detail);
        const bool done = host::replace(
            path, r.bytes, detail,
            [&](const std::string &temp) {
                // One more check just before the swap; throwing from here stops the replacement.
                const auto after =
                    checkImage(Image{temp, r.bytes, image.family}, progressBar(ctx, "check"));
                if (!after.empty())
                    throw ToolError(kExitIo,
                                    "the repaired book does not check sound; nothing was replaced");
            },
            &s.lock());
        if (!done)
            throw ToolError(
                kExitIo, detail + "; the book is left as it was (the backup " + backup + " too)");
        s.replaced();
        written = path;
    }

    // Changes to the header have no slot and show as null in the JSON, and as "header" in the text
    // below.
    if (ctx.json) {
        Json changes = Json::array();
        for (const Change &c : r.changes) {
            changes.push_back(
                Json{{"slot", c.slot ? Json(*c.slot) : Json(nullptr)}, {"change", c.message}});
        }
        printJson(ctx, Json{{"path", path},
                            {"written", written},
                            {"backup", backup.empty() ? Json(nullptr) : Json(backup)},
                            {"kept", r.kept},
                            {"droppedEntries", r.droppedEntries},
                            {"droppedLinks", r.droppedLinks},
                            {"changes", changes}});
    } else {
        for (const Change &c : r.changes) {
            ctx.out << (c.slot ? "slot " + std::to_string(*c.slot) : std::string("header")) << ": "
                    << c.message << "\n";
        }
        ctx.out << "repaired " << path << " into " << written << ": " << r.kept << " entries kept, "
                << r.droppedEntries << " dropped, " << r.droppedLinks << " links dropped";
        if (!backup.empty()) ctx.out << "; the damaged book is kept as " << backup;
        ctx.out << "\n";
    }
    // Success means a sound book was written, even when entries or links were lost; a script that
    // cares has to look at the dropped counts.
    return kExitOk;
}

}  // namespace pbcli
