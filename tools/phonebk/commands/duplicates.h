// One dialled number kept by several entries: find --duplicates, and the
// warning import gives when a contact's number is another name's already.
// Numbers are compared as find --number compares them (lookup.h).
#ifndef PHONEBK_CLI_DUPLICATES_H
#define PHONEBK_CLI_DUPLICATES_H

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "book.h"
#include "context.h"

namespace pbcli {

// The individuals by dialled number, in slot order.
class NumberOwners {
public:
    explicit NumberOwners(const std::vector<Entry> &entries = {});
    void add(const Entry &individual);
    // An entry of another name (without regard to case) that has `number`.
    std::optional<Entry> otherName(const std::string &number, const std::string &name) const;
    // The dialled numbers that two entries or more share, with their entries.
    std::vector<std::pair<std::string, std::vector<Entry>>> shared() const;

private:
    std::map<std::string, std::vector<Entry>> byNumber_;
};

// find --duplicates: exit 0 with the groups, or 1 when no number repeats.
int cmdFindDuplicates(const Context &ctx, const std::string &path);

}  // namespace pbcli

#endif
