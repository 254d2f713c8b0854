// The input of the operations target: a starting file and a run of
// operations with their arguments, as bytes.
//
//   byte 0        bit 0: the wide family; bit 1: a 2500-slot file (below);
//                 bit 2: fill the starting file (below)
//   byte          with bit 2 only: how many free slots the fill leaves (0 to 3)
//   u16 n         length of the starting file (little-endian), then its n bytes;
//                 0 stands for a new file as create makes it
//   operations    until the input ends: an opcode byte, then the arguments
//
// The fill points every free slot of the starting file but the last few at
// a new individual of empty fields appended to it, so that inputs of a few
// bytes reach full phonebooks of 1000 and 2500 slots.
//
// A slot is one byte, or 0xFF followed by a raw u16 (so in-range slots are
// cheap to reach and every 16-bit value stays reachable). A text is a length
// byte (at most kMaxText is used) and that many bytes, one unit each. Missing
// bytes at the end read as 0.
#ifndef PHONEBK_FUZZ_OPERATIONS_INPUT_H
#define PHONEBK_FUZZ_OPERATIONS_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pb::fuzz {

inline constexpr size_t kMaxText = 80;

enum class Op : uint8_t {
    AddIndividual,    // name, number, mark, 5 field texts
    AddGroup,         // name, mark, count (at most 8), that many member slots
    Remove,           // slot
    Modify,           // slot read, slot written, change bits, then per bit: see below
    AddToGroup,       // group slot, member slot
    RemoveFromGroup,  // group slot, member slot
    FindByName,       // pattern text
    FindByWords,      // count (at most 3), that many pattern texts
    Window,           // u16 window bytes (0: none)
    Get,              // slot
    GetByName,        // name, number
    Reopen,           // flags (bit 0: read-only; bit 1: the library allocates the
                      // handle): the handle is closed and the file opened again
    Fail,             // kind (Kind order), slot-coded n: the next operation's n-th call of
                      // that kind (1-based) fails
    HostWindow,       // u16 window bytes, u16 first slot (taken modulo the capacity), how:
                      // 0 filled from the file; 1 the same, then the slot-coded k-th value
                      // replaced by a u32; 2 only the first `byte` values filled, the rest 0
    CallerEntries,    // get, the searches and modify's read switch between own entries
                      // and the caller's
    Poke,             // u32 offset (modulo the file's size + 1), a length byte (at most 16),
                      // the bytes: the file is changed under the open handle
    Create,           // flags (bit 0: over the file, which stays; bit 1: the library
                      // allocates the handle): the handle is closed and the file made anew
    Refusals,         // every call with a null or out-of-range argument
    SecondOpen,       // flags (bit 0: read-only): a second handle on the file, as the
                      // sharing of the two allows, read from and closed
    OtherPaths,       // create and open at paths of other characters, and at ones that
                      // name no file
    kCount
};

// The calls that Fail can fail, in the seam's terms.
enum class FailKind : uint8_t { Seek, Read, ShortRead, Write, ShortWrite, Alloc, kCount };

// HostWindow's ways of filling the window.
enum WindowFill : uint8_t { kFilled = 0, kOneStale = 1, kPartlyFilled = 2, kFillCount = 3 };

// Changes that Modify makes to the entry it read, one bit each, with their
// arguments in this order.
enum ModifyBits : uint8_t {
    kNewName = 1,     // text
    kNewNumber = 2,   // text
    kFlipMark = 4,    //
    kNewField = 8,    // field index byte, text
    kNewType = 16,    // type byte
    kDropLink = 32,   // linkCount one lower
    kOtherSlot = 64,  // written to the second slot instead of the one read
    kNewLink = 128,   // link index byte, slot
};

struct Operation {
    Op op = Op::Get;
    std::vector<uint16_t> slots;
    std::vector<std::string> texts;
    uint8_t mark = 0;
    uint8_t bits = 0;          // Modify's change bits
    uint8_t index = 0;         // Modify's field index
    uint8_t linkIndex = 0;     // Modify's link index
    uint16_t window = 0;       // Window's and HostWindow's bytes
    uint16_t first = 0;        // HostWindow's first slot; Fail's n
    uint32_t value = 0;        // HostWindow's stale value; Poke's offset
    std::vector<uint8_t> raw;  // Poke's bytes
};

class InputReader {
public:
    InputReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() {
        const uint8_t lo = byte();
        return static_cast<uint16_t>(lo | byte() << 8);
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | uint32_t(u16()) << 16;
    }
    uint16_t slot() {
        const uint8_t b = byte();
        return b == 0xFF ? u16() : b;
    }
    std::string text() {
        const size_t n = byte();
        std::string t;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t c = byte();
            if (i < kMaxText) t.push_back(static_cast<char>(c));
        }
        return t;
    }
    std::vector<uint8_t> bytes(size_t n) {
        std::vector<uint8_t> out;
        while (n-- > 0 && !done()) out.push_back(byte());
        return out;
    }

    Operation operation() {
        Operation o;
        o.op = static_cast<Op>(byte() % static_cast<uint8_t>(Op::kCount));
        switch (o.op) {
            case Op::AddIndividual:
                o.texts = {text(), text()};
                o.mark = byte();
                for (int i = 0; i < 5; ++i) o.texts.push_back(text());
                break;
            case Op::AddGroup: {
                o.texts = {text()};
                o.mark = byte();
                const size_t n = byte() % 9;
                for (size_t i = 0; i < n; ++i) o.slots.push_back(slot());
                break;
            }
            case Op::Remove:
            case Op::Get: o.slots = {slot()}; break;
            case Op::Modify:
                o.slots = {slot(), slot()};
                o.bits = byte();
                if (o.bits & kNewName) o.texts.push_back(text());
                if (o.bits & kNewNumber) o.texts.push_back(text());
                if (o.bits & kNewField) {
                    o.index = byte();
                    o.texts.push_back(text());
                }
                if (o.bits & kNewType) o.mark = byte();
                if (o.bits & kNewLink) {
                    o.linkIndex = byte();
                    o.slots.push_back(slot());
                }
                break;
            case Op::AddToGroup:
            case Op::RemoveFromGroup: o.slots = {slot(), slot()}; break;
            case Op::FindByName: o.texts = {text()}; break;
            case Op::FindByWords: {
                const size_t n = byte() % 4;
                for (size_t i = 0; i < n; ++i) o.texts.push_back(text());
                break;
            }
            case Op::Window: o.window = u16(); break;
            case Op::GetByName: o.texts = {text(), text()}; break;
            case Op::Reopen:
            case Op::Create:
            case Op::SecondOpen: o.bits = byte(); break;
            case Op::Fail:
                o.index = static_cast<uint8_t>(byte() % static_cast<uint8_t>(FailKind::kCount));
                o.first = slot();
                break;
            case Op::HostWindow:
                o.window = u16();
                o.first = u16();
                o.bits = static_cast<uint8_t>(byte() % kFillCount);
                if (o.bits == kOneStale) {
                    o.slots = {slot()};
                    o.value = u32();
                } else if (o.bits == kPartlyFilled) {
                    o.index = byte();
                }
                break;
            case Op::Poke: {
                o.value = u32();
                const size_t n = byte() % 17;
                for (size_t i = 0; i < n; ++i) o.raw.push_back(byte());
                break;
            }
            case Op::CallerEntries:
            case Op::Refusals:
            case Op::OtherPaths:
            case Op::kCount: break;
        }
        return o;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// The bytes of an input, for the seed corpus.
class InputWriter {
public:
    std::vector<uint8_t> out;
    void byte(uint8_t b) { out.push_back(b); }
    void u16(uint16_t v) {
        byte(static_cast<uint8_t>(v));
        byte(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void slot(uint16_t s) {
        if (s < 0xFF) {
            byte(static_cast<uint8_t>(s));
        } else {
            byte(0xFF);
            u16(s);
        }
    }
    void text(const std::string &t) {
        byte(static_cast<uint8_t>(t.size()));
        out.insert(out.end(), t.begin(), t.end());
    }

    void operation(const Operation &o) {
        byte(static_cast<uint8_t>(o.op));
        size_t t = 0, s = 0;
        switch (o.op) {
            case Op::AddIndividual:
                text(o.texts[0]);
                text(o.texts[1]);
                byte(o.mark);
                for (size_t i = 2; i < 7; ++i) text(i < o.texts.size() ? o.texts[i] : "");
                break;
            case Op::AddGroup:
                text(o.texts[0]);
                byte(o.mark);
                byte(static_cast<uint8_t>(o.slots.size()));
                for (uint16_t m : o.slots) slot(m);
                break;
            case Op::Remove:
            case Op::Get: slot(o.slots[0]); break;
            case Op::Modify:
                slot(o.slots[s++]);
                slot(o.slots[s++]);
                byte(o.bits);
                if (o.bits & kNewName) text(o.texts[t++]);
                if (o.bits & kNewNumber) text(o.texts[t++]);
                if (o.bits & kNewField) {
                    byte(o.index);
                    text(o.texts[t++]);
                }
                if (o.bits & kNewType) byte(o.mark);
                if (o.bits & kNewLink) {
                    byte(o.linkIndex);
                    slot(o.slots[s++]);
                }
                break;
            case Op::AddToGroup:
            case Op::RemoveFromGroup:
                slot(o.slots[0]);
                slot(o.slots[1]);
                break;
            case Op::FindByName: text(o.texts[0]); break;
            case Op::FindByWords:
                byte(static_cast<uint8_t>(o.texts.size()));
                for (const std::string &p : o.texts) text(p);
                break;
            case Op::Window: u16(o.window); break;
            case Op::GetByName:
                text(o.texts[0]);
                text(o.texts[1]);
                break;
            case Op::Reopen:
            case Op::Create:
            case Op::SecondOpen: byte(o.bits); break;
            case Op::Fail:
                byte(o.index);
                slot(o.first);
                break;
            case Op::HostWindow:
                u16(o.window);
                u16(o.first);
                byte(o.bits);
                if (o.bits == kOneStale) {
                    slot(o.slots[0]);
                    u32(o.value);
                } else if (o.bits == kPartlyFilled) {
                    byte(o.index);
                }
                break;
            case Op::Poke:
                u32(o.value);
                byte(static_cast<uint8_t>(o.raw.size()));
                out.insert(out.end(), o.raw.begin(), o.raw.end());
                break;
            case Op::CallerEntries:
            case Op::Refusals:
            case Op::OtherPaths:
            case Op::kCount: break;
        }
    }
};

// `leaveFree` below 0: no fill; 0 to 3: fill, leaving that many slots free.
inline std::vector<uint8_t> encodeOperations(bool wide, const std::vector<uint8_t> &file,
                                             const std::vector<Operation> &ops, bool large = false,
                                             int leaveFree = -1) {
    InputWriter w;
    w.byte(static_cast<uint8_t>((wide ? 1 : 0) | (large ? 2 : 0) | (leaveFree >= 0 ? 4 : 0)));
    if (leaveFree >= 0) w.byte(static_cast<uint8_t>(leaveFree));
    w.u16(static_cast<uint16_t>(file.size()));
    w.out.insert(w.out.end(), file.begin(), file.end());
    for (const Operation &o : ops) w.operation(o);
    return w.out;
}

// A few runs that reach every operation, for the seed corpus.
inline std::vector<std::pair<std::string, std::vector<Operation>>> seedOperations() {
    auto add = [](const std::string &name, const std::string &number, uint8_t mark) {
        Operation o;
        o.op = Op::AddIndividual;
        o.texts = {name, number, "Acme", "", "x", "", "e@x"};
        o.mark = mark;
        return o;
    };
    auto group = [](const std::string &name, uint8_t mark, std::vector<uint16_t> members) {
        Operation o;
        o.op = Op::AddGroup;
        o.texts = {name};
        o.mark = mark;
        o.slots = std::move(members);
        return o;
    };
    auto pair = [](Op op, uint16_t a, uint16_t b) {
        Operation o;
        o.op = op;
        o.slots = {a, b};
        return o;
    };
    auto one = [](Op op, uint16_t s) {
        Operation o;
        o.op = op;
        o.slots = {s};
        return o;
    };
    auto modify = [](uint16_t slot, uint8_t bits, std::vector<std::string> texts) {
        Operation o;
        o.op = Op::Modify;
        o.slots = {slot, slot};
        o.bits = bits;
        o.texts = std::move(texts);
        return o;
    };
    auto find = [](const std::string &pattern) {
        Operation o;
        o.op = Op::FindByName;
        o.texts = {pattern};
        return o;
    };
    auto words = [](std::vector<std::string> patterns) {
        Operation o;
        o.op = Op::FindByWords;
        o.texts = std::move(patterns);
        return o;
    };
    auto window = [](uint16_t bytes) {
        Operation o;
        o.op = Op::Window;
        o.window = bytes;
        return o;
    };
    auto reopen = [](bool readOnly) {
        Operation o;
        o.op = Op::Reopen;
        o.bits = readOnly ? 1 : 0;
        return o;
    };
    auto fail = [](FailKind kind, uint16_t n) {
        Operation o;
        o.op = Op::Fail;
        o.index = static_cast<uint8_t>(kind);
        o.first = static_cast<uint16_t>(n - 1);
        return o;
    };
    auto hostWindow = [](uint16_t bytes, uint16_t first, WindowFill how, uint8_t filled = 0) {
        Operation o;
        o.op = Op::HostWindow;
        o.window = bytes;
        o.first = first;
        o.bits = how;
        o.index = filled;
        o.slots = {2};
        o.value = 7;
        return o;
    };
    auto poke = [](uint32_t offset, std::vector<uint8_t> bytes) {
        Operation o;
        o.op = Op::Poke;
        o.value = offset;
        o.raw = std::move(bytes);
        return o;
    };
    Operation callerEntries;
    callerEntries.op = Op::CallerEntries;
    auto create = [](uint8_t bits) {
        Operation o;
        o.op = Op::Create;
        o.bits = bits;
        return o;
    };
    Operation refusals;
    refusals.op = Op::Refusals;
    auto second = [](bool readOnly) {
        Operation o;
        o.op = Op::SecondOpen;
        o.bits = readOnly ? 1 : 0;
        return o;
    };
    Operation otherPaths;
    otherPaths.op = Op::OtherPaths;
    return {
        {"entries",
         {add("Ann", "555", 1), add("Bob", "556", 0), add("ann", "555", 1), one(Op::Remove, 0),
          add("Cy", "1", 1), one(Op::Get, 0), modify(1, kNewName | kFlipMark, {"Bobby"}),
          reopen(false)}},
        {"groups",
         {add("Ann", "555", 1), add("Bob", "556", 0), group("Team", 1, {0, 1}),
          pair(Op::RemoveFromGroup, 2, 1), pair(Op::AddToGroup, 2, 1), modify(1, kFlipMark, {}),
          one(Op::Remove, 1), one(Op::Remove, 2)}},
        {"window",
         {window(28), add("Blue Sky Travel", "1", 1), add("Big Blue", "2", 0),
          group("Blue", 0, {0}), find("b*"), words({"b*", "b*"}),
          modify(0, kNewField, {std::string(40, 'f')}), window(0), find("*")}},
        // One call failing under each writing operation: the record, the
        // count and the slot of an add (under a window of 1000 slots),
        // remove-from-group's in-place writes, the positionings, a read and
        // an allocation.
        {"failures",
         {window(4000),
          add("Ann", "555", 1),
          add("Bob", "556", 0),
          fail(FailKind::Write, 3),
          add("Cy", "557", 1),
          one(Op::Get, 2),
          modify(2, kFlipMark, {}),
          group("Team", 1, {0, 1}),
          fail(FailKind::Write, 3),
          pair(Op::RemoveFromGroup, 3, 1),
          fail(FailKind::ShortWrite, 1),
          modify(0, kNewField, {"longer"}),
          fail(FailKind::Seek, 4),
          pair(Op::AddToGroup, 3, 1),
          fail(FailKind::Read, 2),
          one(Op::Remove, 3),
          fail(FailKind::Alloc, 1),
          find("*"),
          fail(FailKind::ShortRead, 5),
          one(Op::Get, 0)}},
        // A mark passed on (set, then cleared) and a remove, each with a
        // read failing under it, and an add whose duplicate test fails.
        {"marks-failing",
         {add("Ann", "555", 1), add("Bob", "556", 0), group("Team", 1, {0, 1}),
          group("Crew", 0, {1}), fail(FailKind::Read, 8), modify(1, kFlipMark, {}),
          fail(FailKind::ShortRead, 10), modify(1, kFlipMark, {}), fail(FailKind::Read, 12),
          one(Op::Remove, 1), fail(FailKind::Seek, 7), add("Cy", "557", 1)}},
        // Records that two slots share and marks of records that are no
        // sound group, for damaged files: in place under a window of the
        // whole index (written: no scan there), renamed (refused), and marks
        // passed on.
        {"shared",
         {window(4000), modify(0, kNewField, {"Ac"}), window(0), modify(0, kNewName, {"Anna"}),
          modify(3, kFlipMark, {}), modify(3, kNewName | kFlipMark, {"Marks 2"})}},
        // Remove-from-group failing at each of its writes on the group's
        // record, and remove at its first.
        {"failed-unlink",
         {add("Ann", "555", 1), add("Bob", "556", 0), add("Cy", "557", 1),
          group("Team", 1, {0, 1, 2}), fail(FailKind::Write, 2), pair(Op::RemoveFromGroup, 3, 1),
          fail(FailKind::Write, 3), pair(Op::RemoveFromGroup, 3, 2), fail(FailKind::Write, 1),
          one(Op::Remove, 0)}},
        // Windows that the host fills itself: from a slot inside the index,
        // reaching past its end, in part, and with a value the file does not
        // hold.
        {"host-windows",
         {add("Ann", "555", 1), add("Bob", "556", 0), group("Team", 1, {0, 1}),
          hostWindow(28, 1, kFilled), add("Cy", "557", 1), modify(1, kFlipMark, {}),
          hostWindow(400, 950, kFilled), find("*"), one(Op::Remove, 3),
          hostWindow(40, 0, kPartlyFilled, 2), add("Dee", "558", 1), hostWindow(16, 0, kOneStale),
          one(Op::Get, 2), modify(2, kNewName, {"Teams"})}},
        // Writing calls on a read-only handle, then entries in the caller's
        // buffers.
        {"read-only",
         {add("Ann", "555", 1), group("Team", 1, {0}), reopen(true), add("Bob", "556", 0),
          one(Op::Remove, 0), modify(0, kFlipMark, {}), pair(Op::RemoveFromGroup, 1, 0),
          callerEntries, one(Op::Get, 0), one(Op::Get, 1), one(Op::Get, 3), find("*"),
          words({"t*"}), reopen(false), modify(0, kNewName, {"Anne"})}},
        // Records rewritten in place, for damaged files whose slots point
        // anywhere.
        {"in-place",
         {modify(3, kFlipMark, {}), modify(4, kFlipMark, {}), pair(Op::RemoveFromGroup, 2, 0),
          one(Op::Remove, 3), one(Op::Remove, 4)}},
        // Opening and creating, failing and not; every refusal of an
        // argument.
        {"open-and-create",
         {add("Ann", "555", 1),
          refusals,
          fail(FailKind::Read, 1),
          reopen(false),
          fail(FailKind::Alloc, 1),
          reopen(true),
          reopen(false),
          create(1),
          create(0),
          add("Bob", "556", 0),
          fail(FailKind::Write, 2),
          create(2),
          fail(FailKind::Alloc, 1),
          create(2),
          fail(FailKind::ShortWrite, 1),
          create(0),
          refusals,
          second(false),
          second(true),
          reopen(false),
          second(false),
          second(true),
          reopen(true),
          second(false),
          second(true),
          otherPaths}},
        // The version bytes changed under the handle to those of 2500
        // slots, over a file whose index holds 1000.
        {"version-bytes",
         {poke(2, {2, 2}), reopen(false), add("Over", "1", 1), modify(0, kFlipMark, {}),
          one(Op::Remove, 1)}},
    };
}

// Runs for a filled phonebook: full, then one slot free.
inline std::vector<Operation> fullBookOperations() {
    Operation add;
    add.op = Op::AddIndividual;
    add.texts = {"Extra", "9", "", "", "", "", ""};
    Operation remove;
    remove.op = Op::Remove;
    remove.slots = {7};
    Operation find;
    find.op = Op::FindByName;
    find.texts = {"f99*"};
    return {add, remove, add, add, find};
}

}  // namespace pb::fuzz

#endif
