// The handle's file through the platform roles, in the terms the operations
// use: a position, a read or write that either moves all n bytes or fails.
#ifndef PHONEBK_STORE_FILE_IO_H
#define PHONEBK_STORE_FILE_IO_H

#include <cstdint>

#include "platform/file.h"
#include "store/layout.h"

namespace pb {

template <class L>
bool seekTo(typename L::Book *pb, uint64_t offset) {
    // Offsets are computed in 64 bits; one that does not fit the file's 32
    // bits fails as a positioning failure instead of wrapping.
    if (offset >= platform::offsetLimit(L::kFamily)) return false;
    return platform::seekTo(L::kFamily, L::fileOf(*pb), static_cast<uint32_t>(offset));
}

template <class L>
bool seekToEnd(typename L::Book *pb, uint32_t *offset) {
    return platform::seekToEnd(L::kFamily, L::fileOf(*pb), offset);
}

// The end of the file, asked for twice as add-to-group and a moving modify
// do: PB_E_SEEKEND when the first fails, PB_E_SEEK when the second does.
template <class L>
bool seekToEndTwice(typename L::Book *pb, uint32_t *end, PB_STATUS *status) {
    if (!seekToEnd<L>(pb, end)) {
        *status = PB_E_SEEKEND;
        return false;
    }
    uint32_t again = 0;
    if (!seekToEnd<L>(pb, &again)) {
        *status = PB_E_SEEK;
        return false;
    }
    return true;
}

// True only when all n bytes were read.
template <class L>
bool readFully(typename L::Book *pb, void *data, uint32_t n) {
    return platform::readBytes(L::kFamily, L::fileOf(*pb), data, n) == static_cast<int64_t>(n);
}

// True only when all n bytes were written.
template <class L>
bool writeFully(typename L::Book *pb, const void *data, uint32_t n) {
    return platform::writeBytes(L::kFamily, L::fileOf(*pb), data, n) == static_cast<int64_t>(n);
}

// Positions at `offset` and writes n bytes: PB_E_SEEK for the positioning,
// PB_E_WRITE for the write. The status is left alone on success.
template <class L>
bool writeAt(typename L::Book *pb, uint64_t offset, const void *data, uint32_t n,
             PB_STATUS *status) {
    if (!seekTo<L>(pb, offset)) {
        *status = PB_E_SEEK;
        return false;
    }
    if (!writeFully<L>(pb, data, n)) {
        *status = PB_E_WRITE;
        return false;
    }
    return true;
}

}  // namespace pb

#endif
