// A plain HTTP client for the tests of `phonebk serve`, over the same
// Boost.Beast as the server, so that it runs wherever the server does; and
// raw connections, for requests no well-behaved client sends.
#ifndef PHONEBK_CLI_TESTS_SERVE_TEST_CLIENT_H
#define PHONEBK_CLI_TESTS_SERVE_TEST_CLIENT_H

#if defined(_WIN32) && !defined(_WIN32_WINNT)
#define _WIN32_WINNT 0x0601
#endif

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace pbcli::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Reply {
    int status = 0;  // 0: no answer (the connection closed, or nothing came in time)
    HeaderList headers;
    std::string body;

    std::string header(const std::string &name) const {
        for (const auto &[key, value] : headers) {
            if (boost::beast::iequals(key, name)) return value;
        }
        return {};
    }
    bool hasHeader(const std::string &name) const {
        for (const auto &h : headers) {
            if (boost::beast::iequals(h.first, name)) return true;
        }
        return false;
    }
};

// One connection; its operations give up after `wait`.
class Connection {
public:
    explicit Connection(int port, std::chrono::milliseconds wait = std::chrono::seconds(15))
        : stream_(io_), wait_(wait) {
        boost::beast::error_code ec;
        stream_.socket().connect(
            {boost::asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
        connected_ = !ec;
    }
    bool connected() const { return connected_; }

    // Sends raw bytes; false once the server has closed or reset the connection.
    bool send(const std::string &bytes) {
        boost::beast::error_code result = boost::asio::error::timed_out;
        bool done = false;
        stream_.expires_after(wait_);
        boost::asio::async_write(stream_, boost::asio::buffer(bytes),
                                 [&](boost::beast::error_code ec, size_t) {
                                     result = ec;
                                     done = true;
                                 });
        runUntil(done);
        return !result;
    }

    // The response that comes on this connection, if any.
    Reply receive() {
        namespace bhttp = boost::beast::http;
        Reply reply;
        bhttp::response_parser<bhttp::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        parser.header_limit(1024 * 1024);
        boost::beast::error_code result = boost::asio::error::timed_out;
        bool done = false;
        stream_.expires_after(wait_);
        bhttp::async_read(stream_, buffer_, parser, [&](boost::beast::error_code ec, size_t) {
            result = ec;
            done = true;
        });
        runUntil(done);
        if (result) return reply;
        const auto &m = parser.get();
        reply.status = static_cast<int>(m.result_int());
        for (const auto &f : m)
            reply.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        reply.body = m.body();
        return reply;
    }

    // Whether the server has closed this connection, without waiting.
    bool closedByServer() {
        boost::beast::error_code ec, ignored;
        auto &socket = stream_.socket();
        socket.non_blocking(true, ignored);
        char byte;
        socket.read_some(boost::asio::buffer(&byte, 1), ec);
        socket.non_blocking(false, ignored);
        return ec && ec != boost::asio::error::would_block && ec != boost::asio::error::try_again;
    }

private:
    // Until the operation's handler has run (the stream's timer may still be
    // pending after it).
    void runUntil(const bool &done) {
        io_.restart();
        while (!done && io_.run_one() > 0) {
        }
    }

    boost::asio::io_context io_;
    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    std::chrono::milliseconds wait_;
    bool connected_ = false;
};

// A request's head as a browser would send it, with a Host of this server
// unless `headers` name another.
inline std::string requestHead(int port, const std::string &method, const std::string &target,
                               const HeaderList &headers, size_t bodyBytes) {
    std::string head = method + " " + target + " HTTP/1.1\r\n";
    bool host = false;
    for (const auto &[name, value] : headers) {
        head += name + ": " + value + "\r\n";
        host |= boost::beast::iequals(name, "Host");
    }
    if (!host) head += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (method == "POST") head += "Content-Length: " + std::to_string(bodyBytes) + "\r\n";
    return head + "Connection: close\r\n\r\n";
}

// One request on a connection of its own. A body the server refuses before
// reading it may not be sent whole; its answer is read all the same.
inline Reply request(int port, const std::string &method, const std::string &target,
                     const HeaderList &headers = {}, const std::string &body = "") {
    Connection c(port);
    if (!c.connected()) return {};
    c.send(requestHead(port, method, target, headers, body.size()) + body);
    return c.receive();
}

}  // namespace pbcli::test

#endif
