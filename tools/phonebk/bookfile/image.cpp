/*
 * Loads a phonebook file whole into memory and refuses one that the layout code could not start
 * on. loadImage settles the family first, then the size, then takes the bytes through readStream,
 * and last compares their count with that family's header. An Image it returns therefore holds at
 * least a full header, which Layout's constructor copies without testing the length itself.
 */
#include "image.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host_file.h"
#include "status.h"

namespace pbcli {

std::vector<uint8_t> readStream(std::istream &in, uintmax_t expected) {
    std::vector<uint8_t> bytes(static_cast<size_t>(expected));
    in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(expected));
    // gcount is what really arrived, so a short read leaves a short vector and not a tail of
    // zeros; loadImage detects the failure by that.
    bytes.resize(static_cast<size_t>(in.gcount()));
    // Whatever lies past the size expected (a file that grew) is read too.
    if (in)
        bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
    return bytes;
}

Image loadImage(const std::string &path) {
    Image image;
    image.path = path;
    const auto family = familyOfFile(path);
    if (!family) {
        throw ToolError(kExitIo, path +
                                     " is not a phonebook: it begins with neither 1A BB "
                                     "(narrow) nor 47 53 (wide)");
    }
    image.family = *family;
    // The size first: nothing larger than a phonebook can be is read in, and
    // a read that fails part way shows as bytes missing.
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(host::fsPath(path), ec);
    if (ec) throw ToolError(kExitIo, path + ": the file cannot be read (" + ec.message() + ")");
    // Layout keeps sizes and offsets in 32 bits, where a longer file would wrap.
    if (size >= 0xFFFFFFFFull)
        throw ToolError(kExitIo, path + ": larger than any phonebook can be");
    std::ifstream in(host::fsPath(path), std::ios::binary);
    image.bytes = readStream(in, size);
    if (in.bad() || image.bytes.size() < size) {
        throw ToolError(kExitIo, path + ": the file cannot be read (" +
                                     std::to_string(image.bytes.size()) + " of its " +
                                     std::to_string(size) + " bytes read)");
    }
    // The limit is tested again because readStream also takes in bytes added after the size was
    // asked.
    if (image.bytes.size() >= 0xFFFFFFFFull)
        throw ToolError(kExitIo, path + ": larger than any phonebook can be");
    const size_t headerSize =
        withLayout(image.family, [](auto l) { return size_t{decltype(l)::kHeaderSize}; });
    if (image.bytes.size() < headerSize) {
        throw ToolError(kExitIo, path + ": " + std::to_string(image.bytes.size()) +
                                     " bytes, shorter than the " + std::to_string(headerSize) +
                                     "-byte header of a " + familyName(image.family) +
                                     " phonebook");
    }
    return image;
}

}  // namespace pbcli
