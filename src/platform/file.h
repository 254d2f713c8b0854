// The file operations that the library needs, one function per role.
//
// Every file access of the library goes through these functions and nothing
// else. The shipped library forwards them to the operating system (file_os.h);
// the tests link a variant that counts the calls and fails a chosen one, so
// every failure path can be reached without a hook in the shipped code.
#ifndef PHONEBK_PLATFORM_FILE_H
#define PHONEBK_PLATFORM_FILE_H

#include <cstdint>

#include "phonebk/phonebk.h"

namespace pb::platform {

// The two families open their files through different platform interfaces
// and have different offset limits.
enum class Family : uint8_t { Narrow, Wide };

// An open file of either family: the narrow file number or the wide handle,
// widened. kNoFile (-1) is "none" for both families on every platform.
using FileRef = intptr_t;
inline constexpr FileRef kNoFile = -1;

// Positions are 32-bit. A narrow file must stay below 2 GiB (its positioning
// result is signed); a wide one below 4 GiB - 1 (all 32 bits set is the
// failure value). A position at or past the limit fails as a positioning
// failure, and a write that would carry the file past it fails as a write.
inline constexpr uint64_t kNarrowLimit = 0x80000000ull;
inline constexpr uint64_t kWideLimit = 0xFFFFFFFFull;

constexpr uint64_t offsetLimit(Family family) {
    return family == Family::Narrow ? kNarrowLimit : kWideLimit;
}

// Test that a path exists.
bool pathExists(const char *path);
bool pathExists(const PB_WCHAR *path);

// Create a new empty file for reading and writing, never replacing one that
// exists; other openers may read but not write. kNoFile on failure.
FileRef createFile(const char *path);
FileRef createFile(const PB_WCHAR *path);

// Open an existing file with the access and sharing of its family (the
// sharing table):
//   narrow read-only:  read,       others may read and write
//   narrow read-write: read/write, others may read, not write
//   wide read-only:    read,       others may read, not write
//   wide read-write:   read/write, others may read and write
// kNoFile on failure, also when the sharing of another open forbids it.
FileRef openFile(const char *path, bool readOnly);
FileRef openFile(const PB_WCHAR *path, bool readOnly);

// Remove a file that this library created itself.
void removeFile(const char *path);
void removeFile(const PB_WCHAR *path);

// Position at an absolute offset.
bool seekTo(Family family, FileRef file, uint32_t offset);

// Position at the end and learn that offset.
bool seekToEnd(Family family, FileRef file, uint32_t *offset);

// Read or write n bytes at the current position; the count moved, or -1.
int64_t readBytes(Family family, FileRef file, void *data, uint32_t n);
int64_t writeBytes(Family family, FileRef file, const void *data, uint32_t n);

// Close; the result is not examined.
void closeFile(Family family, FileRef file);

}  // namespace pb::platform

#endif
