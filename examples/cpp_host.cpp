// A host in C++ over phonebk.hpp: a wide book with a window, an individual
// with a field by label, a group, a join, a search as a range, and both ways
// of meeting a failure. The book closes its file when it goes.
//
// usage: cpp_host path   (the path must not exist yet)
#include <cstdio>
#include <string>

#include <phonebk/phonebk.hpp>

// The ASCII part of a UTF-16 text, for printing.
static std::string ascii(const std::u16string &text) {
    std::string out;
    for (char16_t unit : text) out += unit < 0x80 ? static_cast<char>(unit) : '?';
    return out;
}

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    const std::string narrowPath = argv[1];
    const std::u16string path(narrowPath.begin(), narrowPath.end());
    try {
        phonebk::book_options options;
        options.window = true;  // one read of the slot index for every scan
        auto book = phonebk::wide_book::create(path, options);

        auto ann = book.individual(u"Ann Smith", u"555 0100");
        ann.mark = true;
        ann.field(u"EMAIL") = u"ann@example.org";
        book.add(ann);
        auto bob = book.individual(u"Bob Smithers", u"555 0199");
        book.add(bob);
        auto sales = book.group(u"Sales", {ann.slot});
        book.add(sales);
        book.join(sales.slot, bob.slot);

        for (const auto &hit : book.search(u"*smith*")) {
            std::printf("slot %u: %s, groups %zu\n", hit.slot, ascii(hit.name).c_str(),
                        hit.links.size());
        }
        std::printf("Sales has %zu members, mark %d\n", book.get(sales.slot).links.size(),
                    book.get(sales.slot).mark ? 1 : 0);

        // A failure as a status beside the call ...
        PB_STATUS status = PB_OK;
        auto twice = book.individual(u"ANN SMITH", u"555 0100");
        if (!book.add(twice, status)) std::printf("add again: %s\n", phonebk::status_name(status));
        // ... or as an exception.
        book.join(sales.slot, bob.slot);
        return 1;  // not reached: Bob is already a member
    } catch (const phonebk::error &e) {
        std::printf("join again: %s\n", e.what());
        return e.status() == PB_E_ALREADY_MEMBER ? 0 : 1;
    }
}
