// The shipped library's file roles: straight to the operating system.
#include "platform/file.h"
#include "platform/file_os.h"
// The platform side's own header: its folder is on this file's include path
// (src/CMakeLists.txt).
#include "file_os_quick.h"

namespace pb::platform {

// Passes the file roles on to the operating system's side and hands its results back unchanged.
// Seeking to an offset and reading first try a quick path and fall back to the full one when it
// declines; the other roles, writes included, have one path. No state is kept here.
bool pathExists(const char *path) { return os::pathExists(path); }
bool pathExists(const PB_WCHAR *path) { return os::pathExists(path); }
FileRef createFile(const char *path) { return os::createFile(path); }
FileRef createFile(const PB_WCHAR *path) { return os::createFile(path); }
FileRef openFile(const char *path, bool readOnly) { return os::openFile(path, readOnly); }
FileRef openFile(const PB_WCHAR *path, bool readOnly) { return os::openFile(path, readOnly); }
void removeFile(const char *path) { os::removeFile(path); }
void removeFile(const PB_WCHAR *path) { os::removeFile(path); }
bool seekTo(Family family, FileRef file, uint32_t offset) {
    // False from the quick seek is not yet a failure: the full seek then decides the result.
    return os::quickSeekTo(family, file, offset) || os::seekTo(family, file, offset);
}
bool seekToEnd(Family family, FileRef file, uint32_t *offset) {
    return os::seekToEnd(family, file, offset);
}
int64_t readBytes(Family family, FileRef file, void *data, uint32_t n) {
    int64_t moved;
    // moved starts without a value, so it is used only after true. A quick read that declines must
    // leave the position alone, or the full read would skip bytes.
    if (os::quickReadBytes(file, data, n, &moved)) return moved;
    return os::readBytes(family, file, data, n);
}
int64_t writeBytes(Family family, FileRef file, const void *data, uint32_t n) {
    return os::writeBytes(family, file, data, n);
}
void closeFile(Family family, FileRef file) { os::closeFile(family, file); }

}  // namespace pb::platform
