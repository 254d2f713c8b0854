// The floor of every scanning workload: the bytes that the operation must
// look at (the slot index unless the host holds it in its window, the heads
// of the slots in use, the bodies of what it returns), laid out one after the
// other in a file of their own and read into memory with one read, then the
// same comparisons done there with the library's own comparison functions.
// Nothing can scan the phonebook for less.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>

#include "book.h"
#include "cases.h"
#include "records/get_entry.h"
#include "platform/text.h"
#include "search/find_by_words.h"
#include "search/wildcard.h"

namespace pb::bench {
namespace {

// The gathered bytes of one workload in a file, and a buffer to read them.
template <class L>
struct Gathered {
    static constexpr uint32_t C = Api<L>::kCapacity;
    std::string path;
    int fd = -1;
    ReadBuffer buffer;
    std::vector<uint32_t> window;  // the host's copy of the index, when it has one
    size_t indexBytes = 0;         // 0 with a window
    size_t bytes = 0;

    ~Gathered() {
        if (fd >= 0) ::close(fd);
        removePath(path);
    }

    // indexSlots: how much of the index the operation looks at; bodies of
    // the slots for which withBody holds follow their heads.
    template <class WithBody>
    void build(const std::string &name, const Bytes &image, bool hasWindow, uint32_t indexSlots,
               WithBody withBody) {
        path = scratchPath(name);
        Bytes out;
        const uint8_t *index = image.data() + L::kHeaderSize;
        window.resize(C);
        std::memcpy(window.data(), index, 4u * C);
        if (!hasWindow) {
            out.insert(out.end(), index, index + 4u * indexSlots);
            indexBytes = 4u * indexSlots;
        }
        for (uint32_t s = 0; s < C; ++s) {
            const uint32_t at = loadU32(index + 4u * s);
            if (at == 0) continue;
            const uint16_t length = loadU16(image.data() + at + kRecordLengthOffset);
            out.insert(out.end(), image.data() + at, image.data() + at + L::kHeadSize);
            if (withBody(s))
                out.insert(out.end(), image.data() + at + L::kHeadSize, image.data() + at + length);
        }
        if (!hasWindow) window.clear();
        writeWholeFile(path, out);
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) fail("open " + path, 0);
        bytes = out.size();
        buffer.assign(bytes);
    }

    // The one read.
    const uint8_t *read(size_t n) {
        if (::pread(fd, buffer.data(), n, 0) != static_cast<ssize_t>(n)) fail("floor read", 0);
        return buffer.data();
    }

    uint32_t slotValue(const uint8_t *data, uint32_t s) const {
        return window.empty() ? loadU32(data + 4u * s) : window[s];
    }
};

template <class L>
const typename L::Char *nameIn(const uint8_t *head) {
    return reinterpret_cast<const typename L::Char *>(head + offsetof(typename L::Entry, name));
}
template <class L>
const typename L::Char *numberIn(const uint8_t *head) {
    return reinterpret_cast<const typename L::Char *>(head + offsetof(typename L::Entry, number));
}

// The comparison of get by name and of the duplicate test, over the slots in
// use below `inUse`; the slot found, or -1.
template <class L>
int32_t compareScan(const Gathered<L> &g, const uint8_t *data, uint32_t inUse,
                    const typename L::Char *name, size_t nameLength, const typename L::Char *number,
                    size_t numberLength) {
    const uint8_t *head = data + g.indexBytes;
    bool localePending = L::kSetsUserLocale;
    for (uint32_t s = 0; s < Gathered<L>::C; ++s) {
        if (s >= inUse || g.slotValue(data, s) == 0) continue;
        if (localePending) {
            platform::useUserLocale();
            localePending = false;
        }
        if (HasNameAndNumber<L>(nameIn<L>(head), numberIn<L>(head), name, nameLength, number,
                                numberLength))
            return static_cast<int32_t>(s);
        head += L::kHeadSize;
    }
    return -1;
}

// What a hit costs in memory: its head and body copied out.
template <class L>
struct HitCopy {
    uint8_t head[L::kHeadSize];
    uint8_t body[4096];
    void take(const uint8_t *h, size_t bodyBytes) {
        std::memcpy(head, h, L::kHeadSize);
        std::memcpy(body, h + L::kHeadSize, bodyBytes < sizeof body ? bodyBytes : sizeof body);
    }
};

template <class L>
struct Floors {
    using A = Api<L>;
    using Char = typename L::Char;
    static constexpr uint32_t C = A::kCapacity;
    bool window;
    std::string config;
    std::string tag;

    explicit Floors(bool w)
        : window(w),
          config(configName(A::kName, w)),
          tag(std::string("floor-") + A::kName + (w ? "-window" : "")) {}

    Case make(const std::string &workload, uint32_t ops) const {
        return newCase(config, workload, Side::Floor, ops);
    }

    static const Bytes &full() {
        static const Bytes image = buildImage<L>({C, false, 0});
        return image;
    }

    void registerAll() const {
        fill();
        addFullScan();
        getByName("get by name: first slot", 0);
        getByName("get by name: last slot", C - 1);
        getByName("get by name: miss", -1);
        walk();
        words();
        scans();
    }

    void fill() const {
        // Add k looks at the whole index and the k heads before it.
        Case c = make("fill by adds", C);
        c.single = true;
        auto g = std::make_shared<Gathered<L>>();
        auto names = std::make_shared<std::vector<std::pair<Text<L>, Text<L>>>>();
        const bool w = window;
        const std::string name = tag + "-fill";
        c.setup = [g, names, w, name] {
            g->build(name, full(), w, C, [](uint32_t) { return false; });
            for (uint32_t k = 0; k < C; ++k)
                names->emplace_back(text<L>(nameOf(k)), text<L>(numberOf(k)));
        };
        c.run = [g, names] {
            for (uint32_t k = 0; k < C; ++k) {
                const uint8_t *data = g->read(g->indexBytes + size_t(k) * L::kHeadSize);
                uint32_t free = 0;
                while (free < k && g->slotValue(data, free) != 0) ++free;
                const auto &[n, m] = (*names)[k];
                if (compareScan<L>(*g, data, k, n.c_str(), n.size(), m.c_str(), m.size()) >= 0 ||
                    free != k)
                    fail("floor fill", 0);
            }
        };
        addCase(std::move(c));
    }

    void addFullScan() const {
        Case c = make("add (full scan)", 1);
        auto g = std::make_shared<Gathered<L>>();
        const bool w = window;
        const std::string name = tag + "-add";
        c.setup = [g, w, name] {
            static const Bytes image = buildImage<L>({C - 1, false, 0});
            g->build(name, image, w, C, [](uint32_t) { return false; });
        };
        c.run = [g] {
            static const Text<L> n = text<L>(nameOf(C - 1)), m = text<L>(numberOf(C - 1));
            const uint8_t *data = g->read(g->bytes);
            uint32_t free = 0;
            while (free < C && g->slotValue(data, free) != 0) ++free;
            if (free != C - 1 ||
                compareScan<L>(*g, data, C, n.c_str(), n.size(), m.c_str(), m.size()) >= 0)
                fail("floor add", 0);
        };
        addCase(std::move(c));
    }

    void getByName(const std::string &workload, int32_t slot) const {
        Case c = make(workload, 1);
        const bool miss = slot < 0;
        std::string nm = miss ? "nobody at all" : nameOf(static_cast<uint32_t>(slot));
        for (auto &ch : nm) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        auto n = std::make_shared<Text<L>>(text<L>(nm));
        auto m = std::make_shared<Text<L>>(
            text<L>(miss ? "+1 555 0000000" : numberOf(static_cast<uint32_t>(slot))));
        auto g = std::make_shared<Gathered<L>>();
        auto hit = std::make_shared<HitCopy<L>>();
        const bool w = window;
        const std::string name = tag + "-get" + std::to_string(slot);
        const uint32_t looked = miss ? C : static_cast<uint32_t>(slot) + 1;
        c.setup = [g, w, name, looked, slot] {
            g->build(name, full(), w, looked,
                     [slot](uint32_t s) { return static_cast<int32_t>(s) == slot; });
        };
        c.run = [g, n, m, hit, looked, slot] {
            // Only the heads up to the match, and its body.
            const size_t bytes =
                g->indexBytes + size_t(looked) * L::kHeadSize +
                (slot >= 0 ? g->bytes - g->indexBytes - size_t(C) * L::kHeadSize : 0);
            const uint8_t *data = g->read(bytes);
            int32_t found =
                compareScan<L>(*g, data, looked, n->c_str(), n->size(), m->c_str(), m->size());
            if (found != slot) fail("floor get", 0);
            if (found >= 0) {
                const uint8_t *h = data + g->indexBytes + size_t(found) * L::kHeadSize;
                hit->take(h, loadU16(h + kRecordLengthOffset) - L::kHeadSize);
            }
        };
        addCase(std::move(c));
    }

    // The name test of the name search: the name copied, lower-cased and
    // matched whole, as the search does it.
    static bool nameMatches(const uint8_t *head, const Char *pattern) {
        return WildcardMatch<L>(pattern, NameText<L>(nameIn<L>(head)).text) != 0;
    }

    // The test of the word search: every pattern takes a free word of its
    // own, past the wide form's stray slot-0 records, as the search does it.
    static bool wordsMatch(const uint8_t *head, uint32_t slot, PatternList<L> patterns) {
        if (L::kSkipsStrayIndexZero && slot != 0 && loadU16(head) == 0) return false;
        return NameWordsMatch<L>(nameIn<L>(head), patterns);
    }

    // A walk of calls, each of which starts at the cursor, takes the first
    // match and stops at the next one: each call looks at the index and the
    // heads from its cursor to that next match, and the body of its hit. The
    // floor gives each call one read of exactly those bytes, laid out call
    // after call, and the same tests.
    template <class Test>
    void walkFloor(const std::string &workload, const std::string &file,
                   std::function<bool(uint32_t)> isHit, Test test, uint32_t expectedHits) const {
        Case c = make(workload, 1);
        struct Segment {
            size_t offset, bytes;
            uint32_t first, last;  // slots looked at
        };
        auto g = std::make_shared<Gathered<L>>();
        auto segments = std::make_shared<std::vector<Segment>>();
        auto hit = std::make_shared<HitCopy<L>>();
        const bool w = window;
        const std::string name = tag + "-" + file;
        c.setup = [g, segments, w, name, isHit] {
            const Bytes &image = full();
            const uint8_t *index = image.data() + L::kHeaderSize;
            std::vector<uint32_t> hits;
            for (uint32_t s = 0; s < C; ++s)
                if (isHit(s)) hits.push_back(s);
            Bytes out;
            uint32_t from = 0;
            for (size_t k = 0; k < hits.size(); ++k) {
                const uint32_t to = k + 1 < hits.size() ? hits[k + 1] : C - 1;
                Segment seg{out.size(), 0, from, to};
                if (!w) out.insert(out.end(), index + 4u * from, index + 4u * (to + 1));
                for (uint32_t s = from; s <= to; ++s) {
                    const uint32_t at = loadU32(index + 4u * s);
                    const uint16_t length = loadU16(image.data() + at + kRecordLengthOffset);
                    out.insert(out.end(), image.data() + at,
                               image.data() + at + (s == hits[k] ? length : L::kHeadSize));
                }
                seg.bytes = out.size() - seg.offset;
                segments->push_back(seg);
                from = to;
            }
            g->path = scratchPath(name);
            writeWholeFile(g->path, out);
            g->fd = ::open(g->path.c_str(), O_RDONLY | O_CLOEXEC);
            if (g->fd < 0) fail("open " + g->path, 0);
            g->bytes = out.size();
            g->buffer.assign(out.size());
            if (w)
                g->window.assign(reinterpret_cast<const uint32_t *>(index),
                                 reinterpret_cast<const uint32_t *>(index) + C);
        };
        c.run = [g, segments, hit, test, expectedHits, w] {
            uint32_t hits = 0;
            for (const Segment &seg : *segments) {
                uint8_t *data = g->buffer.data();
                if (::pread(g->fd, data, seg.bytes, static_cast<off_t>(seg.offset)) !=
                    static_cast<ssize_t>(seg.bytes))
                    fail("floor read", 0);
                const uint8_t *p = data + (w ? 0 : 4u * (seg.last - seg.first + 1));
                bool taken = false;
                for (uint32_t s = seg.first; s <= seg.last; ++s) {
                    const uint32_t value = w ? g->window[s] : loadU32(data + 4u * (s - seg.first));
                    if (value == 0) continue;
                    const uint8_t *head = p;
                    p += L::kHeadSize;
                    if (!test(head, s)) continue;
                    if (taken) break;  // the look-ahead: the next call's hit
                    const size_t body = loadU16(head + kRecordLengthOffset) - L::kHeadSize;
                    hit->take(head, body);
                    p += body;
                    taken = true;
                    ++hits;
                }
            }
            if (hits != expectedHits) fail("floor walk", hits);
        };
        addCase(std::move(c));
    }

    void walk() const {
        walkFloor(
            "walk \"*\" (whole walk)", "walk", [](uint32_t) { return true; },
            [](const uint8_t *head, uint32_t) {
                static const Text<L> pattern = text<L>("*");
                return nameMatches(head, pattern.c_str());
            },
            C);
    }

    void words() const {
        walkFloor(
            "word search (whole walk)", "words", [](uint32_t s) { return s % 50 == 7; },
            [](const uint8_t *head, uint32_t slot) {
                static const Text<L> first = text<L>("tag7"), second = text<L>("n*");
                static const Char *const texts[] = {first.c_str(), second.c_str(), nullptr};
                static const Char *const *const list[] = {&texts[0], &texts[1], &texts[2]};
                return wordsMatch(head, slot, list);
            },
            C / 50);
    }

    // One call that examines every slot and finds nothing.
    template <class Test>
    void fullScan(const std::string &workload, const std::string &file, Test test) const {
        Case c = make(workload, 1);
        auto g = std::make_shared<Gathered<L>>();
        const bool w = window;
        const std::string name = tag + "-" + file;
        c.setup = [g, w, name] { g->build(name, full(), w, C, [](uint32_t) { return false; }); };
        c.run = [g, test] {
            const uint8_t *data = g->read(g->bytes);
            const uint8_t *p = data + g->indexBytes;
            for (uint32_t s = 0; s < C; ++s) {
                if (g->slotValue(data, s) == 0) continue;
                if (test(p, s)) fail("floor scan: a match", s);
                p += L::kHeadSize;
            }
        };
        addCase(std::move(c));
    }

    void scans() const {
        fullScan("name search: one call, no match", "scan-name", [](const uint8_t *head, uint32_t) {
            static const Text<L> pattern = text<L>("zz*");
            return nameMatches(head, pattern.c_str());
        });
        fullScan("word search: one call, no match", "scan-words",
                 [](const uint8_t *head, uint32_t slot) {
                     static const Text<L> first = text<L>("zz*");
                     static const Char *const texts[] = {first.c_str(), nullptr};
                     static const Char *const *const list[] = {&texts[0], &texts[1]};
                     return wordsMatch(head, slot, list);
                 });
    }
};

[[maybe_unused]] const bool registered = [] {
    for (bool window : {false, true}) Floors<Narrow>(window).registerAll();
    for (bool window : {false, true}) Floors<Wide>(window).registerAll();
    return true;
}();

}  // namespace
}  // namespace pb::bench
