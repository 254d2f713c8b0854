// Every export of both families on a thread whose stack is small, as a
// host's worker threads may have: the calls complete, give the results they
// give on the test's own thread and leave the same file. A frame too large
// for the stack faults on its guard page and the program dies.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>

#include <fstream>
#endif

#include <cstdint>
#include <string>
#include <vector>

#include "support/api.h"
#include "support/entries_fixture.h"
#include "support/fault.h"
#include "support/files.h"

namespace {

using pb::test::Api;
using pb::test::CallerEntry;

// The thread's stack. The library's own use stays within 16 KiB a call; the
// rest is the thread's start, this test's code and the C library's (and,
// in the sanitized build, the sanitizers' redzones and interceptors).
constexpr size_t kStackBytes = 32 * 1024;

struct Task {
    void (*run)(void *);
    void *arg;
};

#if defined(_WIN32)
// Windows may give a thread more stack than it was asked for (Wine reserves
// at least 1 MiB and commits it all): for the task, everything below
// kStackBytes from the top of the thread's stack is made inaccessible, so
// the limit holds there too and a frame that reaches it faults.
void runFenced(const Task &task) {
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    const ULONG_PTR floor = high - kStackBytes;
    DWORD old = 0;
    const bool fenced = floor > low && VirtualProtect(reinterpret_cast<void *>(low), floor - low,
                                                      PAGE_NOACCESS, &old);
    task.run(task.arg);
    if (fenced) VirtualProtect(reinterpret_cast<void *>(low), floor - low, old, &old);
}

DWORD WINAPI threadMain(LPVOID p) {
    runFenced(*static_cast<const Task *>(p));
    return 0;
}

bool runOnSmallStack(Task task) {
    HANDLE thread = CreateThread(nullptr, kStackBytes, threadMain, &task,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}
#else
void *threadMain(void *p) {
    const Task &task = *static_cast<const Task *>(p);
    task.run(task.arg);
    return nullptr;
}

bool runOnSmallStack(Task task) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t thread;
    const bool made = pthread_attr_setstacksize(&attr, kStackBytes) == 0 &&
                      pthread_create(&thread, &attr, threadMain, &task) == 0;
    pthread_attr_destroy(&attr);
    if (made) pthread_join(thread, nullptr);
    return made;
}
#endif

// One call's result and status, or a value read from a returned entry.
struct Step {
    std::string what;
    int64_t result;
    PB_STATUS status;
    bool operator==(const Step &o) const {
        return what == o.what && result == o.result && status == o.status;
    }
};

void PrintTo(const Step &s, std::ostream *os) {
    *os << "{" << s.what << ": " << s.result << ", status " << s.status << "}";
}

// Every export of family L once or more, on a new phonebook at `path`. No
// test assertion here: the steps are checked on the test's own thread.
template <class L>
struct Script {
    using A = Api<L>;
    using Entry = typename A::Entry;

    typename A::Str path;
    std::vector<Step> steps;

    PB_STATUS st = 99;

    // The result of a call made just before, with the status it wrote.
    void note(const char *what, int64_t result) { steps.push_back(Step{what, result, st}); }
    void note(const char *what, int64_t value, PB_STATUS status) {
        steps.push_back(Step{what, value, status});
    }

    void freeEntry(typename A::Book *pb, Entry *e, const char *what) {
        st = PB_OK;  // a release that succeeds may leave the word as it was
        A::freeEntry(pb, e, &st);
        note(what, 0);
    }

    static void run(void *self) { static_cast<Script *>(self)->play(); }

    void play() {
        typename A::Book *pb = A::create(nullptr, path, &st);
        note("create", pb != nullptr);
        if (pb == nullptr) return;

        CallerEntry<L> ann, bob, crew;
        CallerEntry<L>::individual(ann, "Ann Lee", "123", 1, {"Acme"});
        CallerEntry<L>::individual(bob, "Bob Ray", "456", 0);
        CallerEntry<L>::group(crew, "Crew", 1, {0});
        note("add Ann", A::add(pb, &ann.e, &st));
        note("add Bob", A::add(pb, &bob.e, &st));
        note("add Crew with Ann", A::add(pb, &crew.e, &st));
        note("add Bob to Crew", A::addToGroup(pb, 2, 1, &st));

        Entry *e = A::get(pb, nullptr, nullptr, nullptr, 2, &st);
        note("get Crew", e != nullptr);
        if (e != nullptr) {
            note("Crew's members", e->linkCount, 0);
            note("Crew's mark", e->mark, 0);
            freeEntry(pb, e, "free Crew");
        }
        const auto annName = A::text("ann lee"), annNumber = A::text("123");
        e = A::get(pb, nullptr, annName.c_str(), annNumber.c_str(), 0xFFFF, &st);
        note("get Ann by name", e != nullptr ? e->index : -1);
        if (e != nullptr) freeEntry(pb, e, "free Ann");
        const auto nobody = A::text("Nobody"), nine = A::text("9");
        e = A::get(pb, nullptr, nobody.c_str(), nine.c_str(), 0xFFFF, &st);
        note("get a name that is not there", e != nullptr);

        CallerEntry<L>::individual(bob, "Bob Ray", "456", 1, {"Blue Sky"});
        bob.setLinks({2});  // an entry to modify carries its stored links
        note("modify Bob", A::modify(pb, 1, &bob.e, &st));
        note("remove Ann from Crew", A::removeFromGroup(pb, 2, 0, &st));

        auto pattern = A::text("*R*");
        int16_t cursor = 0;
        for (int k = 0; k < 4 && cursor != -1; ++k) {
            e = A::find(pb, nullptr, &pattern[0], &cursor, &st);
            note("find *r*", e != nullptr ? e->index : -1);
            if (e == nullptr) break;
            freeEntry(pb, e, "free found");
        }
        const auto word = A::text("ray");
        const typename A::Char *words[] = {word.c_str(), nullptr};
        const typename A::Char *const *list[] = {&words[0], &words[1]};
        cursor = 0;
        e = A::findWords(pb, nullptr, list, &cursor, &st);
        note("find the word ray", e != nullptr ? e->index : -1);
        if (e != nullptr) freeEntry(pb, e, "free found");

        note("remove Ann", A::remove(pb, 0, &st));
        e = A::get(pb, nullptr, nullptr, nullptr, 0, &st);
        note("get the removed slot", e != nullptr);
        pb::test::closeBook(pb);
        pb::test::freeHandle(pb);

        typename A::Book book{};
        pb = A::open(&book, path, true, &st);
        note("open read-only", pb == &book);
        if (pb == nullptr) return;
        e = A::get(pb, nullptr, nullptr, nullptr, 1, &st);
        note("get Bob", e != nullptr ? e->mark : -1);
        if (e != nullptr) freeEntry(pb, e, "free Bob");
        pb::test::closeBook(pb);
    }
};

template <class L>
class SmallStackTest : public ::testing::Test {};
TYPED_TEST_SUITE(SmallStackTest, pb::test::Widths, pb::test::WidthNames);

TYPED_TEST(SmallStackTest, EveryExportRunsAsOnTheTestsOwnThread) {
    using A = Api<TypeParam>;
    pb::test::TempDir dir;
    const std::string small = dir.file("small.pb"), usual = dir.file("usual.pb");

    Script<TypeParam> onSmall, onUsual;
    onSmall.path = A::text(small);
    onUsual.path = A::text(usual);
    ASSERT_TRUE(runOnSmallStack(Task{&Script<TypeParam>::run, &onSmall}));
    onUsual.play();

    const std::vector<Step> expected = {
        {"create", 1, PB_OK},
        {"add Ann", 1, PB_OK},
        {"add Bob", 1, PB_OK},
        {"add Crew with Ann", 1, PB_OK},
        {"add Bob to Crew", 1, PB_OK},
        {"get Crew", 1, PB_OK},
        {"Crew's members", 2, PB_OK},
        {"Crew's mark", 0, PB_OK},  // Ann's 1 and Bob's 0
        {"free Crew", 0, PB_OK},
        {"get Ann by name", 0, PB_OK},
        {"free Ann", 0, PB_OK},
        {"get a name that is not there", 0, PB_E_NOTFOUND},
        {"modify Bob", 1, PB_OK},
        {"remove Ann from Crew", 1, PB_OK},
        {"find *r*", 1, PB_OK},
        {"free found", 0, PB_OK},
        {"find *r*", 2, PB_S_LASTMATCH},
        {"free found", 0, PB_OK},
        {"find the word ray", 1, PB_S_LASTMATCH},
        {"free found", 0, PB_OK},
        {"remove Ann", 1, PB_OK},
        {"get the removed slot", 0, PB_E_NOENTRY},
        {"open read-only", 1, PB_OK},
        {"get Bob", 1, PB_OK},
        {"free Bob", 0, PB_OK},
    };
    EXPECT_EQ(onSmall.steps, expected);
    EXPECT_EQ(onUsual.steps, expected);
    EXPECT_EQ(pb::test::readFile(small), pb::test::readFile(usual));
}

#if !defined(_WIN32)
// The memory the process has mapped, from the kernel's own account.
uint64_t mappedBytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

struct OneGet {
    PHONEBOOK *pb;
    PB_STATUS status;
    static void run(void *self) {
        auto *g = static_cast<OneGet *>(self);
        PbGetEntry(g->pb, nullptr, "Nobody", "9", 0xFFFF, &g->status);
    }
};

// A thread keeps memory for its calls while it lives: a thread that ends
// returns it, so hosts that start a thread per request do not grow.
TEST(SmallStackMemory, ThreadsThatEndReturnTheirMemory) {
    const pb::fault::NoTrace quiet;  // the seam's trace of every call would grow
    pb::test::TempDir dir;
    PB_STATUS st = 99;
    PHONEBOOK book{};
    ASSERT_NE(PbCreatePhonebook(&book, dir.file("book.pb").c_str(), &st), nullptr);
    OneGet warm{&book, 99};
    ASSERT_TRUE(runOnSmallStack(Task{&OneGet::run, &warm}));
    const uint64_t before = mappedBytes();
    constexpr int kThreads = 200;
    for (int k = 0; k < kThreads; ++k) {
        OneGet get{&book, 99};
        ASSERT_TRUE(runOnSmallStack(Task{&OneGet::run, &get}));
        ASSERT_EQ(get.status, PB_E_NOTFOUND);
    }
    // Kept memory would be a buffer's worth (over 128 KiB) a thread.
    EXPECT_LT(mappedBytes(), before + kThreads * 32 * 1024ull);
    pb::test::closeBook(&book);
}
#endif

}  // namespace
