// Starting the tool as a process of its own.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "cli_support.h"

namespace pbcli::test {

// Forks and executes the tool with its output sent to files, /dev/null or a pipe nobody reads, and
// returns the child's pid at once. The caller then passes that pid to waitTool, which turns the
// way the child ended into one number. copyOfTool puts an executable in a temporary directory,
// whose path can be given as the tool to start.
int startTool(const std::vector<std::string> &args, const std::string &stdoutPath, const std::string &stderrPath,
              int asUser, const std::string &tool) {
    std::vector<std::string> all{tool.empty() ? std::string(PHONEBK_CLI_EXE) : tool};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int closedPipe[2] = {-1, -1};
    // The read end is closed before the fork, so neither process holds it and the child's writes
    // find no reader.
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
        // The group goes first, since a process that has given up root may no longer change its
        // group.
        if (asUser >= 0 && (setgid(static_cast<gid_t>(asUser)) != 0 || setuid(static_cast<uid_t>(asUser)) != 0)) {
            _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (closedPipe[1] >= 0) close(closedPipe[1]);
    return pid;
}

std::string copyOfTool(const TempDir &dir) {
    const std::string copy = dir.file("phonebk");
    std::filesystem::copy_file(PHONEBK_CLI_EXE, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

int waitTool(int pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by signal 13 gives 128 + 13 = 141.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace pbcli::test
