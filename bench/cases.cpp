/*
 * Keeps the list of benchmark cases that the programs register and run.
 */
#include "cases.h"

namespace pb::bench {
namespace {
// Built on first use, because cases are added during static initialization, whose order across
// source files is not fixed.
std::vector<Case> &registry() {
    static std::vector<Case> cases;
    return cases;
}
}  // namespace

void addCase(Case c) { registry().push_back(std::move(c)); }
const std::vector<Case> &allCases() { return registry(); }

// "wide 2500 +window" becomes "wide 2500"; other names come back unchanged.
std::string peerConfig(const std::string &config) {
    const std::string suffix = " +window";
    if (config.size() > suffix.size() &&
        config.compare(config.size() - suffix.size(), suffix.size(), suffix) == 0)
        return config.substr(0, config.size() - suffix.size());
    return config;
}

}  // namespace pb::bench
