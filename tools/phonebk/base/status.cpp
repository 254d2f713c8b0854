/*
 * Turns the library's status codes into what the tool shows and returns: a name, a sentence, an
 * exit code and the part of an entry concerned. One table supplies names and meanings, while two
 * switches choose the exit code and the part. LibraryError draws on all of them in its
 * constructor, so throwing it with a status is enough to carry the whole report.
 */
#include "status.h"

#include <utility>

namespace pbcli {

const char *partName(Part part) {
    switch (part) {
        case Part::None: return "";
        case Part::Name: return "name";
        case Part::Number: return "number";
        case Part::Mark: return "mark";
        case Part::Fields: return "fields";
        case Part::Members: return "members";
    }
    // Reached for a value outside the enumerators; with no default above, a compiler can warn when
    // a new Part lacks a case.
    return "";
}

namespace {

struct StatusText {
    PB_STATUS code;
    const char *name;
    const char *meaning;
};

// A code missing here still works, but is shown as "unknown" and without a meaning.
constexpr StatusText kStatuses[] = {
    {PB_OK, "PB_OK", "success"},
    {PB_E_SEEK, "PB_E_SEEK", "positioning in the file failed"},
    {PB_E_NOMEM, "PB_E_NOMEM", "out of memory, or the entry could not be read"},
    {PB_E_OPEN, "PB_E_OPEN", "opening or creating the file failed"},
    {PB_E_WRITE, "PB_E_WRITE", "a write failed or wrote fewer bytes than asked"},
    {PB_E_READ, "PB_E_READ", "a read failed or read fewer bytes than asked"},
    {PB_E_EXISTS, "PB_E_EXISTS", "a file already exists at the path"},
    {PB_E_NOFILE, "PB_E_NOFILE", "no file exists at the path"},
    {PB_E_NOENTRY, "PB_E_NOENTRY", "there is no entry at the slot"},
    {PB_E_NOTFOUND, "PB_E_NOTFOUND", "nothing found"},
    {PB_S_LASTMATCH, "PB_S_LASTMATCH", "the entry returned is the last match"},
    {PB_E_FULL, "PB_E_FULL", "the phonebook is full"},
    {PB_E_INVALID, "PB_E_INVALID", "the entry was refused by the validation rules"},
    {PB_E_DUPLICATE, "PB_E_DUPLICATE", "another entry already has the same name and number"},
    {PB_E_SEEKEND, "PB_E_SEEKEND", "positioning at the end of the file failed"},
    {PB_E_TOOLONG, "PB_E_TOOLONG", "the member's and the group's records would become too long"},
    {PB_E_FIRST_TYPE, "PB_E_FIRST_TYPE",
     "add to group: the member is not an individual; remove from group: the group is not a group"},
    {PB_E_SECOND_TYPE, "PB_E_SECOND_TYPE",
     "add to group: the group is not a group; remove from group: the member is not an individual"},
    {PB_E_ALREADY_MEMBER, "PB_E_ALREADY_MEMBER", "the member is already in the group"},
    {PB_E_GROUP_LACKS_MEMBER, "PB_E_GROUP_LACKS_MEMBER", "the group does not list the member"},
    {PB_E_MEMBER_LACKS_GROUP, "PB_E_MEMBER_LACKS_GROUP", "the member does not list the group"},
    {PB_E_ARGUMENT, "PB_E_ARGUMENT", "an argument was refused"},
    {PB_E_MISSING_BUFFER, "PB_E_MISSING_BUFFER", "an entry lacked a buffer"},
};

const StatusText *find(PB_STATUS status) {
    for (const StatusText &s : kStatuses) {
        if (s.code == status) return &s;
    }
    return nullptr;
}

}  // namespace

// The help footer in app.cpp prints this text, so it has to be kept in step with the codes that
// are returned.
const char *const kExitCodes =
    "  0  success; check: the book is sound\n"
    "  1  nothing found: find matched nothing; show, edit or rm of a free slot or of a name that\n"
    "     no entry has\n"
    "  2  refused: the command line or its input broke a rule (named on stderr; a name that "
    "several\n"
    "     entries have, a wrong --map), the book may not be written, or export's OUT exists;\n"
    "     nothing was changed (import, export: the records refused are listed, the others were "
    "done)\n"
    "  3  damaged: check found faults; a reading command met them and says what it could not "
    "read;\n"
    "     a writing command refuses a damaged book unless --force\n"
    "  4  unreadable or I/O failure: the book is missing, not a regular file, not a phonebook or\n"
    "     shorter than its header, or a read, write or sync failed, also of standard output (a "
    "reader\n"
    "     exits 4 whatever it printed; a writer puts the book back first)\n"
    "  5  busy: another command held the book for longer than --wait\n";

// Meant for failures: PB_OK and PB_S_LASTMATCH also fall to the default and would give
// kExitRefused.
int exitOf(PB_STATUS status) {
    switch (status) {
        case PB_E_NOENTRY:
        case PB_E_NOTFOUND: return kExitNotFound;
        case PB_E_SEEK:
        // Counted as I/O because this status can also mean that an entry could not be read.
        case PB_E_NOMEM:
        case PB_E_OPEN:
        case PB_E_WRITE:
        case PB_E_READ:
        case PB_E_SEEKEND: return kExitIo;
        default: return kExitRefused;
    }
}

const char *statusName(PB_STATUS status) {
    const StatusText *s = find(status);
    return s != nullptr ? s->name : "unknown";
}

std::string describeStatus(PB_STATUS status) {
    const StatusText *s = find(status);
    // A listed code gives its number, name and meaning; an unlisted one gives only its number and
    // "(unknown)".
    std::string text = "status " + std::to_string(status) + " (" + statusName(status) + ")";
    if (s != nullptr) text += ": " + std::string(s->meaning);
    return text;
}

namespace {

// The part of an entry a refusal of the library is about, and its rule.
std::pair<Part, const char *> partOf(PB_STATUS status) {
    // A duplicate is laid to the name, though the number matches as well. The two type statuses
    // swap roles between adding to and removing from a group, so both get the same answer. Other
    // statuses give no part and an empty rule.
    switch (status) {
        case PB_E_DUPLICATE: return {Part::Name, "duplicate"};
        case PB_E_FULL: return {Part::None, "book-full"};
        case PB_E_TOOLONG: return {Part::Members, "links-too-long"};
        case PB_E_ALREADY_MEMBER: return {Part::Members, "member-already"};
        case PB_E_FIRST_TYPE:
        case PB_E_SECOND_TYPE: return {Part::Members, "member-type"};
        default: return {Part::None, ""};
    }
}

}  // namespace

LibraryError::LibraryError(const std::string &what, PB_STATUS status)
    : ToolError(exitOf(status), what + ": " + describeStatus(status), partOf(status).first,
                partOf(status).second),
      status_(status) {
    // words_ is the same message without number and name: for PB_E_FULL it ends in ": the
    // phonebook is full". An unlisted status has no meaning to show, so its description with the
    // number is used.
    const StatusText *s = find(status);
    words_ = what + ": " + (s != nullptr ? s->meaning : describeStatus(status));
}

}  // namespace pbcli
