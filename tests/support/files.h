// Files for tests: a private temporary folder, and whole files as bytes.
#ifndef PHONEBK_TESTS_SUPPORT_FILES_H
#define PHONEBK_TESTS_SUPPORT_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "phonebk/phonebk.h"

namespace pb::test {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

Bytes readFile(const std::string &path);
void writeFile(const std::string &path, const Bytes &bytes);
bool fileExists(const std::string &path);
uint64_t fileSize(const std::string &path);

// Grows or cuts a file to `size` bytes; the new part is a hole.
void resizeFile(const std::string &path, uint64_t size);

// Little-endian reads from a file image.
uint16_t u16At(const Bytes &bytes, size_t offset);
uint32_t u32At(const Bytes &bytes, size_t offset);

// Closes a handle's file, as a host does (the library has no close call).
void closeBook(PHONEBOOK *pb);
void closeBook(WPHONEBOOK *pb);

// Releases a handle that the library allocated, as a host does with free(),
// through the heap seam so the tests' count of live blocks follows.
void freeHandle(void *pb);

// How many files and other kernel objects the process holds open: its
// descriptors on POSIX, its handles on Windows; -1 where that is unknown.
// Equal before and after a call when the call left nothing open.
long openObjectCount();

}  // namespace pb::test

#endif
