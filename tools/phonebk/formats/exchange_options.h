// The command-line choices of import and export.
#ifndef PHONEBK_CLI_EXCHANGE_OPTIONS_H
#define PHONEBK_CLI_EXCHANGE_OPTIONS_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pbcli {

// The files import reads and export writes.
enum class Format { Csv, Vcard, Ldif };
// The vCard an export writes: 4.0, or 3.0 for older phones.
enum class VcardVersion { V3, V4 };
// What import does with a record whose name and number an entry has.
enum class OnDuplicate {
    Fail,    // refuse the record
    Skip,    // keep the entry as it is
    Update,  // give the entry the record's parts
};

// Each choice by the name it has on the command line and in JSON, in the
// order the help lists them.
template <class E>
using Names = std::vector<std::pair<std::string, E>>;
const Names<Format> &formatNames();
const Names<VcardVersion> &vcardVersionNames();
const Names<OnDuplicate> &onDuplicateNames();

template <class E>
const std::string &nameOf(const Names<E> &names, E value) {
    for (const auto &[name, v] : names) {
        if (v == value) return name;
    }
    return names.front().first;  // not reached: every value is named
}

struct ImportOptions {
    std::optional<Format> format;   // empty: from the name or the first lines
    std::string encoding;           // 8-bit text of the input, as iconv names it; empty: UTF-8
    std::string delimiter;          // CSV: one character or "tab"; empty: taken from the header row
    std::vector<std::string> maps;  // CSV: COLUMN=FIELD
    bool strict = false;            // refuse a record whose text would be cut or a part dropped
    bool truncate = false;          // with strict: still cut overlong names and fields
    bool verbose = false;           // list the contacts left out
    OnDuplicate onDuplicate = OnDuplicate::Fail;
};

struct ExportOptions {
    std::optional<Format> format;              // empty: from the name
    std::optional<VcardVersion> vcardVersion;  // given: a vCard of that version; empty: 4.0
};

}  // namespace pbcli

#endif
