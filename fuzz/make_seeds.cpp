// Writes the seed corpus of the fuzz targets: small phonebooks of both
// families made by the library itself, empty and with a few individuals and
// groups, and for the operations target the same files followed by a few
// operations. Run from the build: phonebk_fuzz_seeds <fuzz/corpus folder>.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "entry_builder.h"
#include "operations_input.h"
#include "scratch_file.h"
#include "support/book_api.h"
#include "support/book_image.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

using pb::fuzz::Bytes;
using pb::fuzz::EntryBuilder;
using pb::test::closeBook;

void save(const fs::path &folder, const std::string &name, const Bytes &bytes) {
    fs::create_directories(folder);
    FILE *out = std::fopen((folder / name).string().c_str(), "wb");
    if (out == nullptr) throw std::runtime_error("cannot write " + name);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

void check(bool ok, PB_STATUS st, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "seed book: %s failed with status %u\n", what, st);
        std::exit(1);
    }
}

// A phonebook of family L made by create and add: `filled` adds individuals
// with fields, names of several words, marks 0 and 1, and two groups.
template <class L>
Bytes makeBook(bool large, bool filled) {
    using Api = pb::test::Api<L>;
    using B = EntryBuilder<L>;
    pb::fuzz::ScratchFile file(large ? "seed.qdb2" : "seed.pb");
    PB_STATUS st = 0;
    typename L::Book *book = Api::create(nullptr, Api::pathOf(file.path(), file.widePath()), &st);
    check(book != nullptr, st, "create");
    if (filled) {
        B b(book->header.fieldCount);
        struct Person {
            const char *name, *number;
            uint8_t mark;
            std::vector<std::string> fields;
        };
        const Person people[] = {
            {"Ann", "555", 1, {"Acme", "", "", "", ""}},
            {"Blue Sky Travel", "0123 456", 0, {"Blue Sky", "B-7", "", "0123 457", "a@b.c"}},
            {"  Big Blue", "m100", 1, {"", "", "", "", ""}},
            {"Office",
             "+44 20 7946 0000",
             1,
             {std::string(59, 'x'), "bill", "1*2#", "voice", "office@example.com"}},
        };
        for (const Person &p : people) {
            std::vector<typename B::Text> fields;
            for (const std::string &f : p.fields) fields.push_back(B::text(f));
            check(Api::add(book, b.individual(B::text(p.name), B::text(p.number), p.mark, fields),
                           &st) == 1,
                  st, "add of an individual");
        }
        check(Api::add(book, b.group(B::text("Travel"), 1, {1, 2}), &st) == 1, st,
              "add of a group");
        check(Api::add(book, b.group(B::text("Empty group"), 0, {}), &st) == 1, st,
              "add of an empty group");
        check(Api::addToGroup(book, 4, 0, &st) == 1, st, "add to group");
    }
    closeBook(book);
    pb::test::freeHandle(book);
    return file.read();
}

// Damaged files, each one step from a sound one, so that single mutations
// reach the refusals: built byte by byte with the tests' fixture builder.
template <class L>
std::vector<std::pair<std::string, Bytes>> damagedBooks() {
    using pb::test::BookImage;
    const bool wide = L::kUnitBytes == 2;
    std::vector<std::pair<std::string, Bytes>> out;
    auto base = [&] {
        BookImage b(wide);
        b.addIndividual(0, "Ann", "555", 1, {"Acme", "", "", "", ""}, {2});
        b.addIndividual(1, "Bob", "556", 0, {"", "", "", "", ""}, {2});
        b.addGroup(2, "Team", 0, {0, 1});
        return b;
    };
    {
        BookImage b = base();
        b.addIndividual(3, "Long field", "1", 1, {std::string(60, 'f'), "", "", "", ""});
        out.emplace_back("field-of-60", b.bytes());
    }
    {
        BookImage b = base();
        b.addIndividual(3, "Longer field", "1", 1, {"", std::string(61, 'g'), "", "", ""}, {2});
        out.emplace_back("field-of-61", b.bytes());
    }
    {
        BookImage b = base();
        const uint32_t at = b.addIndividual(3, "Extra body", "1", 1);
        b.append({0, 0});
        b.setU16(at + 4, static_cast<uint16_t>(b.headSize() + 5 * (wide ? 2 : 1) + 2));
        out.emplace_back("body-longer-than-links", b.bytes());
    }
    {
        BookImage b = base();
        const uint32_t at = b.addIndividual(3, "Short length", "1", 1);
        b.setU16(at + 4, 10);
        out.emplace_back("length-below-head", b.bytes());
    }
    {
        BookImage b = base();
        const uint32_t at = b.addGroup(3, "Many links", 1, {0});
        b.setU16(at + 2, 40000);
        out.emplace_back("link-count-past-body", b.bytes());
    }
    {
        // A body of exactly its links, more of them than any book holds.
        BookImage b = base();
        b.addGroup(3, "Hostile", 1, std::vector<uint16_t>(5000, 0));
        out.emplace_back("link-count-above-capacity", b.bytes());
    }
    {
        // Slot 3 lists as its groups an individual that lists it back, a
        // slot sharing Ann's record and a group whose head the end of the
        // file cuts: none of them may receive its mark.
        BookImage b = base();
        b.addIndividual(4, "Not a group", "2", 1, {"", "", "", "", ""}, {3});
        b.setSlot(5, pb::test::u32At(b.bytes(), b.slotOffset(0)));
        b.addIndividual(3, "Marks", "1", 1, {"", "", "", "", ""}, {4, 5, 6});
        b.addGroup(6, "Cut", 1, {3});
        b.bytes().resize(b.bytes().size() - b.headSize() / 2);
        b.setEntryCount(7);
        out.emplace_back("mark-targets", b.bytes());
    }
    {
        BookImage b = base();
        const uint32_t at = b.addGroup(3, "Odd", 1, {0});
        b.setU16(at + 4, static_cast<uint16_t>(b.headSize() + 3));
        b.append({0});
        out.emplace_back("odd-length", b.bytes());
    }
    {
        BookImage b = base();
        b.setSlot(3, b.headerSize() + 8);                              // inside the index
        b.setSlot(4, static_cast<uint32_t>(b.bytes().size() + 1000));  // past the end
        b.setSlot(5, 0x7FFFFFFF);
        b.setSlot(6, 0x80000000);
        b.setSlot(7, 0xFFFFFFFE);
        b.setSlot(8, 0xFFFFFFFF);
        b.setEntryCount(9);
        out.emplace_back("slots-anywhere", b.bytes());
    }
    {
        BookImage b = base();
        b.addIndividual(3, std::string(32, 'N'), std::string(47, '9'), 1);
        b.addIndividual(4, "ann", "555", 1);  // Ann's name and number in other letters
        b.addIndividual(5, "One side", "1", 1, {"", "", "", "", ""}, {2});
        b.addGroup(6, "Odd links", 1, {6, 999, 0, 0});
        out.emplace_back("names-and-links", b.bytes());
    }
    {
        BookImage b(wide);
        b.setU16(8, 0);  // no fields
        b.append(b.record(0, PBE_INDIVIDUAL, 1, "No fields", "1", nullptr, {}));
        b.setSlot(0, b.headerSize() + 4000);
        b.setEntryCount(1);
        out.emplace_back("field-count-0", b.bytes());
    }
    {
        BookImage b(wide, true);
        b.setVersion(2, 2);
        b.addIndividual(2499, "Last slot", "1", 1);
        out.emplace_back("version-2.2", b.bytes());
    }
    {
        // Slots whose values point into the header and into the index, at
        // bytes laid out as records of those slots.
        BookImage b = base();
        const std::vector<std::string> none(5, "");
        const Bytes inHeader = b.record(3, PBE_INDIVIDUAL, 1, "Header", "1", &none, {});
        const Bytes inIndex = b.record(4, PBE_INDIVIDUAL, 1, "Index", "1", &none, {});
        for (size_t i = 0; i < inHeader.size(); ++i) b.setU8(10 + uint32_t(i), inHeader[i]);
        for (size_t i = 0; i < inIndex.size(); ++i) {
            b.setU8(b.slotOffset(900) + uint32_t(i), inIndex[i]);
        }
        b.setSlot(3, 10);
        b.setSlot(4, b.slotOffset(900));
        b.setSlot(5, b.slotOffset(2));
        b.setEntryCount(6);
        out.emplace_back("slots-in-header-and-index", b.bytes());
    }
    for (uint16_t fields : {uint16_t(11), uint16_t(65535)}) {
        // More fields than the header has labels for.
        BookImage b = base();
        b.setU16(8, fields);
        if (fields == 11) b.addIndividual(3, "Eleven", "11", 1, std::vector<std::string>(11, "e"));
        out.emplace_back("field-count-" + std::to_string(fields), b.bytes());
    }
    return out;
}

template <class L>
void seedsOf(const fs::path &corpus) {
    const std::string family = pb::test::Api<L>::kName;
    const Bytes empty = makeBook<L>(false, false);
    const Bytes filled = makeBook<L>(false, true);
    save(corpus / "read_file", family + "-empty", empty);
    save(corpus / "read_file", family + "-large-empty", makeBook<L>(true, false));
    save(corpus / "read_file", family + "-filled", filled);
    save(corpus / "read_file", family + "-filled-large", makeBook<L>(true, true));
    // A file cut short inside the index, and one cut inside a record.
    save(corpus / "read_file", family + "-cut-index", Bytes(filled.begin(), filled.begin() + 600));
    save(corpus / "read_file", family + "-cut-record", Bytes(filled.begin(), filled.end() - 40));

    const bool wide = L::kUnitBytes == 2;
    for (const auto &[name, bytes] : damagedBooks<L>()) {
        save(corpus / "read_file", family + "-damaged-" + name, bytes);
    }
    auto damaged = damagedBooks<L>();
    // Cut short inside the index, inside the last record, and inside its body.
    damaged.emplace_back("cut-index", Bytes(filled.begin(), filled.begin() + 600));
    damaged.emplace_back("cut-record", Bytes(filled.begin(), filled.end() - 40));
    damaged.emplace_back("cut-record-body", Bytes(filled.begin(), filled.end() - 3));
    for (const auto &[name, ops] : pb::fuzz::seedOperations()) {
        save(corpus / "operations", family + "-empty-" + name,
             pb::fuzz::encodeOperations(wide, empty, ops));
        save(corpus / "operations", family + "-filled-" + name,
             pb::fuzz::encodeOperations(wide, filled, ops));
        save(corpus / "operations", family + "-new-" + name,
             pb::fuzz::encodeOperations(wide, Bytes(), ops));
        save(corpus / "operations", family + "-new-large-" + name,
             pb::fuzz::encodeOperations(wide, Bytes(), ops, true));
        // The first two damaged files under every run, the rest under three.
        for (size_t d = 0; d < damaged.size(); ++d) {
            if (d < 2 || name == "groups" || name == "failures" || name == "read-only" ||
                name == "in-place" || name == "shared") {
                save(corpus / "operations", family + "-damaged-" + damaged[d].first + "-" + name,
                     pb::fuzz::encodeOperations(wide, damaged[d].second, ops));
            }
        }
    }
    // Full phonebooks of both sizes, and with one slot free; a full one of
    // 1000 slots whose version bytes then say 2500.
    const auto full = pb::fuzz::fullBookOperations();
    for (int leaveFree : {0, 1}) {
        const std::string free = leaveFree == 0 ? "full" : "all-but-one";
        save(corpus / "operations", family + "-" + free,
             pb::fuzz::encodeOperations(wide, Bytes(), full, false, leaveFree));
        save(corpus / "operations", family + "-" + free + "-large",
             pb::fuzz::encodeOperations(wide, Bytes(), full, true, leaveFree));
    }
    for (const auto &[name, ops] : pb::fuzz::seedOperations()) {
        if (name == "version-bytes" || name == "failures") {
            save(corpus / "operations", family + "-full-" + name,
                 pb::fuzz::encodeOperations(wide, Bytes(), ops, false, 0));
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fuzz/corpus folder>\n", argv[0]);
        return 2;
    }
    const fs::path corpus = argv[1];
    seedsOf<pb::Narrow>(corpus);
    seedsOf<pb::Wide>(corpus);
    const char *wildcard[][2] = {{"*ice", "office"},
                                 {"a*b*c", "axbyc"},
                                 {"*ab", "aab"},
                                 {"*?*x", "ax"},
                                 {"**", ""},
                                 {"of?ice", "ofice"},
                                 {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}};
    int k = 0;
    for (const auto &pair : wildcard) {
        const std::string p = pair[0], t = pair[1];
        Bytes bytes{static_cast<uint8_t>(p.size())};
        bytes.insert(bytes.end(), p.begin(), p.end());
        bytes.insert(bytes.end(), t.begin(), t.end());
        save(corpus / "wildcard", "seed-" + std::to_string(k++), bytes);
    }
    return 0;
}
