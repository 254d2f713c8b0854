// Entries and tables as people read them and as JSON for programs.
#ifndef PHONEBK_CLI_OUTPUT_H
#define PHONEBK_CLI_OUTPUT_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "book.h"
#include "context.h"

namespace pbcli {

using Json = nlohmann::ordered_json;

// The fields as an object keyed by the labels of `h`.
Json toJson(const Entry &e, const HeaderInfo &h);
Json toJson(const HeaderInfo &h);

// A label as shown: without the blanks and colon at its end; "field k" when empty.
std::string labelName(const HeaderInfo &h, size_t k);

// One line per entry: slot, type, mark, name, number.
void printTable(const Context &ctx, const std::vector<Entry> &entries);
// Every part of one entry, with the field labels and linked names.
// False when the name of a linked entry could not be read (shown as "?").
bool printEntry(const Context &ctx, Phonebook &book, const Entry &e);

// Pads UTF-8 text to `width` terminal columns (wide characters take two).
std::string pad(const std::string &s, size_t width);

void printJson(const Context &ctx, const Json &j);
// printJson of toJson(e, h), and of {"entries": [toJson of each]}, without
// building a JSON value.
void printJsonEntry(const Context &ctx, const Entry &e, const HeaderInfo &h);
void printJsonEntries(const Context &ctx, const std::vector<Entry> &entries, const HeaderInfo &h);

}  // namespace pbcli

#endif
