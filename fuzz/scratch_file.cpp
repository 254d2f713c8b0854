/*
 * Keeps one file in a folder of its own: the constructor makes the folder and fixes the path in
 * both widths, and the destructor deletes the folder with its contents.
 */
#include "scratch_file.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace pb::fuzz {

ScratchFile::ScratchFile(const std::string &name) {
    std::string base = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    std::string tmpl = base + "/phonebk-fuzz-XXXXXX";
    // mkdtemp fills in the X's in place, so tmpl is the real folder only afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
    folder_ = tmpl;
    path_ = folder_ + "/" + name;
    for (unsigned char c : path_) widePath_.push_back(static_cast<PB_WCHAR>(c));
}

ScratchFile::~ScratchFile() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(folder_, ec);
}

void ScratchFile::write(const uint8_t *data, size_t size) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    if (!out) throw std::runtime_error("cannot write the scratch file");
}

Bytes ScratchFile::read() const {
    std::ifstream in(path_, std::ios::binary | std::ios::ate);
    // tellg is the size, or -1 when the open failed, so a missing file reads as empty.
    Bytes bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void ScratchFile::remove() const {
    std::error_code ec;
    fs::remove(path_, ec);
}

}  // namespace pb::fuzz
