/*
 * Turns a phonebook image into rows that pair a stretch of bytes, shown as hex, with what those
 * bytes mean. dumpImage picks the unit width from the image's family and runs one Dumper, which
 * covers the header, then the slot index, then the records mixed with the dead ranges between
 * them. Positions and values come from the layout, the hex straight from the image bytes, and both
 * meet in rows_, which run hands out at the end. Unreadable bodies and bytes no slot reaches get
 * rows too, so damage stays visible.
 */
#include "dump.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "codepage.h"

namespace pbcli {

namespace {

// Two uppercase digits a byte with a blank between: 0x1A, 0xBB gives "1A BB", and n of 0 an empty
// string.
std::string hexBytes(const uint8_t *p, uint32_t n) {
    std::string out;
    char b[4];
    for (uint32_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        if (i > 0) out += ' ';
        out += b;
    }
    return out;
}

std::string zeros(uint32_t n) { return std::to_string(n) + " \u00D7 00"; }

// True for n of 0 as well, since no byte contradicts it.
bool allZero(const uint8_t *p, uint32_t n) {
    return std::all_of(p, p + n, [](uint8_t c) { return c == 0; });
}

// A run of bytes: short runs as they are, long zero runs counted, long other
// runs cut after 16 bytes.
std::string runBytes(const uint8_t *p, uint32_t n) {
    // Up to four zero bytes stay in hex, so a single free slot reads "00 00 00 00" while two are
    // counted as 8.
    if (n > 4 && allZero(p, n)) return zeros(n);
    if (n <= 16) return hexBytes(p, n);
    return hexBytes(p, 16) + " \u2026";
}

// Good for one run over one image: the bytes are held by reference, so the image must outlive the
// object, and run empties rows_.
template <class L>
class Dumper {
public:
    // The codepage matters for one-byte units only; two-byte text is decoded as UTF-16LE whatever
    // the caller passed.
    Dumper(const Image &image, const std::string &codepage)
        : layout_(image.bytes),
          b_(image.bytes),
          codec_(L::kUnitBytes == 2 ? std::string("UTF-16LE") : codepage, L::kUnitBytes) {}

    std::vector<DumpRow> run() {
        header();
        index();
        body();
        return std::move(rows_);
    }

private:
    void row(uint32_t offset, uint32_t length, std::string bytes, std::string meaning) {
        rows_.push_back({offset, length, std::move(bytes), std::move(meaning)});
    }
    // Reads the bytes unchecked, so the caller must know the whole range lies inside the file.
    void plain(uint32_t offset, uint32_t length, std::string meaning) {
        row(offset, length, hexBytes(&b_[offset], length), std::move(meaning));
    }

    // A fixed text field: its text bytes, then the count of NULs after it.
    std::string fixedBytes(uint32_t offset, uint32_t length) const {
        // Scans from the end, so NULs in the middle of the field stay in the hex part and only the
        // trailing ones are counted.
        uint32_t lead = length;
        while (lead > 0 && b_[offset + lead - 1] == 0) --lead;
        // Rounds up to a whole unit. A two-byte "A" is 41 00: the scan stops at 1, and without
        // this its high byte would be counted as padding.
        lead = (lead + L::kUnitBytes - 1) / L::kUnitBytes * L::kUnitBytes;
        if (lead == 0) return zeros(length);
        if (lead == length) return hexBytes(&b_[offset], length);
        return hexBytes(&b_[offset], lead) + ", then " + zeros(length - lead);
    }

    std::string text(uint32_t offset, size_t units) const {
        const uint32_t n = layout_.textUnits(offset, units);
        return codec_.decodeLossy(&b_[offset], n * L::kUnitBytes);
    }

    void header() {
        const auto &h = layout_.header();
        plain(0, 2, "signature");
        plain(2, 1, "versionMajor " + std::to_string(h.versionMajor));
        plain(3, 1, "versionMinor " + std::to_string(h.versionMinor));
        plain(4, 2, "entryCount " + std::to_string(h.entryCount));
        plain(6, 2, "packedWord " + std::to_string(h.packedWord));
        plain(8, 2, "fieldCount " + std::to_string(h.fieldCount));
        const uint32_t labelBytes = static_cast<uint32_t>(disk::kLabelUnits * L::kUnitBytes);
        // No step in the loop head, because one pass takes either a single label or a whole run of
        // zeroed ones.
        for (uint32_t k = 0; k < disk::kLabelCount;) {
            const uint32_t at = 10 + k * labelBytes;
            uint32_t run = k;
            while (run < disk::kLabelCount && allZero(&b_[10 + run * labelBytes], labelBytes))
                ++run;
            // With labels 5 to 9 zeroed in a one-byte file, the row starts at 10 + 5 * 15 = 85 and
            // covers 75 bytes, up to the header's end at 160. A lone empty label falls through to
            // the row below.
            if (run - k > 1) {
                row(at, (run - k) * labelBytes, zeros((run - k) * labelBytes),
                    "labels " + std::to_string(k) + " to " + std::to_string(run - 1));
                k = run;
                continue;
            }
            const std::string t = text(at, disk::kLabelUnits);
            row(at, labelBytes, fixedBytes(at, labelBytes),
                "label " + std::to_string(k) + (t.empty() ? ", empty" : " \"" + t + "\""));
            ++k;
        }
    }

    void index() {
        const uint32_t slots = layout_.indexSlots();
        for (uint32_t s = 0; s < slots && layout_.slotInFile(s);) {
            const uint32_t at = disk::slotOffset<L>(s);
            const uint32_t v = layout_.slotValue(s);
            // A used slot gets its own row even past the capacity; only zero slots are gathered
            // into runs.
            if (v != 0) {
                plain(at, 4,
                      "slot " + std::to_string(s) + ": record at offset " + std::to_string(v));
                ++s;
                continue;
            }
            // A run of zero slots must not cross the capacity, as its two sides are described
            // differently: with a capacity of 1000, zero slots 990 to 1009 become two rows, split
            // before 1000.
            const bool beyond = s >= layout_.capacity();
            uint32_t end = s;
            // Slot s itself passes all the tests, so end moves at least once and the outer loop
            // advances.
            while (end < slots && layout_.slotInFile(end) && layout_.slotValue(end) == 0 &&
                   (end >= layout_.capacity()) == beyond) {
                ++end;
            }
            std::string which =
                end - s == 1 ? "slot " + std::to_string(s)
                             : "slots " + std::to_string(s) + " to " + std::to_string(end - 1);
            row(at, 4 * (end - s), runBytes(&b_[at], 4 * (end - s)),
                which + (beyond ? ": beyond the capacity of " + std::to_string(layout_.capacity()) +
                                      ", unused"
                                : ": free"));
            s = end;
        }
        const uint32_t indexEnd = disk::slotOffset<L>(slots);
        if (layout_.size() < indexEnd) {
            const uint32_t at = std::max<uint32_t>(L::kHeaderSize, layout_.size() / 4 * 4);
            if (at < layout_.size()) {
                row(at, layout_.size() - at, hexBytes(&b_[at], layout_.size() - at),
                    "part of a slot, cut off by the end of the file");
            }
        }
    }

    void body() {
        const auto records = layout_.records();
        // Each record once, in file order; several slots may point at one.
        std::map<uint32_t, std::vector<const RecordView *>> byOffset;
        for (const RecordView &r : records) {
            // Records whose head is cut off, or that start inside the index, are left out here;
            // their slots still show in the index rows.
            if (r.headInFile && r.offset >= layout_.indexEnd()) byOffset[r.offset].push_back(&r);
        }
        const auto dead = layout_.deadRanges(records);
        auto d = dead.begin();
        // Merges two sequences by offset: dead ranges starting before a record go first, those
        // behind the last record follow the loop. This relies on deadRanges returning them in
        // ascending order.
        for (const auto &[offset, views] : byOffset) {
            while (d != dead.end() && d->first < offset) deadRow(*d++);
            // Slots sharing an offset give one record, printed from the first view; the others
            // appear only in their index rows.
            record(*views.front());
        }
        while (d != dead.end()) deadRow(*d++);
    }

    void deadRow(const std::pair<uint32_t, uint32_t> &range) {
        const uint32_t n = range.second - range.first;
        row(range.first, n, runBytes(&b_[range.first], n),
            "dead: " + std::to_string(n) + " byte" + (n == 1 ? "" : "s") + " that no slot reaches");
    }

    // Expects a record whose head is wholly in the file, which body has tested, so the head is
    // read without further checks.
    void record(const RecordView &r) {
        const uint32_t o = r.offset;
        plain(o, 2,
              "index " + std::to_string(r.index) +
                  (r.index != r.slot ? " (slot " + std::to_string(r.slot) + " points here)" : ""));
        plain(o + disk::kLinkCountOffset, 2, "linkCount " + std::to_string(r.linkCount));
        plain(o + disk::kRecordLengthOffset, 2, "recordLength " + std::to_string(r.recordLength));
        plain(o + disk::kEntryTypeOffset, 1,
              "entryType " + std::string(r.type == PBE_INDIVIDUAL ? "individual"
                                         : r.type == PBE_GROUP
                                             ? "group"
                                             : std::to_string(r.type) + ", unknown"));
        plain(o + disk::kMarkOffset, 1, "mark " + std::to_string(r.mark));
        const uint32_t nameBytes = static_cast<uint32_t>(disk::kNameUnits * L::kUnitBytes);
        const uint32_t numberBytes = static_cast<uint32_t>(disk::kNumberUnits * L::kUnitBytes);
        const std::string name = text(r.nameOffset, disk::kNameUnits);
        const std::string number = text(r.numberOffset, disk::kNumberUnits);
        row(r.nameOffset, nameBytes, fixedBytes(r.nameOffset, nameBytes),
            name.empty() ? "name, empty" : "name (" + name + ")");
        row(r.numberOffset, numberBytes, fixedBytes(r.numberOffset, numberBytes),
            number.empty() ? "number, empty" : "number (" + number + ")");
        // Without a usable length the body can't be split into fields and links, so it is shown as
        // one run. An end before the body is raised to bodyOffset and gives no row; the file size
        // is applied last, so the run never passes the end of the file.
        if (!r.lengthInFile) {
            const uint32_t end =
                std::min<uint32_t>(layout_.size(), std::max<uint32_t>(r.end(), r.bodyOffset));
            if (end > r.bodyOffset) {
                row(r.bodyOffset, end - r.bodyOffset,
                    runBytes(&b_[r.bodyOffset], end - r.bodyOffset),
                    "body, not readable: recordLength " + std::to_string(r.recordLength) +
                        " does not fit the record");
            }
            return;
        }
        fields(r);
        if (r.fieldsEnd < r.linksOffset) {
            const uint32_t n = r.linksOffset - r.fieldsEnd;
            row(r.fieldsEnd, n, runBytes(&b_[r.fieldsEnd], n),
                std::to_string(n) + " bytes that are neither fields nor links");
        }
        // Links are two bytes each, so link 2 sits 4 bytes after linksOffset; the slot numbers are
        // printed as stored, unjudged.
        for (size_t k = 0; k < r.links.size(); ++k) {
            plain(r.linksOffset + 2 * static_cast<uint32_t>(k), 2,
                  "link " + std::to_string(k) + ": slot " + std::to_string(r.links[k]));
        }
    }

    void fields(const RecordView &r) {
        const auto &f = r.fields;
        for (size_t i = 0; i < f.size();) {
            const uint32_t bytes = (f[i].units + (f[i].terminated ? 1 : 0)) * L::kUnitBytes;
            // An empty field is just its NUL, so neighbours merge: three in a two-byte file make
            // one row of 6 bytes. One without a NUL takes no bytes and keeps its own row.
            if (f[i].units == 0 && f[i].terminated) {
                size_t end = i;
                while (end < f.size() && f[end].units == 0 && f[end].terminated) ++end;
                const uint32_t n = static_cast<uint32_t>(end - i) * L::kUnitBytes;
                row(f[i].offset, n, runBytes(&b_[f[i].offset], n),
                    end - i == 1 ? "field " + std::to_string(i) + ", empty"
                                 : "fields " + std::to_string(i) + " to " +
                                       std::to_string(end - 1) + ", empty");
                i = end;
                continue;
            }
            const std::string t = codec_.decodeLossy(&b_[f[i].offset], f[i].units * L::kUnitBytes);
            // A full field of 59 units and a NUL is 120 bytes at two bytes a unit, so every field
            // of legal length is shown whole and only overlong ones are shortened.
            row(f[i].offset, bytes,
                bytes <= 128 ? hexBytes(&b_[f[i].offset], bytes)
                             : runBytes(&b_[f[i].offset], bytes),
                "field " + std::to_string(i) + " (" + t + ")" +
                    (f[i].terminated ? "" : ", without its NUL"));
            ++i;
        }
    }

    Layout<L> layout_;
    const std::vector<uint8_t> &b_;
    Codec codec_;
    std::vector<DumpRow> rows_;
};

}  // namespace

std::vector<DumpRow> dumpImage(const Image &image, const std::string &codepage) {
    return withLayout(image.family,
                      [&](auto l) { return Dumper<decltype(l)>(image, codepage).run(); });
}

}  // namespace pbcli
