// The command-line choices of import and export.
#ifndef PHONEBK_CLI_EXCHANGE_OPTIONS_H
#define PHONEBK_CLI_EXCHANGE_OPTIONS_H

#include <string>
#include <vector>

namespace pbcli {

struct ImportOptions {
    std::string format;              // csv, vcard, ldif, or empty: from the name or the first lines
    std::string encoding;            // 8-bit text of the input, as iconv names it; empty: UTF-8
    std::string delimiter;           // CSV: one character or "tab"; empty: taken from the header row
    std::vector<std::string> maps;   // CSV: COLUMN=FIELD
    bool strict = false;             // refuse a record whose text would be cut or a part dropped
    bool truncate = false;           // with strict: still cut overlong names and fields
    bool verbose = false;            // list the contacts left out
    std::string onDuplicate = "fail";  // fail, skip or update
};

struct ExportOptions {
    std::string format;        // csv, vcard, ldif, or empty: from the name
    std::string vcardVersion;  // 4.0 or 3.0; empty: 4.0
};

}  // namespace pbcli

#endif
