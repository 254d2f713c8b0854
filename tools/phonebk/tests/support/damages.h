// Damaged books, one per kind of fault that check finds: a sound base and
// what each damage does to it. The check tests find each fault where it
// shows; the repair tests mend each one.
#ifndef PHONEBK_CLI_TESTS_DAMAGES_H
#define PHONEBK_CLI_TESTS_DAMAGES_H

#include <functional>

#include "cli_support.h"

namespace pbcli::test {

// A sound base: Ann (slot 0) and Bob (slot 1) in group Team (slot 2).
struct Base {
    explicit Base(bool wide) : image(wide) {
        ann = image.addIndividual(0, "Ann", "555", 1, {"Acme", "", "", "", ""}, {2});
        bob = image.addIndividual(1, "Bob", "556", 1, {"", "", "", "", ""}, {2});
        team = image.addGroup(2, "Team", 1, {0, 1});
    }
    uint32_t u(uint32_t units) const { return units * (image.wide() ? 2 : 1); }
    uint32_t numberOffset() const { return 8 + u(32); }
    BookImage image;
    uint32_t ann = 0, bob = 0, team = 0;
};

// 5000 links, taking turns at Ann and Bob: more than any book holds in one record.
inline std::vector<uint16_t> hostileLinks() {
    std::vector<uint16_t> links(5000);
    for (size_t k = 0; k < links.size(); ++k) links[k] = static_cast<uint16_t>(k % 2);
    return links;
}

struct Damage {
    const char *kind;
    int slot;                               // -1: the header
    std::function<uint32_t(Base &)> apply;  // damages the image, returns the offset to report
};

inline const Damage kDamages[] = {
    {"version", -1,
     [](Base &b) {
         b.image.setVersion(99, 99);
         return 2u;
     }},
    {"version", -1,
     [](Base &b) {
         b.image.setVersion(b.image.wide() ? 1 : 2, b.image.wide() ? 11 : 1);
         return 2u;
     }},
    {"field-count", -1,
     [](Base &b) {
         b.image.setU16(8, 65535);
         return 8u;
     }},
    {"label", -1,
     [](Base &b) {
         const uint32_t at = 10 + b.u(15) * 3 + b.u(2);  // label 3, its third character
         b.image.setU8(at, 0x1B);
         return at;
     }},
    {"entry-count", -1,
     [](Base &b) {
         b.image.setEntryCount(4);
         return 4u;
     }},
    {"index-mismatch", 1,
     [](Base &b) {
         b.image.setU16(b.bob, 7);
         return b.bob;
     }},
    {"offset-inside-index", 1,
     [](Base &b) {
         b.image.setSlot(1, 200);
         return b.image.slotOffset(1);
     }},
    {"offset-past-end", 1,
     [](Base &b) {
         b.image.setSlot(1, static_cast<uint32_t>(b.image.bytes().size()) - 10);
         return b.image.slotOffset(1);
     }},
    {"record-length", 2,
     [](Base &b) {
         b.image.setU16(b.team + 4, 40);
         return b.team + 4;
     }},
    {"record-length", 2,
     [](Base &b) {
         b.image.setU16(b.team + 4, 5000);
         return b.team + 4;
     }},
    {"entry-type", 1,
     [](Base &b) {
         b.image.setU8(b.bob + 6, 9);
         return b.bob + 6;
     }},
    {"mark", 0,
     [](Base &b) {
         b.image.setU8(b.ann + 7, 2);
         return b.ann + 7;
     }},
    {"group-number", 2,
     [](Base &b) {
         b.image.setU8(b.team + b.numberOffset() + b.u(3), '9');
         return b.team + b.numberOffset() + b.u(3);
     }},
    {"field-too-long", 3,
     [](Base &b) {
         const uint32_t at =
             b.image.addIndividual(3, "Cy", "557", 1, {std::string(64, 'x'), "", "", "", ""});
         return at + b.image.headSize();
     }},
    {"body-length", 3,
     [](Base &b) {
         // Two bytes more than the fields and links: the record is longer than its parts.
         const uint32_t at = b.image.addIndividual(3, "Cy", "557", 1);
         b.image.append({0, 0});
         b.image.setU16(at + 4, static_cast<uint16_t>(b.image.headSize() + b.u(5) + 2));
         return at + b.image.headSize() + b.u(5);
     }},
    {"body-length", 3,
     [](Base &b) {
         // The body ends inside the fields: only 3 of the 5 NULs.
         const uint32_t at = b.image.addIndividual(3, "Cy", "557", 1);
         b.image.setU16(at + 4, static_cast<uint16_t>(b.image.headSize() + b.u(3)));
         return at + b.image.headSize() + b.u(3);
     }},
    {"link-free", 3,
     [](Base &b) {
         const uint32_t at = b.image.addIndividual(3, "Cy", "557", 1, {"", "", "", "", ""}, {9});
         return at + b.image.headSize() + b.u(5);
     }},
    {"link-range", 3,
     [](Base &b) {
         const uint32_t at = b.image.addIndividual(3, "Cy", "557", 1, {"", "", "", "", ""}, {1500});
         return at + b.image.headSize() + b.u(5);
     }},
    {"link-type", 3,
     [](Base &b) {
         const uint32_t at = b.image.addGroup(3, "Other", 1, {2});
         return at + b.image.headSize();
     }},
    {"link-duplicate", 3,
     [](Base &b) {
         const uint32_t at = b.image.addIndividual(3, "Cy", "557", 1, {"", "", "", "", ""}, {2, 2});
         return at + b.image.headSize() + b.u(5) + 2;
     }},
    {"link-count", 3,
     [](Base &b) {
         // More links than the book has other slots: a body of exactly its links.
         const uint32_t at = b.image.addGroup(3, "Big", 1, hostileLinks());
         return at + 2;
     }},
    {"link-one-sided", 3,
     [](Base &b) {
         const uint32_t at = b.image.addIndividual(3, "Cy", "557", 1, {"", "", "", "", ""}, {2});
         return at + b.image.headSize() + b.u(5);
     }},
    {"duplicate", 3,
     [](Base &b) {
         const uint32_t at = b.image.addIndividual(3, "aNN", "555", 1);
         return at + 8;
     }},
    {"overlap", 3,
     [](Base &b) {
         b.image.addIndividual(3, "Cy", "557", 1);
         b.image.setSlot(3, b.ann + 10);
         return b.image.slotOffset(3);
     }},
    {"index-truncated", -1,
     [](Base &b) {
         BookImage cut(b.image.wide());
         cut.bytes().resize(cut.headerSize() + 400);
         b.image = cut;
         return cut.headerSize() + 400;
     }},
};

}  // namespace pbcli::test

#endif
