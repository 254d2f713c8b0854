// A small HTTP/1.1 server on one loopback address, for `phonebk serve`: the
// requests and responses as plain values, and the bounds that keep a slow
// or oversized client from holding the server back or filling its memory.
// Nothing here knows the book; nothing outside http_server.cpp sees the
// library underneath.
#ifndef PHONEBK_CLI_HTTP_SERVER_H
#define PHONEBK_CLI_HTTP_SERVER_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pbcli::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;                        // GET, POST, ...
    std::string path;                          // decoded, without the query
    std::map<std::string, std::string> query;  // decoded query parameters
    Headers headers;                           // in the order sent
    std::string body;

    // The first value of a header, by name without regard to case; empty
    // when the request has none.
    std::string header(const std::string &name) const;
    bool hasHeader(const std::string &name) const;
};

struct Response {
    int status = 200;
    Headers headers;
    std::string contentType = "application/json";
    std::string body;

    void set(const std::string &name, const std::string &value);
};

struct Limits {
    std::chrono::milliseconds headTime{
        5000};  // from the connection or the last answer to a whole head
    std::chrono::milliseconds bodyTime{10000};  // from the head to the whole body
    std::chrono::milliseconds writeTime{10000};
    size_t headBytes =
        16 * 1024;         // the request line and every header (431 beyond, 414 for the line)
    size_t headers = 100;  // 431 beyond
    size_t bodyBytes = 2 * 1024 * 1024;  // 413 beyond
    size_t connections = 256;            // open at once; further ones are closed at once
    int threads = 4;                     // that run handlers
};

class Server {
public:
    using Handler = std::function<void(const Request &, Response &)>;
    // The response to a request this layer refuses before the handler sees
    // it (400, 413, 414, 431), with `status` already set.
    using Refusal = std::function<void(int status, Response &)>;

    // `always` goes into every response, the handler's and the refusals.
    Server(Limits limits, Headers always, Handler handler, Refusal refusal);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Binds 127.0.0.1 at `port`, or at a free port for 0; false when it cannot.
    bool bind(int port);
    int port() const;
    // Answers requests until stop(), on `limits.threads` threads.
    void run();
    // From any thread; run() returns soon after.
    void stop();

    struct Impl;  // defined and used in http_server.cpp only

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace pbcli::http

#endif
