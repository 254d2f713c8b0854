// The JSON interface of `phonebk serve`: each request becomes one run of a
// subcommand of this tool, in-process and with --json, so that the page finds,
// refuses and changes exactly what the command line would, with the same
// lock, checks and words. Nothing in a request names a file: the book is the
// one given when the server started.
#ifndef PHONEBK_CLI_SERVE_API_H
#define PHONEBK_CLI_SERVE_API_H

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace pbcli {

struct ApiRequest {
    std::string method;                        // GET or POST
    std::string path;                          // /api/..., without the query
    std::map<std::string, std::string> query;  // decoded query parameters
    std::string body;                          // JSON, or the file of an import
};

struct ApiResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::string filename;  // set: the body is a download of this name
};

// The largest body the server accepts (an import file included).
constexpr size_t kMaxRequestBody = 2 * 1024 * 1024;

// The tool's command line, run in-process: the arguments (the first is the
// program's name), standard output and standard error; returns the exit
// code. The server is given it by whoever starts it, so that serve/ does not
// depend on the command line's layer.
using CommandLine =
    std::function<int(int argc, const char *const *argv, std::ostream &out, std::ostream &err)>;

class BookApi {
public:
    BookApi(std::string book, std::string codepage, CommandLine commandLine);

    // Answers one request; never throws.
    ApiResponse handle(const ApiRequest &request);

private:
    struct Run {
        int code = 0;
        std::string out, err;
    };
    // One subcommand with --json; `options` go before `--`, `operands` after it,
    // so no value a request carries is ever read as an option.
    Run run(const std::string &subcommand, const std::vector<std::string> &options,
            const std::vector<std::string> &operands);
    ApiResponse answer(const Run &r);

    ApiResponse state();
    ApiResponse entries(const ApiRequest &request);
    ApiResponse entry(unsigned slot);
    ApiResponse add(const std::string &body);
    ApiResponse edit(unsigned slot, const std::string &body);
    ApiResponse remove(unsigned slot);
    ApiResponse membership(unsigned group, bool join, const std::string &body);
    ApiResponse import(const ApiRequest &request);
    ApiResponse exportAs(const ApiRequest &request);
    ApiResponse whole(const std::string &subcommand);

    std::string book_;
    std::string codepage_;
    CommandLine commandLine_;
    std::mutex runs_;  // one subcommand at a time: each opens, locks and closes the book
};

// The refusal as the page shows it: {"error": message, "field": part,
// "rule": rule}, with `field` the part of the entry the message is about
// ("name", "number", "mark", "fields", "members") as the tool's JSON error
// names it, and `rule` the name of the rule broken; each null when none.
std::string refusalJson(const std::string &message, const std::string &part = "",
                        const std::string &rule = "");

}  // namespace pbcli

#endif
