// compact: the same header, the same slots and the same entries, without
// dead bytes. The new file is written beside the original under a temporary
// name, flushed to disk and checked, and only then renamed over the
// original; the original is never changed in place.
#include <algorithm>
#include <filesystem>
#include <fstream>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "book.h"
#include "check.h"
#include "commands.h"
#include "image.h"
#include "output.h"
#include "progress.h"
#include "status.h"

namespace pbcli {

namespace {

namespace fs = std::filesystem;

struct Compacted {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> dropped;  // slots whose record could not be read (--force)
};

template <class L>
Compacted compactImage(const Context &ctx, const Image &image) {
    const Layout<L> layout(image.bytes);
    Compacted c;
    c.bytes.assign(image.bytes.begin(), image.bytes.begin() + L::kHeaderSize);
    c.bytes.resize(layout.indexEnd(), 0);
    Progress progress(ctx, "compact", layout.capacity());
    for (uint16_t s = 0; s < layout.capacity(); ++s) {
        progress.step(s + 1u);
        const uint32_t v = layout.slotValue(s);
        if (v == 0) continue;
        const RecordView r = layout.record(s, v);
        if (v < layout.indexEnd() || !r.headInFile || !r.lengthInFile) {
            c.dropped.push_back(s);
            continue;
        }
        const uint32_t at = static_cast<uint32_t>(c.bytes.size());
        c.bytes.insert(c.bytes.end(), image.bytes.begin() + v, image.bytes.begin() + v + r.recordLength);
        pb::storeU32(&c.bytes[pb::slotOffset<L>(s)], at);
    }
    return c;
}

// Writes the whole file and flushes it to the disk before closing it.
void writeDurably(const std::string &path, const std::vector<uint8_t> &bytes) {
#if defined(_WIN32)
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) throw ToolError(kExitFailed, "cannot write " + path);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw ToolError(kExitFailed, "cannot create " + path);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw ToolError(kExitFailed, "cannot write " + path);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        ::close(fd);
        throw ToolError(kExitFailed, "cannot flush " + path + " to disk");
    }
    ::close(fd);
#endif
}

void syncFolder(const fs::path &folder) {
#if !defined(_WIN32)
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    (void)folder;
#endif
}

bool sameEntry(const Entry &a, const Entry &b) {
    return a.slot == b.slot && a.type == b.type && a.mark == b.mark && a.name == b.name && a.number == b.number &&
           a.fields == b.fields && a.links == b.links && a.recordLength == b.recordLength;
}

// Every slot reads the same through the library in both files.
void compareEntries(const Context &ctx, Phonebook &original, const std::string &copy,
                    const std::vector<uint16_t> &dropped) {
    Phonebook *a = &original;
    auto b = openBook(ctx, copy, true);
    const uint16_t capacity = a->header().capacity;
    for (uint16_t s = 0; s < capacity; ++s) {
        if (std::find(dropped.begin(), dropped.end(), s) != dropped.end()) continue;
        std::optional<Entry> x, y;
        try {
            x = a->get(s);
        } catch (const LibraryError &) {
            continue;  // unreadable in the original (--force): nothing to compare
        }
        y = b->get(s);
        if (x.has_value() != y.has_value() || (x && !sameEntry(*x, *y))) {
            throw ToolError(kExitFailed, "the compacted copy differs from " + original.path() + " in slot " +
                                             std::to_string(s) + "; the original is left as it was");
        }
    }
}

}  // namespace

int cmdCompact(const Context &ctx, const std::string &path, bool force) {
    // A read-write handle on the original for the whole run: an open through
    // the library that denies writers makes this one fail, and a narrow one
    // keeps writers away until the rename.
    auto guard = openBook(ctx, path, false);
    const Image image = loadImage(path);
    const auto violations = checkImage(ctx, image);
    if (!violations.empty() && !force) {
        throw ToolError(kExitFailed, path + " is damaged (" + std::to_string(violations.size()) +
                                         " violations; `phonebk check` lists them); compact refuses it "
                                         "without --force");
    }
    const Compacted c = withLayout(image.family, [&](auto l) { return compactImage<decltype(l)>(ctx, image); });
    for (uint16_t s : c.dropped) {
        ctx.err << "phonebk: slot " << s << ": its record cannot be read; the slot is left free in the copy\n";
    }

    const fs::path target(path);
    const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".compact-tmp");
    std::error_code ec;
    fs::remove(temp, ec);  // a leftover of an interrupted run
    try {
        writeDurably(temp.string(), c.bytes);
        fs::permissions(temp, fs::status(target).permissions(), ec);
        if (violations.empty()) {
            Image copy{temp.string(), c.bytes, image.family};
            const auto after = checkImage(ctx, copy);
            if (!after.empty()) {
                throw ToolError(kExitFailed, "the compacted copy does not check sound (" + describe(after.front()) +
                                                 "); the original is left as it was");
            }
        }
        compareEntries(ctx, *guard, temp.string(), c.dropped);
        fs::rename(temp, target);
    } catch (...) {
        fs::remove(temp, ec);
        throw;
    }
    syncFolder(target.parent_path());
    guard.reset();

    const uint64_t before = image.bytes.size(), after = c.bytes.size();
    const int64_t reclaimed = static_cast<int64_t>(before) - static_cast<int64_t>(after);
    if (ctx.json) {
        printJson(ctx, Json{{"path", path}, {"before", before}, {"after", after}, {"reclaimed", reclaimed},
                            {"dropped", c.dropped}});
    } else {
        ctx.out << "compacted " << path << ": " << before << " -> " << after << " bytes, " << reclaimed
                << " bytes reclaimed\n";
    }
    return c.dropped.empty() ? kExitOk : kExitFailed;
}

}  // namespace pbcli
