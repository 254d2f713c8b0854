// compact: the same header, the same slots and the same entries, without
// dead bytes. The new file is written beside the original under a temporary
// name, flushed to disk and checked, and only then renamed over the
// original; the original is never changed in place.
#include <algorithm>

#include "book.h"
#include "check.h"
#include "commands.h"
#include "image.h"
#include "output.h"
#include "progress.h"
#include "session.h"
#include "status.h"

namespace pbcli {

namespace {

// The whole new file is built in memory here before anything is written to disk.
struct Compacted {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> dropped;  // slots whose record could not be read (--force)
};

// Copies the header, lays down an empty index, then appends each readable record byte for byte in
// slot order and points its slot at the new place. Records therefore end up in slot order whatever
// their order was in the old file, and two slots holding the same offset each get a copy of their
// own.
template <class L>
Compacted compactImage(const Context &ctx, const Image &image) {
    const Layout<L> layout(image.bytes);
    Compacted c;
    c.bytes.assign(image.bytes.begin(), image.bytes.begin() + L::kHeaderSize);
    // The index starts out as zeros, so a slot the loop skips, whether free or dropped, reads as
    // free in the copy.
    c.bytes.resize(layout.indexEnd(), 0);
    Progress progress(ctx, "compact", layout.capacity());
    for (uint16_t s = 0; s < layout.capacity(); ++s) {
        progress.step(s + 1u);
        const uint32_t v = layout.slotValue(s);
        if (v == 0) continue;
        const RecordView r = layout.record(s, v);
        // An offset below the end of the index would point into the header or the index itself, so
        // it cannot be a record. The other two tests keep the copy below from reading past the end
        // of the image.
        if (v < layout.indexEnd() || !r.headInFile || !r.lengthInFile) {
            c.dropped.push_back(s);
            continue;
        }
        // The offset must be taken before the insert, while the size still marks where the record
        // will start. If the index ended at 4100 and the first record took 60 bytes, the first
        // slot would get 4100 and the next used one 4160.
        const uint32_t at = static_cast<uint32_t>(c.bytes.size());
        c.bytes.insert(c.bytes.end(), image.bytes.begin() + v,
                       image.bytes.begin() + v + r.recordLength);
        // The address is taken after the insert because growing the vector can move its storage.
        // The layout reads the old image, so it is not affected by either.
        disk::storeU32(&c.bytes[disk::slotOffset<L>(s)], at);
    }
    return c;
}

// Compares what an entry holds and the length of its record, but not where the record lies, since
// compaction moves it.
bool sameEntry(const Entry &a, const Entry &b) {
    return a.slot == b.slot && a.type == b.type && a.mark == b.mark && a.name == b.name &&
           a.number == b.number && a.fields == b.fields && a.links == b.links &&
           a.recordLength == b.recordLength;
}

// Every slot reads the same through the library in both files.
void compareEntries(const Context &ctx, Phonebook &original, const std::string &copy,
                    const std::vector<uint16_t> &dropped) {
    Phonebook *a = &original;
    auto b = openBook(ctx, copy, true);
    const uint16_t capacity = a->header().capacity;
    for (uint16_t s = 0; s < capacity; ++s) {
        // A dropped slot is free in the copy but still in use in the original, so comparing it
        // would report a difference that is expected.
        if (std::find(dropped.begin(), dropped.end(), s) != dropped.end()) continue;
        std::optional<Entry> x, y;
        try {
            x = a->get(s);
        } catch (const LibraryError &) {
            continue;  // unreadable in the original (--force): nothing to compare
        }
        // This read stands outside the try on purpose: a slot the original could read must be
        // readable in the copy too, so a failure here ends the compaction.
        y = b->get(s);
        // Once both are known to be filled or both empty, testing x alone is enough to make
        // reading y valid.
        if (x.has_value() != y.has_value() || (x && !sameEntry(*x, *y))) {
            throw ToolError(kExitIo, "the compacted copy differs from " + original.path() +
                                         " in slot " + std::to_string(s) +
                                         "; the original is left as it was");
        }
    }
}

}  // namespace

int cmdCompact(const Context &ctx, const std::string &path, bool force) {
    Session s(ctx, path, Access::Replace);
    const Image &image = s.image();
    const auto &violations = s.faults();
    if (!violations.empty() && !force) {
        throw ToolError(
            kExitDamaged,
            damageSummary(path, violations) + "; a damaged book is not compacted as it is",
            Part::None, "compact-damaged");
    }
    // Force does not lift this refusal. compactImage copies the header as it stands and relies on
    // it for the capacity and the end of the index.
    if (s.headerDamaged() || s.linksOverflow()) {
        throw ToolError(
            kExitDamaged,
            damageSummary(path, violations) +
                "; with its header damaged, or a record listing more links than the book can hold, "
                "compact cannot copy it",
            Part::None, "compact-cannot-copy");
    }
    // The lambda's argument only carries the layout type for the image's family; its value is not
    // used.
    const Compacted c =
        withLayout(image.family, [&](auto l) { return compactImage<decltype(l)>(ctx, image); });
    for (uint16_t slot : c.dropped) {
        ctx.err << "phonebk: slot " << slot
                << ": its record cannot be read; the slot is left free in the copy\n";
    }
    auto original = openBook(ctx, path, true);
    std::string detail;
    const bool done = host::replace(
        path, c.bytes, detail,
        [&](const std::string &temp) {
            // Under force the records are copied with whatever faults they have, so a full check
            // could refuse the copy for damage it inherited. In that case only the entry
            // comparison guards the result.
            if (violations.empty()) {
                // The check runs on the bytes in memory and takes the temporary path as a name;
                // compareEntries is the step that opens the written file.
                const Image copy{temp, c.bytes, image.family};
                const auto after = checkImage(copy, progressBar(ctx, "check"));
                if (!after.empty()) {
                    throw ToolError(kExitIo, "the compacted copy does not check sound (" +
                                                 describe(after.front()) +
                                                 "); the original is left as it was");
                }
            }
            compareEntries(ctx, *original, temp, c.dropped);
            original.reset();  // Windows replaces no file that is open
        },
        &s.lock());
    // Does nothing if the callback already closed the book, and closes it if the replacement ended
    // before getting that far.
    original.reset();
    if (!done) throw ToolError(kExitIo, detail + "; the original is left as it was");
    s.replaced();

    const uint64_t before = image.bytes.size(), after = c.bytes.size();
    // Signed, because under force the copy can be larger than the original when slots shared a
    // record. Going from 5000 to 4200 bytes gives 800; the reverse gives -800 instead of wrapping
    // round.
    const int64_t reclaimed = static_cast<int64_t>(before) - static_cast<int64_t>(after);
    if (ctx.json) {
        printJson(ctx, Json{{"path", path},
                            {"before", before},
                            {"after", after},
                            {"reclaimed", reclaimed},
                            {"dropped", c.dropped}});
    } else {
        ctx.out << "compacted " << path << ": " << before << " -> " << after << " bytes, "
                << reclaimed << " bytes reclaimed\n";
    }
    // Dropped slots give the damaged exit code even though the file has been replaced by now.
    return c.dropped.empty() ? kExitOk : kExitDamaged;
}

}  // namespace pbcli
