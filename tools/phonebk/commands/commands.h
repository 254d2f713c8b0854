// The subcommands. Each returns the exit code; failures that end one early
// are thrown as a ToolError and reported by the caller (app.cpp).
#ifndef PHONEBK_CLI_COMMANDS_H
#define PHONEBK_CLI_COMMANDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context.h"
#include "exchange_options.h"
#include "lookup.h"

namespace pbcli {

// Changes to an entry given on the command line (add, edit).
struct EntryOptions {
    std::optional<std::string> name;
    std::optional<std::string> number;
    std::optional<int> mark;
    std::vector<std::string> fields;  // KEY=TEXT; KEY a field number or label
    std::vector<uint16_t> members;    // add --group
    bool group = false;
};

int cmdCreate(const Context &ctx, const std::string &path, bool wide, bool large);
int cmdInfo(const Context &ctx, const std::string &path);
int cmdList(const Context &ctx, const std::string &path);
int cmdShow(const Context &ctx, const std::string &path, const EntryRef &ref);
int cmdFind(const Context &ctx, const std::string &path, const std::vector<std::string> &patterns,
            bool words, const std::optional<std::string> &number = std::nullopt);
int cmdAdd(const Context &ctx, const std::string &path, const EntryOptions &opts);
int cmdEdit(const Context &ctx, const std::string &path, const EntryRef &ref,
            const EntryOptions &opts);
int cmdRemove(const Context &ctx, const std::string &path, const EntryRef &ref);
int cmdGroup(const Context &ctx, const std::string &path, bool join, uint16_t group,
             uint16_t member);
int cmdCheck(const Context &ctx, const std::string &path);
int cmdDump(const Context &ctx, const std::string &path);
int cmdCompact(const Context &ctx, const std::string &path, bool force);
int cmdRepair(const Context &ctx, const std::string &path, const std::string &output);
int cmdExport(const Context &ctx, const std::string &path, const std::string &out,
              const ExportOptions &opts);
int cmdImport(const Context &ctx, const std::string &path, const std::string &in,
              const ImportOptions &opts);
int cmdDemo(const Context &ctx, const std::string &folder);

}  // namespace pbcli

#endif
