// Create and open: the only operations that make a handle.
#ifndef PHONEBK_STORE_CREATE_OPEN_H
#define PHONEBK_STORE_CREATE_OPEN_H

#include <cstring>

#include "platform/file.h"
#include "platform/heap.h"
#include "store/file_io.h"
#include "store/layout.h"

namespace pb {

// True when the path holds ".qdb2" anywhere, compared unit by unit.
template <class Char>
bool pathIsLarge(const Char *path) {
    const size_t markerLength = sizeof(kLargeMarker) - 1;
    for (const Char *p = path; *p != 0; ++p) {
        size_t i = 0;
        while (i < markerLength && p[i] == static_cast<Char>(kLargeMarker[i])) ++i;
        if (i == markerLength) return true;
    }
    return false;
}

// The header of a new file. Built afresh for every create, so no creation
// changes what a later one writes.
template <class L>
typename L::Header newHeader(bool large) {
    typename L::Header header;
    std::memset(&header, 0, sizeof header);
    header.signature[0] = L::kSignature[0];
    header.signature[1] = L::kSignature[1];
    header.versionMajor = L::kVersionMajor;
    header.versionMinor = L::versionMinor(large);
    header.fieldCount = kDefaultFieldCount;
    for (size_t k = 0; k < sizeof kDefaultLabels / sizeof kDefaultLabels[0]; ++k) {
        for (size_t i = 0; kDefaultLabels[k][i] != 0; ++i) {
            header.fieldLabels[k][i] = static_cast<typename L::Char>(kDefaultLabels[k][i]);
        }
    }
    return header;
}

// Whether a handle that the call allocates starts zero-filled.
enum class NewHandle : bool { AsAllocated, Zeroed };

// The handle to fill: the caller's buffer, or a new one from the heap.
template <class L>
typename L::Book *takeHandle(typename L::Book *buffer, NewHandle fill) {
    if (buffer != nullptr) return buffer;
    using Book = typename L::Book;
    return static_cast<Book *>(fill == NewHandle::Zeroed ? heap::allocateZeroed(1, sizeof(Book))
                                                         : heap::allocate(sizeof(Book)));
}

// After a failure a caller's buffer holds no open file, and a handle that
// the call allocated is gone.
template <class L>
void dropHandle(typename L::Book *pb, typename L::Book *buffer) {
    if (pb == buffer) {
        L::setFile(*pb, platform::kNoFile);
    } else {
        heap::release(pb);
    }
}

template <class L, class PathChar>
typename L::Book *CreatePhonebook(typename L::Book *buffer, const PathChar *path,
                                  PB_STATUS *status) {
    *status = PB_OK;
    if (path == nullptr) {
        *status = PB_E_ARGUMENT;
        return nullptr;
    }
    if (platform::pathExists(path)) {
        *status = PB_E_EXISTS;
        return nullptr;
    }
    typename L::Book *pb = takeHandle<L>(buffer, NewHandle::Zeroed);
    if (pb == nullptr) {
        *status = PB_E_NOMEM;
        return nullptr;
    }
    const bool large = pathIsLarge(path);
    pb->header = newHeader<L>(large);
    pb->cacheBytes = 0;
    pb->cache = nullptr;
    pb->cacheFirst = 0;

    // Created exclusively: a file that appeared since the test above is
    // refused as existing, never truncated.
    platform::FileRef file = platform::createFile(path);
    if (file == platform::kNoFile) {
        *status = platform::pathExists(path) ? PB_E_EXISTS : PB_E_OPEN;
        dropHandle<L>(pb, buffer);
        return nullptr;
    }
    L::setFile(*pb, file);

    const uint32_t indexBytes = 4u * (large ? kLargeCapacity : kSmallCapacity);
    void *index = nullptr;
    if (!writeFully<L>(pb, &pb->header, L::kHeaderSize)) {
        *status = PB_E_WRITE;
    } else if ((index = heap::allocateZeroed(indexBytes, 1)) == nullptr) {
        *status = PB_E_NOMEM;
    } else if (!writeFully<L>(pb, index, indexBytes)) {
        *status = PB_E_WRITE;
    }
    heap::release(index);
    if (*status != PB_OK) {
        // The half-written file is this call's own: take it away again.
        platform::closeFile(L::kFamily, file);
        platform::removeFile(path);
        dropHandle<L>(pb, buffer);
        return nullptr;
    }
    return pb;
}

template <class L, class PathChar>
typename L::Book *OpenPhonebook(typename L::Book *buffer, const PathChar *path, int32_t readOnly,
                                PB_STATUS *status) {
    *status = PB_OK;
    if (path == nullptr) {
        *status = PB_E_ARGUMENT;
        return nullptr;
    }
    if (!platform::pathExists(path)) {
        *status = PB_E_NOFILE;
        return nullptr;
    }
    typename L::Book *pb = takeHandle<L>(buffer, NewHandle::AsAllocated);
    if (pb == nullptr) {
        *status = PB_E_NOMEM;
        return nullptr;
    }
    platform::FileRef file = platform::openFile(path, readOnly != 0);
    if (file == platform::kNoFile) {
        *status = PB_E_OPEN;
        dropHandle<L>(pb, buffer);
        return nullptr;
    }
    L::setFile(*pb, file);
    if (!readFully<L>(pb, &pb->header, L::kHeaderSize)) {
        *status = PB_E_READ;
    } else if (pb->header.signature[0] != L::kSignature[0] ||
               pb->header.signature[1] != L::kSignature[1]) {
        // The other family's file, or none at all: refused as not opened.
        *status = PB_E_OPEN;
    }
    if (*status != PB_OK) {
        platform::closeFile(L::kFamily, file);
        dropHandle<L>(pb, buffer);
        return nullptr;
    }
    pb->cacheBytes = 0;
    pb->cache = nullptr;
    pb->cacheFirst = 0;
    pb->isVersion2 = pb->header.versionMajor == 2 &&
                     (pb->header.versionMinor == 2 || pb->header.versionMinor == 1);
    return pb;
}

}  // namespace pb

#endif
