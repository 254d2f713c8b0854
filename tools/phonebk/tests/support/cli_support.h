// Running the tool in-process on fixture files.
#ifndef PHONEBK_CLI_TESTS_CLI_SUPPORT_H
#define PHONEBK_CLI_TESTS_CLI_SUPPORT_H

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app.h"
#include "support/book_image.h"
#include "support/files.h"

namespace pbcli::test {

using Json = nlohmann::ordered_json;
using pb::test::BookImage;
using pb::test::TempDir;

struct Outcome {
    int code = -1;
    std::string out, err;
    Json json() const { return Json::parse(out); }
};

inline Outcome cli(const std::vector<std::string> &args) {
    std::vector<const char *> argv{"phonebk"};
    for (const std::string &a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    Outcome r;
    r.code = pbcli::run(static_cast<int>(argv.size()), argv.data(), out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Test suites run once per family.
class PerFamily : public ::testing::TestWithParam<bool> {
protected:
    bool wide() const { return GetParam(); }
    std::vector<std::string> createArgs(const std::string &path) const {
        std::vector<std::string> a{"create", path};
        if (wide()) a.push_back("--wide");
        return a;
    }
    uint32_t headSize() const { return wide() ? 166 : 87; }
    TempDir dir;
};

// A small sound book: Ann (slot 0) and Bob (slot 1) in group Team (slot 2).
inline std::string makeTeam(const TempDir &dir, bool wide, const std::string &name = "team.pb") {
    const std::string path = dir.file(name);
    BookImage image(wide);
    image.addIndividual(0, "Ann", "555", 1, {"Acme", "", "", "", ""}, {2});
    image.addIndividual(1, "Bob", "556", 1, {"", "", "", "", ""}, {2});
    image.addGroup(2, "Team", 1, {0, 1});
    image.writeTo(path);
    return path;
}

// The tool as its own process, for what one process cannot show: locks
// between processes, standard output that fails. Starts it and returns its
// process id; `runTool` waits and gives the exit code. `tool` is the
// executable to run, the built one when empty.
inline const std::string kClosedPipe = "|closed";  // stdoutPath: a pipe nobody reads
int startTool(const std::vector<std::string> &args, const std::string &stdoutPath = "",
              const std::string &stderrPath = "", int asUser = -1, const std::string &tool = "");
int waitTool(int pid);
// Closes the file of a book opened through the library, as a host does
// (close(); on Windows _lclose for the narrow family, CloseHandle for the
// wide), and frees the handle.
void closeBook(PHONEBOOK *pb);
void closeBook(WPHONEBOOK *pb);

// Whether a process that startTool started has not ended yet (it is not
// waited for).
bool toolRunning(int pid);
inline int runTool(const std::vector<std::string> &args, const std::string &stdoutPath = "",
                   const std::string &stderrPath = "", int asUser = -1,
                   const std::string &tool = "") {
    return waitTool(startTool(args, stdoutPath, stderrPath, asUser, tool));
}

// A copy of the built tool in `dir`, for running it as another user: the
// build tree may lie where that user may not go (a clone in root's 0700
// home, say).
std::string copyOfTool(const TempDir &dir);

inline std::string familyLabel(const ::testing::TestParamInfo<bool> &info) {
    return info.param ? "wide" : "narrow";
}

}  // namespace pbcli::test

#endif
