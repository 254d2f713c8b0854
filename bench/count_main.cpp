// The counting program: runs every phonebk case once over the counting side
// of the test seam and prints, per operation, the calls of the file roles,
// the system calls that reached the operating system, the allocations and
// the peak of live heap, one line per case:
//   config <TAB> workload <TAB> role calls <TAB> system calls <TAB> allocations <TAB> peak bytes
//
// System calls are counted by wrapping the C library's file calls at link
// time (--wrap), so only the library's own calls below the roles are seen.
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cases.h"
#include "support/fault.h"

namespace {
bool gCounting = false;
uint64_t gSystemCalls = 0;
inline void note() {
    if (gCounting) ++gSystemCalls;
}
}  // namespace

extern "C" {
ssize_t __real_read(int, void *, size_t);
ssize_t __real_write(int, const void *, size_t);
ssize_t __real_pread(int, void *, size_t, off_t);
ssize_t __real_pwrite(int, const void *, size_t, off_t);
ssize_t __real_pread64(int, void *, size_t, off_t);
ssize_t __real_pwrite64(int, const void *, size_t, off_t);
off_t __real_lseek(int, off_t, int);
off_t __real_lseek64(int, off_t, int);

ssize_t __wrap_read(int fd, void *b, size_t n) {
    note();
    return __real_read(fd, b, n);
}
ssize_t __wrap_write(int fd, const void *b, size_t n) {
    note();
    return __real_write(fd, b, n);
}
ssize_t __wrap_pread(int fd, void *b, size_t n, off_t o) {
    note();
    return __real_pread(fd, b, n, o);
}
ssize_t __wrap_pwrite(int fd, const void *b, size_t n, off_t o) {
    note();
    return __real_pwrite(fd, b, n, o);
}
ssize_t __wrap_pread64(int fd, void *b, size_t n, off_t o) {
    note();
    return __real_pread64(fd, b, n, o);
}
ssize_t __wrap_pwrite64(int fd, const void *b, size_t n, off_t o) {
    note();
    return __real_pwrite64(fd, b, n, o);
}
off_t __wrap_lseek(int fd, off_t o, int w) {
    note();
    return __real_lseek(fd, o, w);
}
off_t __wrap_lseek64(int fd, off_t o, int w) {
    note();
    return __real_lseek64(fd, o, w);
}
}

int main(int argc, char **argv) {
    // --filter=TEXT runs only the cases whose "config workload" holds TEXT.
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--filter=", 9) == 0) filter = argv[i] + 9;
    }
    pb::fault::keepTrace(false);
    for (const auto &c : pb::bench::allCases()) {
        if (c.side != pb::bench::Side::Phonebk) continue;
        if (!filter.empty() && (c.config + " " + c.workload).find(filter) == std::string::npos)
            continue;
        if (c.setup) c.setup();
        if (c.prepare) c.prepare();
        pb::fault::reset();
        const uint64_t liveBefore = pb::fault::counts().liveBytes;
        gSystemCalls = 0;
        gCounting = true;
        c.run();
        gCounting = false;
        const auto counts = pb::fault::counts();
        const double ops = c.ops;
        std::printf("%s\t%s\t%.2f\t%.2f\t%.2f\t%llu\n", c.config.c_str(), c.workload.c_str(),
                    double(counts.seeks + counts.reads + counts.writes) / ops,
                    double(gSystemCalls) / ops, double(counts.allocs) / ops,
                    static_cast<unsigned long long>(counts.peakLiveBytes - liveBefore));
        std::fflush(stdout);
    }
    return 0;
}
