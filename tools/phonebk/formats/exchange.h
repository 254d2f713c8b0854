// What CSV, vCard and LDIF have in common: contacts read from a file with
// the line each part came from, the import that adds them through the
// library, and the entries an export writes. The formats take text and give
// contacts (or text); they do no I/O.
#ifndef PHONEBK_CLI_EXCHANGE_H
#define PHONEBK_CLI_EXCHANGE_H

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "book.h"
#include "dial_rule.h"
#include "context.h"
#include "exchange_options.h"
#include "output.h"

namespace pbcli {

// A line that could not be read, or a record that was refused; also a part
// that was cut or dropped (`reason` says which).
struct Refusal {
    size_t line = 0;
    std::string name;
    std::string reason;     // in words that every front end can show: no option names
    const char *rule = "";  // a stable name of what was broken, "" when none applies
};

struct Contact {
    size_t line = 0;  // where the row or card begins
    bool group = false;
    std::string name, number;   // number: chosen at import from `phones` (dial_rule.h)
    std::vector<Phone> phones;  // every number the record gives, in file order
    std::optional<int> mark;
    std::map<size_t, std::string> fields;  // by field number
    std::vector<std::string> groups;       // CSV: the names of an individual's groups
    std::string uid;                       // vCard: UID, which MEMBER names; LDIF: the dn
    std::vector<std::pair<std::string, size_t>>
        members;                          // vCard: member UIDs, LDIF: member dns; their lines
    std::vector<Refusal> dropped;         // parts that could not be decoded, left out
    std::map<std::string, size_t> lines;  // line of a part ("name", "field 2") when not `line`

    size_t lineOf(const std::string &part) const {
        const auto it = lines.find(part);
        return it == lines.end() ? line : it->second;
    }
};

struct ReadResult {
    std::vector<Contact> contacts;
    std::vector<Refusal> refused;
    std::vector<std::string> notes;  // said once on standard error (columns passed over)
};

// The input as UTF-8: a byte order mark (UTF-8, UTF-16LE, UTF-16BE) is
// followed and taken off, else `encoding` converts 8-bit text; `declared`
// tells whether either said what the text is.
struct InputText {
    std::string text;
    bool declared = false;
};
// UTF-16 without a mark is known by its zero bytes.
InputText inputText(const std::string &bytes, const std::string &encoding);

// Line ends CRLF, CR CR LF, CR alone and mixed, all made LF.
std::string unixLineEnds(const std::string &text);

// What the text's first lines show it to be: a vCard (BEGIN:VCARD), LDIF
// (a dn: line), or nothing.
std::optional<Format> formatShown(const std::string &text);

// `text` is UTF-8 (inputText); a CSV is refused as a whole when it is not.
// Throws a ToolError (exit 2, refused) for a --map or --delimiter that cannot apply.
ReadResult readCsv(const std::string &text, const HeaderInfo &h, const ImportOptions &opts = {});
// A vCard's properties may name their CHARSET when the input declared none.
ReadResult readVcard(const std::string &text, const HeaderInfo &h, bool declared = true);
// LDIF (RFC 2849) as address books export it: people and groupOfNames.
ReadResult readLdif(const std::string &text, const HeaderInfo &h);

// The field whose label is `label` (without regard to case), if the
// phonebook has one.
std::optional<size_t> fieldLabelled(const HeaderInfo &h, const std::string &label);

// The whole export text; refusals (text without a UTF-8 form) name the slot
// and the output line where the entry would have stood.
std::string writeCsv(const std::vector<Entry> &entries, const HeaderInfo &h,
                     std::vector<Refusal> &refused, std::vector<std::string> &notes);
// `notes` says what 3.0 cannot hold (a group without members).
std::string writeVcard(const std::vector<Entry> &entries, const HeaderInfo &h,
                       std::vector<Refusal> &refused, std::vector<std::string> &notes,
                       VcardVersion version = VcardVersion::V4);

// LDIF: one record per entry, groups as groupOfNames with member dns.
std::string writeLdif(const std::vector<Entry> &entries, const HeaderInfo &h,
                      std::vector<Refusal> &refused, std::vector<std::string> &notes);

// A stable identifier of an entry, from its type, name and number.
std::string entryUid(const Entry &e);

// vCard property of field k: ORG, NOTE, EMAIL or an X- name, from its label.
std::string vcardProperty(const HeaderInfo &h, size_t k);

}  // namespace pbcli

#endif
