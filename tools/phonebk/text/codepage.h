// Text between UTF-8 (what the tool reads and writes) and the phonebook's own
// text: the narrow family's 8-bit code page or the wide family's UTF-16LE,
// both through iconv. Nothing is ever replaced silently: a strict conversion
// fails as a whole, and the lossy one used for display writes \xNN or \uNNNN
// for what it cannot convert.
#ifndef PHONEBK_CLI_CODEPAGE_H
#define PHONEBK_CLI_CODEPAGE_H

#include <cstddef>
#include <optional>
#include <string>

namespace pbcli {

class Codec {
public:
    // `bookEncoding` as iconv names it ("CP1252", "UTF-16LE"); `unitBytes` is
    // the size of one text unit in it (1 or 2). Throws a ToolError for an
    // encoding that iconv does not know.
    Codec(const std::string &bookEncoding, size_t unitBytes);
    ~Codec();
    Codec(const Codec &) = delete;
    Codec &operator=(const Codec &) = delete;

    const std::string &name() const { return name_; }

    // Phonebook text to UTF-8; nothing when any unit has no UTF-8 form.
    std::optional<std::string> decode(const void *data, size_t bytes) const;
    // The same, with an escape for each unit that cannot be converted.
    std::string decodeLossy(const void *data, size_t bytes) const;
    // UTF-8 to phonebook text; nothing when any character has no form there
    // (or the input is not UTF-8).
    std::optional<std::string> encode(const std::string &utf8) const;

private:
    std::string name_;
    size_t unitBytes_;
    void *toUtf8_;
    void *fromUtf8_;
};

// Bytes of a file in `encoding` (as iconv names it) as UTF-8; nothing when
// some bytes have no character there. Throws a ToolError (exit 2, refused) for an
// encoding that iconv does not know.
std::optional<std::string> toUtf8(const std::string &bytes, const std::string &encoding);

// The offset of the first byte that does not belong to well-formed UTF-8,
// or nothing when all of it is.
std::optional<size_t> firstNonUtf8(const std::string &text);

// Lower-cases phonebook text unit by unit in the current C locale, as the
// library folds the names it compares: a code-page byte at a time, a UTF-16
// unit at a time (surrogates left as they are).
void lowerInPlace(std::string &text);
void lowerInPlace(std::u16string &text);

}  // namespace pbcli

#endif
