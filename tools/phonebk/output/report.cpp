/*
 * Writes a failure to ctx.err as plain lines or as one JSON object under "error", and returns the
 * exit code so that a caller can report and return in one statement. For a ToolError, plain mode
 * reuses the simpler overload and then adds the hint line; JSON mode builds its own object,
 * because part, rule and hint belong inside it. Hints come from a fixed table looked up by the
 * error's rule.
 */
#include "report.h"

#include "output.h"

namespace pbcli {

namespace {

struct Hint {
    const char *rule;
    const char *text;
};

// Searched from the top for an exact match of the rule, so a rule spelled differently from the one
// an error carries silently yields no hint.
constexpr Hint kHints[] = {
    {"book-damaged",
     "commands that write refuse a damaged book unless --force; `phonebk check` lists the faults, "
     "`phonebk repair` mends the book"},
    {"book-damaged-header", "`phonebk repair` mends the book, `phonebk dump` shows its bytes"},
    {"book-damaged-links", "not even --force writes it; `phonebk repair` mends the book"},
    {"compact-damaged", "compact --force copies what can be read; `phonebk repair` mends the book"},
    {"compact-cannot-copy", "`phonebk repair` mends the book"},
    {"search-withheld", "`phonebk check` names the fault, `phonebk repair` mends the book"},
    {"book-busy", "--wait SECONDS waits longer"},
    {"text-too-long", "--truncate cuts a text that is too long"},
    {"text-code-page",
     "a book made with `phonebk create --wide` holds any text; --codepage names another code page"},
    {"text-encoding",
     "give the encoding with --encoding (for instance --encoding CP1252 or ISO-8859-1)"},
    {"number-missing", "--number gives it one"},
    {"export-exists", "--force replaces it"},
    {"csv-is-vcard", "--format vcard reads it"},
    {"csv-is-ldif", "--format ldif reads it"},
    {"csv-no-name", "--map COLUMN=name names one"},
};

void printHint(const Context &ctx, const std::string &rule) {
    const char *hint = commandLineHint(rule);
    if (*hint != '\0') ctx.err << "phonebk: hint: " << hint << "\n";
}

}  // namespace

// The result is never null and points to a string literal, so callers test its first character and
// may keep the pointer.
const char *commandLineHint(const std::string &rule) {
    for (const Hint &h : kHints) {
        if (rule == h.rule) return h.text;
    }
    return "";
}

int reportError(const Context &ctx, int exitCode, const std::string &message, int status) {
    if (ctx.json) {
        Json j;
        j["exit"] = exitCode;
        // Any negative status stands for "no library call failed": -1 gives null for both status
        // and name, while 0 is still written as 0 with its name.
        j["status"] = status >= 0 ? Json(status) : Json(nullptr);
        j["statusName"] =
            status >= 0 ? Json(statusName(static_cast<PB_STATUS>(status))) : Json(nullptr);
        j["message"] = message;
        // The inner braces form a key and value pair, which the library reads as an object:
        // {"error": {...}}.
        ctx.err << Json{{"error", j}}.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    } else {
        ctx.err << "phonebk: " << message << "\n";
    }
    return exitCode;
}

int reportError(const Context &ctx, const ToolError &error) {
    // Null for a ToolError that is not a LibraryError; status then stays -1.
    const auto *library = dynamic_cast<const LibraryError *>(&error);
    const int status = library != nullptr ? library->status() : -1;
    if (!ctx.json) {
        reportError(ctx, error.exitCode(), error.what(), status);
        printHint(ctx, error.rule());
        return error.exitCode();
    }
    Json j;
    j["exit"] = error.exitCode();
    j["status"] = status >= 0 ? Json(status) : Json(nullptr);
    j["statusName"] =
        status >= 0 ? Json(statusName(static_cast<PB_STATUS>(status))) : Json(nullptr);
    j["message"] = library != nullptr ? library->words() : std::string(error.what());
    j["part"] = error.part() != Part::None ? Json(partName(error.part())) : Json(nullptr);
    j["rule"] = *error.rule() != '\0' ? Json(error.rule()) : Json(nullptr);
    const char *hint = commandLineHint(error.rule());
    // Unlike part and rule, which become null, the hint key is left out altogether when there is
    // none.
    if (*hint != '\0') j["hint"] = hint;
    ctx.err << Json{{"error", j}}.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    return error.exitCode();
}

}  // namespace pbcli
