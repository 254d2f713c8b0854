// The operating system's side of the file roles of file.h, with the same
// meaning. file_direct.cpp forwards the roles here in the shipped library; the
// tests' fault-injecting variant forwards here too, after counting.
#ifndef PHONEBK_PLATFORM_FILE_OS_H
#define PHONEBK_PLATFORM_FILE_OS_H

#include "platform/file.h"

namespace pb::platform::os {

bool pathExists(const char *path);
bool pathExists(const PB_WCHAR *path);
FileRef createFile(const char *path);
FileRef createFile(const PB_WCHAR *path);
FileRef openFile(const char *path, bool readOnly);
FileRef openFile(const PB_WCHAR *path, bool readOnly);
void removeFile(const char *path);
void removeFile(const PB_WCHAR *path);
bool seekTo(Family family, FileRef file, uint32_t offset);
bool seekToEnd(Family family, FileRef file, uint32_t *offset);
int64_t readBytes(Family family, FileRef file, void *data, uint32_t n);
int64_t writeBytes(Family family, FileRef file, const void *data, uint32_t n);
void closeFile(Family family, FileRef file);

}  // namespace pb::platform::os

#endif
