// Fault sweeps over slot access and get: every positioning, read, write and
// allocation they make fails in turn, on a fresh file and handle, and each
// failure gives the status of its table, leaves the file as it was, leaks
// nothing and leaves no window that answers from stale memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "records/get_entry.h"
#include "store/slot_access.h"
#include "support/api.h"
#include "support/book_image.h"
#include "support/fault.h"
#include "support/files.h"
#include "support/open_image.h"
#include "support/sweep.h"

namespace pb::test {
namespace {

// The states in which an operation can find the slot window: no memory for one, memory that holds
// no slots yet, so that the first lookup has to fill it, or slots already read in.
enum class Window { None, Empty, Loaded };

const char *windowName(Window w) {
    return w == Window::None ? "no window" : w == Window::Empty ? "empty window" : "loaded window";
}

// A fixture file and a handle on it, made afresh before every run.
template <class L>
class Bench {
public:
    using A = Api<L>;
    using Book = typename A::Book;

    // The image is kept by value and not changed, so that each reopen() starts from the same bytes
    // and the file can be compared with it afterwards.
    explicit Bench(BookImage image) : image_(std::move(image)), file_("swept.pb") {}

    void reopen(Window window) {
        Book *book = file_.open(image_.bytes(), false);
        ASSERT_NE(book, nullptr);
        // The filling is neither 0 nor an offset within the file, so a lookup that answers from
        // memory never loaded gives a value the checks notice. The handle points into this vector,
        // which therefore keeps its size until the next reopen().
        window_.assign(100, 0xEEEEEEEE);
        if (window != Window::None) {
            book->cache = window_.data();
            // 100 slots of 4 bytes.
            book->cacheBytes = 400;
            book->cacheFirst = kNoWindow;
        }
        PB_STATUS status = 77;
        // Slot 0 brings in the slots from 0 to 99, so that slot 5, which the tests use, is in the
        // window before the run begins.
        if (window == Window::Loaded) LookupSlot<L>(book, 0, &status);
    }

    Book *book() { return file_.book(); }
    const BookImage &image() const { return image_; }
    Bytes file() const { return file_.bytes(); }
    const std::vector<uint32_t> &window() const { return window_; }

private:
    BookImage image_;
    BookFile<L> file_;
    std::vector<uint32_t> window_;
};

// For failures while reading: a failed positioning has its own status, while a failed read and a
// short one share theirs.
PB_STATUS readStatusOf(fault::Kind kind) {
    return kind == fault::Kind::Seek ? PB_E_SEEK : PB_E_READ;
}

template <class L>
class FoundationSweep : public ::testing::Test {};
TYPED_TEST_SUITE(FoundationSweep, Widths, WidthNames);

TYPED_TEST(FoundationSweep, SlotAccess) {
    BookImage image = BookImage::of<TypeParam>();
    const uint32_t at = image.addIndividual(5, "Ann", "1", 1);
    image.setPackedWord(0x0101);  // a wrong read of offset 7 would give 1
    // Where a lookup of slot 5 leaves the file: after its own slot without
    // a window, after the window's 100 slots with one. Both slots are in
    // use, so the byte there is not 0.
    image.addIndividual(6, "Bea", "2", 1);
    image.addIndividual(100, "Cy", "3", 1);
    Bench<TypeParam> bench(image);
    const uint32_t slotAt = slotOffset<TypeParam>(5);

    for (Window window : {Window::None, Window::Empty, Window::Loaded}) {
        SCOPED_TRACE(windowName(window));
        auto prepare = [&] { bench.reopen(window); };
        // The planned failure fires once; later calls pass.
        auto noStaleWindow = [&] {
            PB_STATUS status = 77;
            EXPECT_EQ(LookupSlot<TypeParam>(bench.book(), 5, &status), at);
            EXPECT_EQ(status, PB_OK);
        };
        // For the operations that just read: they must do without allocations and writes, whether
        // they succeed or fail.
        auto unchanged = [&](const fault::Counts &counts) {
            EXPECT_EQ(counts.allocs, 0u);
            EXPECT_EQ(counts.writes, 0u);
            EXPECT_EQ(bench.file(), bench.image().bytes());
        };

        {
            SCOPED_TRACE("lookup");
            // prepare runs before each pass, so no pass sees what an earlier failure left. The
            // counting pass lets all calls through and shows the normal result; in the others one
            // of those calls fails.
            sweepAll(prepare, [&](const FaultRun &run) {
                PB_STATUS status = 77;
                const uint32_t value = LookupSlot<TypeParam>(bench.book(), 5, &status);
                const fault::Counts counts = fault::counts();
                unchanged(counts);
                if (run.counting) {
                    EXPECT_EQ(value, at);
                    EXPECT_EQ(status, PB_OK);
                    return;
                }
                EXPECT_EQ(value, 0u);
                EXPECT_EQ(status, readStatusOf(run.kind));
                // A refill that fails must leave the window marked as holding nothing. Otherwise
                // the next lookup would take memory that was half filled, or not filled at all,
                // for slots.
                if (window != Window::None) {
                    EXPECT_EQ(bench.book()->cacheFirst, kNoWindow);
                }
                noStaleWindow();
            });
        }
        {
            SCOPED_TRACE("record head");
            sweepAll(prepare, [&](const FaultRun &run) {
                unsigned char head[TypeParam::kHeadSize];
                PB_STATUS status = 77;
                const bool got = ReadRecordHead<TypeParam>(bench.book(), 5, head, &status);
                unchanged(fault::counts());
                if (run.counting) {
                    EXPECT_TRUE(got);
                    EXPECT_EQ(status, PB_OK);
                    EXPECT_EQ(0, std::memcmp(head, bench.image().bytes().data() + at, sizeof head));
                    return;
                }
                // What the buffer holds after a failure is left open; just the result and the
                // status count.
                EXPECT_FALSE(got);
                EXPECT_EQ(status, readStatusOf(run.kind));
                noStaleWindow();
            });
        }
        {
            SCOPED_TRACE("mark");
            sweepAll(prepare, [&](const FaultRun &run) {
                uint32_t markOffset = 0;
                PB_STATUS status = 77;
                const uint8_t mark = ReadMark<TypeParam>(bench.book(), 5, &markOffset, &status);
                unchanged(fault::counts());
                if (run.counting) {
                    EXPECT_EQ(mark, 1);
                    EXPECT_EQ(markOffset, at + 7);
                    EXPECT_EQ(status, PB_OK);
                    return;
                }
                // The mark's own calls: positioning at at + 7, reading 1 byte.
                const fault::Call &failed = run.failedCall();
                // Tells the failure of the mark's own call from one in the slot lookup before it.
                // The lookup positions at slots and reads 4 bytes or a whole window, so neither
                // the offset at + 7 nor the length 1 can be one of its calls.
                const bool markCall =
                    run.kind == fault::Kind::Seek ? failed.arg == at + 7 : failed.arg == 1;
                EXPECT_EQ(status, readStatusOf(run.kind));
                // A failed lookup gives 0 as the record's offset, and 7 is still added to it. So
                // *markOffset is written in both cases and is of use just when the status is
                // PB_OK.
                EXPECT_EQ(markOffset, markCall ? at + 7 : 7u);
                if (run.kind == fault::Kind::Seek && markCall) {
                    // The byte is read all the same, where the lookup left
                    // the file.
                    const uint32_t stands = slotOffset<TypeParam>(window == Window::None ? 6 : 100);
                    const uint8_t there = bench.image().bytes().at(stands);
                    // With a 0 here the next check could not tell a byte that was read from no
                    // byte read.
                    ASSERT_NE(there, 0);
                    EXPECT_EQ(mark, there);
                } else {
                    // A failed lookup ends the matter: going on to read at offset 7 would give 1,
                    // from the packed word set above.
                    EXPECT_EQ(mark, 0);
                }
                noStaleWindow();
            });
        }
        {
            SCOPED_TRACE("write a slot");
            sweepAll(prepare, [&](const FaultRun &run) {
                PB_STATUS status = 77;
                const bool ok = WriteSlot<TypeParam>(bench.book(), 5, 0x01020304, &status);
                const fault::Counts counts = fault::counts();
                EXPECT_EQ(counts.allocs, 0u);
                // This holds even when the write to the file fails afterwards. The window then has
                // the new value and the file may not, so the result of WriteSlot must be looked
                // at.
                if (window == Window::Loaded) {
                    EXPECT_EQ(bench.window()[5], 0x01020304u) << "the window is updated first";
                }
                Bytes expected = bench.image().bytes();
                if (run.counting) {
                    EXPECT_TRUE(ok);
                    // Success leaves the status as it was; a caller who has not set it beforehand
                    // must go by the returned bool.
                    EXPECT_EQ(status, 77u);
                    // The lowest byte comes first: 0x01020304 stands in the file as 4, 3, 2, 1.
                    for (int i = 0; i < 4; ++i) expected[slotAt + i] = uint8_t(4 - i);
                    EXPECT_EQ(bench.file(), expected);
                    return;
                }
                EXPECT_FALSE(ok);
                EXPECT_EQ(status, run.kind == fault::Kind::Seek ? PB_E_SEEK : PB_E_WRITE);
                Bytes file = bench.file();
                if (run.kind == fault::Kind::ShortWrite) {
                    // What a short write left is the platform's; the rest stays.
                    for (int i = 0; i < 4; ++i) file.at(slotAt + i) = expected[slotAt + i];
                }
                EXPECT_EQ(file, expected);
            });
        }
    }
}

// slot 0 Ann, 1 free, 2 Team (group of 0 and 3), 3 Bob.
template <class L>
BookImage getBook() {
    // The links agree in both directions: Ann and Bob name group 2, and the group names 0 and 3. A
    // search by name has to pass Ann and the free slot before it meets either target, so it makes
    // more calls that can fail than an access by slot.
    BookImage image = BookImage::of<L>();
    image.addIndividual(0, "Ann", "555", 1, {"Acme", "", "", "", "a@b"}, {2});
    image.addGroup(2, "Team", 1, {0, 3});
    image.addIndividual(3, "Bob", "777", 1, {"x", "", "", "", ""}, {2});
    return image;
}

TYPED_TEST(FoundationSweep, Get) {
    using A = Api<TypeParam>;
    using Char = typename A::Char;
    using Entry = typename A::Entry;
    Bench<TypeParam> bench(getBook<TypeParam>());
    struct Target {
        uint16_t slot;
        const char *name, *number;
    };
    // Stored are "Bob" and "Team", so the search by name must also ignore case. The group has no
    // number and is asked for with an empty one.
    const Target targets[] = {{3, "BOB", "777"}, {2, "team", ""}};

    for (const Target &target : targets) {
        const uint32_t recordAt = u32At(bench.image().bytes(), slotOffset<TypeParam>(target.slot));
        const Bytes storedHead(bench.image().bytes().begin() + recordAt,
                               bench.image().bytes().begin() + recordAt + TypeParam::kHeadSize);
        // By name the slot is passed as 0xFFFF; by slot the name and the number are null. Each way
        // is run with an own entry and with a caller's.
        for (bool byName : {false, true}) {
            for (bool own : {true, false}) {
                for (Window window : {Window::None, Window::Empty}) {
                    SCOPED_TRACE(testing::Message()
                                 << "slot " << target.slot << (byName ? ", by name" : ", by slot")
                                 << (own ? ", own entry" : ", caller's entry") << ", "
                                 << windowName(window));
                    const auto name = A::text(target.name);
                    const auto number = A::text(target.number);
                    sweepAll(
                        [&] { bench.reopen(window); },
                        [&](const FaultRun &run) {
                            // The caller's entry: five 60-unit buffers, room for 2 links.
                            std::vector<Char> buffers(5 * kFieldUnits, Char('Z'));
                            Char *fields[5];
                            for (int i = 0; i < 5; ++i) fields[i] = &buffers[i * kFieldUnits];
                            uint16_t links[2] = {0xEEEE, 0xEEEE};
                            Entry caller;
                            // Known bytes everywhere, so that any write into the entry shows. The
                            // two pointers are set after this, since the filling would overwrite
                            // them.
                            std::memset(static_cast<void *>(&caller), 0x33, sizeof caller);
                            caller.fields = fields;
                            caller.links = links;
                            // Kept as raw bytes, so that the later comparison covers the whole
                            // entry with any padding in it.
                            Bytes callerBefore(sizeof caller);
                            std::memcpy(callerBefore.data(), &caller, sizeof caller);

                            const uint64_t live = fault::counts().liveBlocks;
                            PB_STATUS status = 77;
                            Entry *got = A::get(bench.book(), own ? nullptr : &caller,
                                                byName ? name.c_str() : nullptr,
                                                byName ? number.c_str() : nullptr,
                                                byName ? uint16_t(0xFFFF) : target.slot, &status);
                            const fault::Counts counts = fault::counts();
                            EXPECT_EQ(counts.writes, 0u);
                            EXPECT_EQ(bench.file(), bench.image().bytes());
                            if (run.counting) {
                                ASSERT_NE(got, nullptr);
                                EXPECT_EQ(status, PB_OK);
                                EXPECT_EQ(got->index, target.slot);
                                if (own) {
                                    PB_STATUS released = 0;
                                    A::freeEntry(bench.book(), got, &released);
                                    EXPECT_EQ(released, PB_OK);
                                }
                                EXPECT_EQ(fault::counts().liveBlocks, live);
                                return;
                            }
                            EXPECT_EQ(got, nullptr);
                            EXPECT_EQ(counts.liveBlocks, live) << "an own entry is released";

                            // The body is the last read, and the last allocation
                            // with a caller's entry; a failure there comes after
                            // the head was copied.
                            uint64_t reads = 0;
                            // run.baseline lists the calls of the counting pass. run.n counts
                            // calls of one kind from 1, so the failing read is the body's when n
                            // equals the number of reads there.
                            for (const fault::Call &c : run.baseline)
                                reads += c.kind == fault::Kind::Read;
                            const bool readKind =
                                run.kind == fault::Kind::Read || run.kind == fault::Kind::ShortRead;
                            const bool bodyRead = readKind && run.n == reads;
                            PB_STATUS expected;
                            if (run.kind == fault::Kind::Alloc) {
                                expected = PB_E_NOMEM;
                            } else if (bodyRead) {
                                expected = PB_E_READ;
                            } else if (!byName) {
                                // By slot, a failure in the lookup or in reading the head is
                                // reported as no entry, whatever went wrong. By name the scan
                                // passes the cause on: a failed positioning is PB_E_NOENTRY the
                                // one way and PB_E_SEEK the other.
                                expected = PB_E_NOENTRY;
                            } else {
                                expected = readStatusOf(run.kind);
                            }
                            EXPECT_EQ(status, expected);
                            if (!own) {
                                Bytes after(sizeof caller);
                                std::memcpy(after.data(), &caller, sizeof caller);
                                // With a caller's entry the sole allocation is for the body, and
                                // by then the head is already in the entry. After such a failure
                                // the entry has the new head but the old fields and links, so it
                                // must not be used as a result.
                                if (run.kind == fault::Kind::Alloc || bodyRead) {
                                    EXPECT_EQ(
                                        Bytes(after.begin(), after.begin() + TypeParam::kHeadSize),
                                        storedHead)
                                        << "the caller's entry holds the new head";
                                    EXPECT_EQ(caller.fields, fields);
                                    EXPECT_EQ(caller.links, links);
                                } else {
                                    EXPECT_EQ(after, callerBefore);
                                }
                                // Whichever call failed, no field text was written: the buffers
                                // are filled after the body has been read in full.
                                for (Char c : buffers) ASSERT_EQ(c, Char('Z'));
                                EXPECT_EQ(links[0], 0xEEEE);
                            }

                            // Nothing stale: the same get now succeeds.
                            Entry *again = A::get(bench.book(), nullptr, nullptr, nullptr,
                                                  target.slot, &status);
                            // Asked by slot and with an own entry in all variants, on the same
                            // handle, whose planned failure has already fired.
                            ASSERT_NE(again, nullptr);
                            EXPECT_EQ(status, PB_OK);
                            PB_STATUS released = 0;
                            A::freeEntry(bench.book(), again, &released);
                        });
                }
            }
        }
    }
}

}  // namespace
}  // namespace pb::test
