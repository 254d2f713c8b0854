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

// Runs the tool inside the test process and keeps what it gave back: cli() builds an argv from the
// words, hands run() two string streams and packs the exit code and both texts into an Outcome.
// PerFamily repeats a suite for the narrow and the wide layout, with a fresh temporary folder for
// each test.
struct Outcome {
    int code = -1;
    std::string out, err;
    // Parsing throws on empty or plain text, so call this only after a --json run that printed a
    // result.
    Json json() const { return Json::parse(out); }
};

inline Outcome cli(const std::vector<std::string> &args) {
    std::vector<const char *> argv{"phonebk"};
    // argv borrows these characters, so args has to stay unchanged until run() returns.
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

inline std::string familyLabel(const ::testing::TestParamInfo<bool> &info) {
    return info.param ? "wide" : "narrow";
}

}  // namespace pbcli::test

#endif
