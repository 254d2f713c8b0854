// The independent check of a phonebook file: invariants of the layout read
// straight from the bytes, each violation with the slot and file offset where
// it shows.
#ifndef PHONEBK_CLI_CHECK_H
#define PHONEBK_CLI_CHECK_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <functional>
#include <mutex>

#include "image.h"

namespace pbcli {

// What a violation is about. Each has a stable name that `check --json`
// prints; with one of the header's kinds no entry of the book can be read.
enum class ViolationKind {
    Version,
    FieldCount,
    Label,
    IndexTruncated,
    EntryCount,
    OffsetInsideIndex,
    OffsetPastEnd,
    IndexMismatch,
    Mark,
    EntryType,
    RecordLength,
    BodyLength,
    LinkCount,
    GroupNumber,
    FieldTooLong,
    LinkRange,
    LinkFree,
    LinkType,
    LinkDuplicate,
    LinkOneSided,
    Overlap,
    Duplicate,
};

// The stable name: "link-one-sided".
const char *kindName(ViolationKind kind);
// Version, field count, labels and a cut slot index: the header's kinds.
bool inHeader(ViolationKind kind);

struct Violation {
    std::optional<uint16_t> slot;  // none for the header
    uint32_t offset = 0;
    ViolationKind kind = ViolationKind::Version;
    std::string message;
};

// Told the steps done of the whole as the check goes, for a progress bar.
using CheckProgress = std::function<void(uint64_t done, uint64_t total)>;

std::vector<Violation> checkImage(const Image &image, const CheckProgress &progress = {});

// The last check's result kept with the bytes it was made on, for a process
// that checks the same book over and over (serve, each request a command of
// its own): the same bytes are not checked twice in a row.
class CheckMemo {
public:
    std::vector<Violation> check(const Image &image, const CheckProgress &progress);

private:
    std::mutex mutex_;
    std::optional<Image> last_;
    std::vector<Violation> faults_;
};

std::string describe(const Violation &v);

// The first violation found at `slot`, or null.
const Violation *faultOf(const std::vector<Violation> &faults, uint16_t slot);

}  // namespace pbcli

#endif
