// Sharing on Windows is the system's own share modes, so it holds between
// processes and against any other program's handle, not only between opens
// of this library in one process. Two opens of one file from two processes
// follow the table of each family; a handle that a host opens itself meets
// the library's opens as the sharing table in platform/file.h says.
//
// The second process is this program again: started with PHONEBK_SHARING_PROBE
// set, it opens the file before any test runs and exits with the status.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/api.h"
#include "support/book_image.h"
#include "support/files.h"
#include "support/sharing.h"

namespace pb::test {
namespace {

constexpr const char *kProbeVariable = "PHONEBK_SHARING_PROBE";

// "<n|w><r|w><path>": family, read-only or read-write, the file.
std::string probeRequest(bool wide, bool readOnly, const std::string &path) {
    return std::string(wide ? "w" : "n") + (readOnly ? "r" : "w") + path;
}

// In the second process: open as asked and report the status as exit code.
const bool kIsProbe = [] {
    char request[MAX_PATH + 3];
    const DWORD n = GetEnvironmentVariableA(kProbeVariable, request, sizeof request);
    if (n < 3 || n >= sizeof request) return false;
    const std::string path(request + 2);
    const bool readOnly = request[1] == 'r';
    const PB_STATUS status =
        request[0] == 'w' ? openOnce<Wide>(path, readOnly) : openOnce<Narrow>(path, readOnly);
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(status));
    return true;
}();

// Runs this program as the second opener; its exit code is the open's status.
PB_STATUS openInAnotherProcess(bool wide, bool readOnly, const std::string &path) {
    wchar_t self[MAX_PATH];
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return 1000;
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
    SetEnvironmentVariableA(kProbeVariable, probeRequest(wide, readOnly, path).c_str());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    const BOOL started = CreateProcessW(self, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &child);
    SetEnvironmentVariableA(kProbeVariable, nullptr);
    if (!started) return 1001;
    DWORD code = 1002;
    if (WaitForSingleObject(child.hProcess, 60000) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(child.hProcess, &code)) {
        TerminateProcess(child.hProcess, 1003);
        code = 1003;
    }
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return static_cast<PB_STATUS>(code);
}

template <class L>
class SharingWin32Test : public ::testing::Test {
protected:
    using A = Api<L>;
    using Book = typename A::Book;
    static constexpr bool kWide = L::kUnitBytes == 2;

    TempDir dir;
    std::string path = dir.file("shared.pb");

    void openFirst(First first, Book *book) { test::openFirst<L>(path, first, book); }
};
TYPED_TEST_SUITE(SharingWin32Test, Widths, WidthNames);

TYPED_TEST(SharingWin32Test, ASecondOpenFromAnotherProcessFollowsTheSharingTable) {
    for (const SharingPair &p : kSharingPairs) {
        SCOPED_TRACE(describe(p));
        typename TestFixture::Book first;
        ASSERT_NO_FATAL_FAILURE(this->openFirst(p.first, &first));
        const bool allowed = allows<TypeParam>(p);
        EXPECT_EQ(openInAnotherProcess(TestFixture::kWide, p.secondReadOnly, this->path),
                  allowed ? PB_OK : PB_E_OPEN);
        closeBook(&first);
        EXPECT_EQ(openInAnotherProcess(TestFixture::kWide, p.secondReadOnly, this->path), PB_OK)
            << "closing releases the sharing";
    }
}

// A host's handle that reads and lets others only read: the library may open
// for reading, never for writing.
TYPED_TEST(SharingWin32Test, AHostHandleThatDeniesWritersKeepsReadWriteOpensOut) {
    BookImage::of<TypeParam>().writeTo(this->path);
    HANDLE host = CreateFileA(this->path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(host, INVALID_HANDLE_VALUE);
    EXPECT_EQ(openOnce<TypeParam>(this->path, true), PB_OK);
    EXPECT_EQ(openOnce<TypeParam>(this->path, false), PB_E_OPEN);
    CloseHandle(host);
    EXPECT_EQ(openOnce<TypeParam>(this->path, false), PB_OK);
}

// While the library holds the file, a host may open it for writing exactly
// when the library's open lets others write.
TYPED_TEST(SharingWin32Test, AHostMayWriteOnlyWhereTheLibrarysOpenSharesWriting) {
    struct Case {
        First first;
        bool narrowShares, wideShares;
    };
    const Case cases[] = {{First::ReadOnly, true, false},
                          {First::ReadWrite, false, true},
                          {First::Created, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(nameOf(c.first));
        typename TestFixture::Book book;
        ASSERT_NO_FATAL_FAILURE(this->openFirst(c.first, &book));
        HANDLE host = CreateFileA(this->path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        const bool shares = TestFixture::kWide ? c.wideShares : c.narrowShares;
        EXPECT_EQ(host != INVALID_HANDLE_VALUE, shares);
        if (host != INVALID_HANDLE_VALUE) CloseHandle(host);
        closeBook(&book);
    }
}

}  // namespace
}  // namespace pb::test
