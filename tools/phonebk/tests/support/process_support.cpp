// Starting the tool as a process of its own.
#include "cli_support.h"

#include <cstdlib>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>

#include <map>
#include <mutex>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace pbcli::test {

#if defined(_WIN32)

namespace {

// Converts in two passes: the first call only counts the UTF-16 units, the second fills a string
// of that size. The length is passed explicitly, so no terminating NUL is counted. Empty text
// returns early because MultiByteToWideChar treats a length of 0 as an error.
std::wstring wide(const std::string &utf8) {
    if (utf8.empty()) return std::wstring();
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

// One argument as the C runtime splits a command line again.
std::wstring quoted(const std::wstring &arg) {
    // An empty argument is quoted too; bare, it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are held back until the next character shows their meaning. Before a quote
        // they are doubled and one more escapes the quote, so one backslash and a quote become
        // three and a quote; before other characters they stay as counted.
        out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    // The closing quote follows, so trailing backslashes are doubled; otherwise the last one would
    // escape it.
    out.append(2 * slashes, L'\\');
    return out + L"\"";
}

// The processes started and not yet waited for, by id.
std::mutex running;
// Guarded by `running`. Each handle stays open until waitTool takes it out, which keeps the exit
// code readable and the id from being reused.
std::map<int, HANDLE> processes;

}  // namespace

int startTool(const std::vector<std::string> &args, const std::string &stdoutPath,
              const std::string &stderrPath, int /*asUser: POSIX only*/, const std::string &tool) {
    std::wstring line = quoted(wide(tool.empty() ? std::string(PHONEBK_CLI_EXE) : tool));
    for (const std::string &a : args) line += L" " + quoted(wide(a));
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, closedPipe = nullptr;
    // With the read end closed before the process starts, its writes to the pipe fail.
    if (stdoutPath == kClosedPipe && CreatePipe(&readEnd, &closedPipe, &inherit, 0))
        CloseHandle(readEnd);
    const auto target = [&](const std::string &path) {
        if (path == kClosedPipe) return closedPipe;
        return CreateFileW(wide(path.empty() ? "NUL" : path).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    STARTUPINFOW start{};
    start.cb = sizeof(start);
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
    start.hStdOutput = target(stdoutPath);
    start.hStdError = target(stderrPath);
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets the buffer of a local string.
    // Handle inheritance is on, or the three standard handles would not reach the process.
    const bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &start, &info);
    for (HANDLE h : {start.hStdInput, start.hStdOutput, start.hStdError}) {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    if (!started) return -1;
    CloseHandle(info.hThread);
    const std::lock_guard<std::mutex> one(running);
    processes[static_cast<int>(info.dwProcessId)] = info.hProcess;
    return static_cast<int>(info.dwProcessId);
}

// Takes the handle out under the lock but waits without it, so other threads can go on starting
// and polling. A second wait for the same id finds nothing and gives -1.
int waitTool(int pid) {
    HANDLE h = nullptr;
    {
        const std::lock_guard<std::mutex> one(running);
        const auto it = processes.find(pid);
        if (it == processes.end()) return -1;
        h = it->second;
        processes.erase(it);
    }
    DWORD code = 0;
    const bool ok =
        WaitForSingleObject(h, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(h, &code);
    CloseHandle(h);
    return ok ? static_cast<int>(code) : -1;
}

void closeBook(PHONEBOOK *pb) {
    _lclose(static_cast<HFILE>(pb->file));
    std::free(pb);
}

void closeBook(WPHONEBOOK *pb) {
    CloseHandle(pb->file);
    std::free(pb);
}

bool toolRunning(int pid) {
    const std::lock_guard<std::mutex> one(running);
    const auto it = processes.find(pid);
    // A timeout of 0 polls: WAIT_TIMEOUT means still running. An id unknown or already waited for
    // counts as not running.
    return it != processes.end() && WaitForSingleObject(it->second, 0) == WAIT_TIMEOUT;
}

#else

int startTool(const std::vector<std::string> &args, const std::string &stdoutPath,
              const std::string &stderrPath, int asUser, const std::string &tool) {
    std::vector<std::string> all{tool.empty() ? std::string(PHONEBK_CLI_EXE) : tool};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The pointers lead into the strings of `all`, so they are gathered only once it has stopped
    // growing.
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int closedPipe[2] = {-1, -1};
    // The read end is closed before the fork, so neither process holds a reader and writing to the
    // pipe fails.
    if (stdoutPath == kClosedPipe && pipe(closedPipe) == 0) close(closedPipe[0]);
    const pid_t pid = fork();
    if (pid == 0) {
        auto redirect = [&](const std::string &path, int fd) {
            if (path == kClosedPipe) {
                dup2(closedPipe[1], fd);
                return;
            }
            const int to = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (to >= 0) dup2(to, fd);
        };
        redirect(stdoutPath.empty() ? "/dev/null" : stdoutPath, 1);
        redirect(stderrPath.empty() ? "/dev/null" : stderrPath, 2);
        // The group changes first: once setuid has given up root, setgid would be refused. The
        // output files are already open by then, with the rights of the starting user.
        if (asUser >= 0 &&
            (setgid(static_cast<gid_t>(asUser)) != 0 || setuid(static_cast<uid_t>(asUser)) != 0)) {
            _exit(126);
        }
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers the
        // child inherited from the test process.
        _exit(127);
    }
    if (closedPipe[1] >= 0) close(closedPipe[1]);
    return pid;
}

std::string copyOfTool(const TempDir &dir) {
    const std::string copy = dir.file("phonebk");
    std::filesystem::copy_file(PHONEBK_CLI_EXE, copy,
                               std::filesystem::copy_options::overwrite_existing);
    return copy;
}

int waitTool(int pid) {
    int status = 0;
    // waitpid reads 0 and negative ids as process groups or any child, so a failed fork's -1 must
    // not get that far.
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    // Death by a signal is reported as a shell does: signal 9 gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void closeBook(PHONEBOOK *pb) {
    close(pb->file);
    std::free(pb);
}

void closeBook(WPHONEBOOK *pb) {
    close(pb->file);
    std::free(pb);
}

bool toolRunning(int pid) {
    siginfo_t info{};  // WNOWAIT: waitTool still reaps it
    // While the child runs, WNOHANG makes waitid succeed and leave si_pid at 0. An id already
    // reaped makes it fail, which gives false.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

#endif

}  // namespace pbcli::test
