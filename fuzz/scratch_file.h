// A file in a private temporary folder that a fuzz target rewrites for every
// input: the library opens it by path, as a host would, and nothing is added
// to the library for fuzzing.
#ifndef PHONEBK_FUZZ_SCRATCH_FILE_H
#define PHONEBK_FUZZ_SCRATCH_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "phonebk/phonebk.h"

namespace pb::fuzz {

using Bytes = std::vector<uint8_t>;

class ScratchFile {
public:
    // A fresh folder (under /dev/shm when it exists, for speed), removed at
    // exit; `name` is the file's name in it.
    explicit ScratchFile(const std::string &name);
    ~ScratchFile();
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    const std::string &path() const { return path_; }
    const std::basic_string<PB_WCHAR> &widePath() const { return widePath_; }

    // Replaces the file's contents.
    void write(const uint8_t *data, size_t size) const;
    void write(const Bytes &bytes) const { write(bytes.data(), bytes.size()); }
    Bytes read() const;
    void remove() const;

private:
    std::string folder_;
    std::string path_;
    std::basic_string<PB_WCHAR> widePath_;
};

}  // namespace pb::fuzz

#endif
