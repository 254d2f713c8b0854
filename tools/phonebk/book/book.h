// A phonebook opened through the library's exports, whichever its family.
//
// The subcommands are written once against this interface; the narrow and
// the wide family are the two instantiations of one template over the
// library's layout traits (book.cpp). Text crosses this interface as UTF-8:
// the narrow family's through the --codepage, the wide family's as UTF-16.
#ifndef PHONEBK_CLI_BOOK_H
#define PHONEBK_CLI_BOOK_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context.h"
#include "family.h"
#include "phonebk/phonebk.h"

namespace pbcli {

// An entry, its text in UTF-8.
struct Entry {
    uint16_t slot = 0;
    uint8_t type = PBE_INDIVIDUAL;
    uint8_t mark = 1;
    std::string name;
    std::string number;
    std::vector<std::string> fields;  // fieldCount texts for an individual
    std::vector<uint16_t> links;      // a group's members, or an individual's groups
    uint16_t recordLength = 0;
    // Parts of the stored text that have no UTF-8 form ("name", "field 2");
    // their text above holds escapes.
    std::vector<std::string> unconvertible;

    bool isGroup() const { return type == PBE_GROUP; }
};

struct HeaderInfo {
    Family family = Family::Narrow;
    uint8_t versionMajor = 0;
    uint8_t versionMinor = 0;
    uint16_t entryCount = 0;
    uint16_t packedWord = 0;
    uint16_t fieldCount = 0;
    uint16_t capacity = 0;
    std::vector<std::string> labels;  // the ten labels, as text
};

class Phonebook {
public:
    virtual ~Phonebook() = default;

    virtual const std::string &path() const = 0;
    virtual HeaderInfo header() const = 0;

    // The entry of a slot; nothing for a free slot (status 13). Other
    // failures throw a LibraryError.
    virtual std::optional<Entry> get(uint16_t slot) = 0;
    // The entry with this name and number, compared without regard to case.
    virtual std::optional<Entry> getByName(const std::string &name, const std::string &number) = 0;
    // Every entry in slot order; slots that cannot be read are reported in
    // `unreadable` with their status.
    virtual std::vector<Entry> all(std::vector<std::pair<uint16_t, PB_STATUS>> *unreadable) = 0;

    // These throw a LibraryError on failure, or a TextError when the text
    // cannot be held (not in the code page, longer than its field).
    virtual uint16_t add(const Entry &entry) = 0;  // the slot taken
    virtual void modify(uint16_t slot, const Entry &entry) = 0;
    virtual void remove(uint16_t slot) = 0;
    virtual void addToGroup(uint16_t group, uint16_t member) = 0;
    virtual void removeFromGroup(uint16_t group, uint16_t member) = 0;

    virtual std::vector<Entry> find(const std::string &pattern) = 0;
    virtual std::vector<Entry> findWords(const std::vector<std::string> &patterns) = 0;

    // Text as this phonebook stores it, for length checks: its units.
    virtual std::optional<size_t> unitsOf(const std::string &utf8) const = 0;

    // A slot whose record must never reach the library (a linkCount that no
    // book can hold): get and all() report it unreadable (PB_E_READ) without
    // calling the library, and the searches, which walk every slot, refuse
    // with the damaged exit code while one is withheld.
    virtual void withhold(uint16_t slot) = 0;
    // The first writing call that failed with an I/O status (a write, a
    // read or a positioning that failed), as its message; empty when none
    // did. The file no longer matches what the handle knows from then on,
    // so every later writing call is refused without reaching the file.
    virtual const std::string &failedWrite() const = 0;
};

// Opens by signature. Throws a ToolError with exit 2 for a missing file, an
// unreadable one or one without a phonebook signature.
std::unique_ptr<Phonebook> openBook(const Context &ctx, const std::string &path, bool readOnly);
// Creates a new file; `large` gives 2500 slots whatever the path.
std::unique_ptr<Phonebook> createBook(const Context &ctx, const std::string &path, Family family,
                                      bool large);

}  // namespace pbcli

#endif
