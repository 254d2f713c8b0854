// The call scope below the file roles changes no result: a script of
// positionings, reads and writes gives the same counts, the same bytes, the
// same file and the same descriptor position with a scope open as without.
// The Windows side reads straight from the file and its scope is empty.
#if !defined(_WIN32)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <random>
#include <vector>

#include "platform/call_scope.h"
#include "platform/file_os.h"
#include "support/files.h"

namespace {

namespace os = pb::platform::os;
using pb::platform::CallScope;
using pb::platform::Family;
using pb::test::Bytes;

struct Outcome {
    std::vector<int64_t> results;  // every role's result, in order
    Bytes bytesRead;
    off_t position = -1;  // the descriptor's, after the scope
    Bytes file;

    bool operator==(const Outcome &o) const {
        return results == o.results && bytesRead == o.bytesRead && position == o.position &&
               file == o.file;
    }
};

Bytes pattern(size_t n, uint32_t seed) {
    Bytes bytes(n);
    std::mt19937 rng(seed);
    for (auto &b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

// The script depends on the seed alone, never on results, so both runs make
// the same calls. `inner` opens a second scope for part of the script, as
// an export reached from inside another would.
Outcome replay(const std::string &path, uint32_t seed, bool scoped) {
    pb::test::writeFile(path, pattern(70000 + seed * 13, seed));
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    ::lseek(fd, static_cast<off_t>(seed % 500), SEEK_SET);
    Outcome out;
    std::mt19937 rng(seed * 7919u + 1);
    auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    {
        std::optional<CallScope> scope, inner;
        if (scoped) scope.emplace();
        for (int step = 0; step < 300; ++step) {
            if (scoped && step == 100) inner.emplace();
            if (step == 200) inner.reset();
            const uint32_t op = below(12);
            if (op < 4) {
                // Mostly inside the file, sometimes past its end or the limit.
                uint32_t at = below(90000);
                if (below(20) == 0) at = 0x80000000u + below(100);
                out.results.push_back(os::seekTo(Family::Narrow, fd, at));
            } else if (op < 8) {
                const uint32_t n = below(4) == 0 ? below(40000) : 1 + below(300);
                Bytes data(n, 0xEE);
                const int64_t got = os::readBytes(Family::Narrow, fd, data.data(), n);
                out.results.push_back(got);
                if (got > 0)
                    out.bytesRead.insert(out.bytesRead.end(), data.begin(), data.begin() + got);
            } else if (op < 11) {
                const uint32_t n = below(8) == 0 ? below(20000) : 1 + below(200);
                const Bytes data = pattern(n, seed + static_cast<uint32_t>(step));
                out.results.push_back(os::writeBytes(Family::Narrow, fd, data.data(), n));
            } else {
                uint32_t end = 0;
                out.results.push_back(os::seekToEnd(Family::Narrow, fd, &end));
                out.results.push_back(end);
            }
        }
    }
    out.position = ::lseek(fd, 0, SEEK_CUR);
    ::close(fd);
    out.file = pb::test::readFile(path);
    return out;
}

TEST(CallBuffer, AScopeChangesNoResultOfARandomScript) {
    pb::test::TempDir dir;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const Outcome direct = replay(dir.file("direct"), seed, false);
        const Outcome buffered = replay(dir.file("buffered"), seed, true);
        ASSERT_TRUE(direct == buffered) << "seed " << seed;
    }
}

// Two files inside one scope, the script switching between their
// descriptors and now and then closing one and opening either file again,
// so a descriptor number comes back naming the other file: nothing the
// buffer held for the closed descriptor may answer for the new one.
struct TwoFiles {
    std::vector<int64_t> results;
    Bytes bytesRead;
    off_t positions[2] = {-1, -1};
    Bytes files[2];

    bool operator==(const TwoFiles &o) const {
        return results == o.results && bytesRead == o.bytesRead && positions[0] == o.positions[0] &&
               positions[1] == o.positions[1] && files[0] == o.files[0] && files[1] == o.files[1];
    }
};

TwoFiles replayTwo(const pb::test::TempDir &dir, const char *tag, uint32_t seed, bool scoped) {
    const std::string paths[2] = {dir.file(std::string(tag) + "-a"),
                                  dir.file(std::string(tag) + "-b")};
    pb::test::writeFile(paths[0], pattern(30000 + seed, seed));
    pb::test::writeFile(paths[1], pattern(30000 + seed, seed + 1000));  // same size, other bytes
    int fds[2] = {::open(paths[0].c_str(), O_RDWR | O_CLOEXEC),
                  ::open(paths[1].c_str(), O_RDWR | O_CLOEXEC)};
    EXPECT_GE(fds[0], 0);
    EXPECT_GE(fds[1], 0);
    TwoFiles out;
    std::mt19937 rng(seed * 104729u + 3);
    auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    {
        std::optional<CallScope> scope;
        if (scoped) scope.emplace();
        for (int step = 0; step < 400; ++step) {
            // Runs of a few calls on one descriptor, as an operation makes them.
            const int fd = fds[(step / (1 + seed % 5)) % 2];
            const uint32_t op = below(14);
            if (op < 5) {
                out.results.push_back(os::seekTo(Family::Wide, fd, below(31000)));
            } else if (op < 10) {
                const uint32_t n = 1 + below(400);
                Bytes data(n, 0xEE);
                const int64_t got = os::readBytes(Family::Wide, fd, data.data(), n);
                out.results.push_back(got);
                if (got > 0)
                    out.bytesRead.insert(out.bytesRead.end(), data.begin(), data.begin() + got);
            } else if (op < 13) {
                const uint32_t n = 1 + below(100);
                const Bytes data = pattern(n, seed * 31 + static_cast<uint32_t>(step));
                out.results.push_back(os::writeBytes(Family::Wide, fd, data.data(), n));
            } else {
                // Close one descriptor and open one of the files again: the
                // lowest free number, so most often the same one.
                const int which = static_cast<int>(below(2));
                os::closeFile(Family::Wide, fds[which]);
                fds[which] = ::open(paths[below(2)].c_str(), O_RDWR | O_CLOEXEC);
                EXPECT_GE(fds[which], 0);
                out.results.push_back(1000 + which);
            }
        }
    }
    for (int i = 0; i < 2; ++i) {
        out.positions[i] = ::lseek(fds[i], 0, SEEK_CUR);
        ::close(fds[i]);
        out.files[i] = pb::test::readFile(paths[i]);
    }
    return out;
}

TEST(CallBuffer, SwitchingAndReusedDescriptorsChangeNoResult) {
    pb::test::TempDir dir;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        const TwoFiles direct = replayTwo(dir, "direct", seed, false);
        const TwoFiles buffered = replayTwo(dir, "buffered", seed, true);
        ASSERT_TRUE(direct == buffered) << "seed " << seed;
    }
}

TEST(CallBuffer, ReadsAfterAWriteSeeTheNewBytes) {
    pb::test::TempDir dir;
    const std::string path = dir.file("book");
    pb::test::writeFile(path, Bytes(5000, 0x11));
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        CallScope scope;
        uint8_t before[100];
        ASSERT_TRUE(os::seekTo(Family::Narrow, fd, 1000));
        ASSERT_EQ(os::readBytes(Family::Narrow, fd, before, 100), 100);  // now held in memory
        const uint8_t two[2] = {0x22, 0x33};
        ASSERT_TRUE(os::seekTo(Family::Narrow, fd, 1049));
        ASSERT_EQ(os::writeBytes(Family::Narrow, fd, two, 2), 2);
        uint8_t after[100];
        ASSERT_TRUE(os::seekTo(Family::Narrow, fd, 1000));
        ASSERT_EQ(os::readBytes(Family::Narrow, fd, after, 100), 100);
        EXPECT_EQ(after[48], 0x11);
        EXPECT_EQ(after[49], 0x22);
        EXPECT_EQ(after[50], 0x33);
        EXPECT_EQ(after[51], 0x11);
    }
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 1100);
    ::close(fd);
}

// The call's first positioning reads ahead with pread; on a descriptor that
// cannot be read (write-only, a folder) the positioning still succeeds, as
// lseek does, and only the reads fail.
TEST(CallBuffer, UnreadableDescriptorsArePositionedAsWithoutAScope) {
    pb::test::TempDir dir;
    const std::string path = dir.file("book");
    struct Opened {
        const char *what;
        std::string path;
        int flags;
    };
    const Opened cases[] = {{"write-only", path, O_WRONLY}, {"folder", dir.path(), O_RDONLY}};
    for (const Opened &c : cases) {
        auto run = [&](bool scoped) {
            pb::test::writeFile(path, Bytes(3000, 0x5A));
            const int fd = ::open(c.path.c_str(), c.flags | O_CLOEXEC);
            EXPECT_GE(fd, 0) << c.what;
            std::vector<int64_t> results;
            {
                std::optional<CallScope> scope;
                if (scoped) scope.emplace();
                uint8_t data[16] = {};
                results.push_back(os::seekTo(Family::Narrow, fd, 1000));
                results.push_back(os::readBytes(Family::Narrow, fd, data, 16));
                results.push_back(os::seekTo(Family::Narrow, fd, 2000));
                results.push_back(os::writeBytes(Family::Narrow, fd, data, 16));
            }
            results.push_back(::lseek(fd, 0, SEEK_CUR));
            ::close(fd);
            return std::make_pair(results, pb::test::readFile(path));
        };
        const auto direct = run(false);
        const auto buffered = run(true);
        EXPECT_EQ(direct, buffered) << c.what;
        EXPECT_EQ(direct.first[0], 1) << c.what;  // the positioning worked in both
    }
}

TEST(CallBuffer, ABadDescriptorFailsAtThePositioningAsWithoutAScope) {
    CallScope scope;
    uint8_t byte;
    EXPECT_FALSE(os::seekTo(Family::Wide, -1, 10));
    EXPECT_EQ(os::readBytes(Family::Wide, -1, &byte, 1), -1);
    EXPECT_EQ(os::writeBytes(Family::Wide, -1, &byte, 1), -1);
    uint32_t end = 0;
    EXPECT_FALSE(os::seekToEnd(Family::Wide, -1, &end));
}

}  // namespace

#endif
