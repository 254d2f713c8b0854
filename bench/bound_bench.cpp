// What the system calls of the read buffer cost by themselves, with no
// library code around them: the least that a scan through the file roles
// pays, set beside the floor's one read. Listed after the table.
//
//   lines   every byte that a scan passes over (the index unless a window
//           holds it, then every record, bodies included), read as the
//           call's buffer reads it: pread in lines that start small and
//           double up to the buffer's line size
//   floor   the floor's read of the same scan: the heads alone, one pread
//           into huge pages (the floor rows without their comparisons)
//   roles   the positionings and reads of the same scan through the file
//           roles inside a call's scope, without comparing anything: the
//           buffer's reads and the cost of the role calls themselves
//   walk    the system calls of a walk's calls without a window, as the
//           buffer makes them: for each call the line of the index at the
//           cursor, the line of the hit's record, and the positioning that
//           leaves the descriptor where the call's reads stand
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "book.h"
#include "platform/call_scope.h"
#include "platform/file.h"
#include "platform/posix/call_buffer.h"

namespace pb::bench {
namespace {

using platform::os::CallBuffer;

// A full phonebook of the width on disk, and the heads-only file of the
// floor's read.
template <class L>
struct Files {
    static constexpr uint32_t C = Api<L>::kCapacity;
    Bytes image = buildImage<L>({C, false, 0});
    std::string path = scratchPath(std::string("bound-") + Api<L>::kName);
    std::string headsPath = path + "-heads";
    int fd = -1, headsFd = -1;
    size_t headBytes = 0;

    Files() {
        writeWholeFile(path, image);
        Bytes heads;
        for (uint32_t s = 0; s < C; ++s) {
            const uint32_t at = loadU32(image.data() + slotOffset<L>(s));
            heads.insert(heads.end(), image.data() + at, image.data() + at + L::kHeadSize);
        }
        headBytes = heads.size();
        writeWholeFile(headsPath, heads);
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        headsFd = ::open(headsPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || headsFd < 0) fail("open " + path, 0);
    }
    ~Files() {
        ::close(fd);
        ::close(headsFd);
        removePath(path);
        removePath(headsPath);
    }
    static Files &get() {
        static Files files;
        return files;
    }
};

// Memory for the lines of the call's buffer, as many and as large.
struct Lines {
    unsigned char data[CallBuffer::kLines][CallBuffer::kLineBytes];
};

void readOrFail(int fd, void *to, size_t n, uint64_t at) {
    if (::pread(fd, to, n, static_cast<off_t>(at)) < 0) fail("pread", 0);
}

template <class L>
void BM_ScanLines(benchmark::State &state, bool window) {
    Files<L> &f = Files<L>::get();
    const uint64_t from = window ? slotOffset<L>(Files<L>::C) : L::kHeaderSize;
    auto lines = std::make_unique<Lines>();
    for (auto _ : state) {
        uint32_t size = CallBuffer::kFirstFill, k = 0;
        for (uint64_t at = from; at < f.image.size(); at += size) {
            readOrFail(f.fd, lines->data[k], size, at);
            k = (k + 1) % CallBuffer::kLines;
            size = size * 2 < CallBuffer::kLineBytes ? size * 2 : CallBuffer::kLineBytes;
        }
        benchmark::ClobberMemory();
    }
}

template <class L>
void BM_ScanRoles(benchmark::State &state, bool window) {
    Files<L> &f = Files<L>::get();
    const auto file = static_cast<platform::FileRef>(f.fd);
    const auto failed = [] { fail("a role call of the scan", 0); };
    for (auto _ : state) {
        platform::CallScope scope;
        for (uint32_t s = 0; s < Files<L>::C; ++s) {
            unsigned char value[4], head[L::kHeadSize];
            uint32_t record = loadU32(f.image.data() + slotOffset<L>(s));  // the window's copy
            if (!window) {
                if (!platform::seekTo(L::kFamily, file, slotOffset<L>(s)) ||
                    platform::readBytes(L::kFamily, file, value, 4) != 4)
                    failed();
                record = loadU32(value);
            }
            if (!platform::seekTo(L::kFamily, file, record) ||
                platform::readBytes(L::kFamily, file, head, L::kHeadSize) != L::kHeadSize)
                failed();
            benchmark::DoNotOptimize(head);
        }
    }
}

template <class L>
void BM_FloorRead(benchmark::State &state) {
    Files<L> &f = Files<L>::get();
    ReadBuffer buffer;
    buffer.assign(f.headBytes);
    for (auto _ : state) {
        readOrFail(f.headsFd, buffer.data(), f.headBytes, 0);
        benchmark::ClobberMemory();
    }
}

template <class L>
void BM_WalkCalls(benchmark::State &state) {
    Files<L> &f = Files<L>::get();
    auto lines = std::make_unique<Lines>();
    const auto aligned = [](uint64_t at) { return at - at % CallBuffer::kLineAlign; };
    for (auto _ : state) {
        for (uint32_t s = 0; s < Files<L>::C; ++s) {
            const uint32_t record = loadU32(f.image.data() + slotOffset<L>(s));
            readOrFail(f.fd, lines->data[0], CallBuffer::kFirstFill, aligned(slotOffset<L>(s)));
            readOrFail(f.fd, lines->data[1], 2 * CallBuffer::kFirstFill, aligned(record));
            if (::lseek(f.fd, static_cast<off_t>(record + L::kHeadSize), SEEK_SET) < 0)
                fail("lseek", 0);
        }
        benchmark::ClobberMemory();
    }
}

template <class L>
void registerBounds() {
    const std::string config = configName(Api<L>::kName, false);
    benchmark::RegisterBenchmark(("bound/" + config + ": a scan's bytes, read in lines").c_str(),
                                 BM_ScanLines<L>, false)
        ->UseRealTime();
    benchmark::RegisterBenchmark(
        ("bound/" + config + " +window: a scan's bytes, read in lines").c_str(), BM_ScanLines<L>,
        true)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("bound/" + config + ": a scan's role calls").c_str(),
                                 BM_ScanRoles<L>, false)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("bound/" + config + " +window: a scan's role calls").c_str(),
                                 BM_ScanRoles<L>, true)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("bound/" + config + ": the floor's read of the heads").c_str(),
                                 BM_FloorRead<L>)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("bound/" + config + ": walk, the system calls alone").c_str(),
                                 BM_WalkCalls<L>)
        ->UseRealTime();
}

[[maybe_unused]] const bool registered = [] {
    registerBounds<Narrow>();
    registerBounds<Wide>();
    return true;
}();

}  // namespace
}  // namespace pb::bench
