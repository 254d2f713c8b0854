// What a CSV column holds, from its title: the one table of the titles that
// address-book exports use (docs/cli.md lists the same table), and --map.
#ifndef PHONEBK_CLI_CSV_COLUMNS_H
#define PHONEBK_CLI_CSV_COLUMNS_H

#include <string>

#include "book.h"
#include "dial_rule.h"

namespace pbcli {

enum class ColumnKind {
    Skip,
    Name,
    Given,
    Middle,
    Family,
    Fax,
    Phone,
    Label,
    Value,
    Field,
    Mark,
    Groups
};

struct Column {
    ColumnKind kind = ColumnKind::Skip;
    size_t field = 0;  // ColumnKind::Field, and a ColumnKind::Value of e-mail or organization
    Place place = Place::Other;  // ColumnKind::Fax and ColumnKind::Phone
    bool pref = false;           // the tool's own "number" column
    bool company = false;        // names a company card that has no name
    std::string stem;            // "Phone 2 - Label" and "Phone 2 - Value": "phone 2"
    std::string why;             // ColumnKind::Skip: why, when there is more to say than "unknown"
    bool skipAsked = false;      // ColumnKind::Skip by --map COLUMN=skip: not noted as passed over
};

// A column by its title: the tool's own names, the field labels, and the
// titles of common address-book exports.
Column titled(const HeaderInfo &h, const std::string &title);

// --map COLUMN=FIELD: FIELD a part of an entry, a label or a field number,
// or "skip". Throws a ToolError naming what FIELD may be.
Column mapped(const HeaderInfo &h, const std::string &target);

}  // namespace pbcli

#endif
