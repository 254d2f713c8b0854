// The HTTP server over Boost.Beast and Boost.Asio: one acceptor on
// 127.0.0.1, one asynchronous connection object per client, so a client that
// sends slowly costs a timer and a few KiB, never a thread. Each connection
// reads a head within its time and size, then its body within its own, then
// answers; a refused request is answered once and its connection closed.
#include "http_server.h"

#if defined(_WIN32) && !defined(_WIN32_WINNT)
// Has to be defined before the Boost.Asio headers below, which read it.
#define _WIN32_WINNT 0x0601  // Windows 7: the oldest the socket calls below need
#endif

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <optional>
#include <string_view>
#include <thread>

namespace pbcli::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// The casts matter: tolower is undefined for a negative char, which a header byte above 0x7F can
// be.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX decoded; in a query, '+' is a space too. A '%' without two hex digits
// stays as it is.
std::string decode(std::string_view s, bool query) {
    std::string out;
    out.reserve(s.size());
    for (size_t k = 0; k < s.size(); ++k) {
        // The length is tested before the digits are read, so "%4" at the end stays as it is.
        // Decoding is a single pass: "%2541" becomes "%41", not "A".
        if (s[k] == '%' && k + 2 < s.size() && hexDigit(s[k + 1]) >= 0 && hexDigit(s[k + 2]) >= 0) {
            out += static_cast<char>(hexDigit(s[k + 1]) * 16 + hexDigit(s[k + 2]));
            k += 2;
        } else {
            out += query && s[k] == '+' ? ' ' : s[k];
        }
    }
    return out;
}

// Splits at the raw '?', '&' and '=' first and decodes the pieces afterwards, so an encoded %26 or
// %3D stays part of its key or value. "/a?x=1&&y" gives the path "/a", x as "1" and y as an empty
// text; the empty part between the two '&' is skipped.
void readTarget(std::string_view target, Request &r) {
    const size_t q = target.find('?');
    r.path = decode(target.substr(0, q), false);
    if (q == std::string_view::npos) return;
    std::string_view rest = target.substr(q + 1);
    while (!rest.empty()) {
        const size_t amp = rest.find('&');
        const std::string_view part = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (part.empty()) continue;
        const size_t eq = part.find('=');
        const std::string key = decode(part.substr(0, eq), true);
        r.query.emplace(
            key, eq == std::string_view::npos ? std::string() : decode(part.substr(eq + 1), true));
    }
}

// True for errors of Beast's HTTP category except the two that mean the client closed the
// connection, which deserve no answer. The size limits belong to that category too, so callers
// must test for them before this, or they would be answered with 400.
bool isParseError(const beast::error_code &ec) {
    return ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
           ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

}  // namespace

// The first match wins. A missing header and an empty one both give an empty text; hasHeader tells
// them apart.
std::string Request::header(const std::string &name) const {
    for (const auto &[key, value] : headers) {
        if (sameName(key, name)) return value;
    }
    return {};
}

bool Request::hasHeader(const std::string &name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto &h) { return sameName(h.first, name); });
}

void Response::set(const std::string &name, const std::string &value) {
    for (auto &h : headers) {
        if (sameName(h.first, name)) {
            h.second = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

// State shared by the acceptor and the connections, which hold plain references to it. With more
// than one thread, handler and refusal can be called for several connections at once, so they must
// bear concurrent calls.
struct Server::Impl {
    Impl(Limits l, Headers a, Handler h, Refusal r)
        : limits(l), always(std::move(a)), handler(std::move(h)), refusal(std::move(r)) {}

    Limits limits;
    Headers always;
    Handler handler;
    Refusal refusal;
    std::atomic<size_t> open{0};  // before io: connections left in it count down as it goes
    int port = 0;
    asio::io_context io;
    tcp::acceptor acceptor{io};

    void accept();
};

namespace {

// One client's connection, a chain of asynchronous steps: readHead, onHead, readBody, onBody,
// send, then readHead again or linger. Each pending step holds a shared_ptr to the object; when a
// step starts no other, the last one goes, the socket closes and the count of open connections
// drops. The object must therefore be owned by a shared_ptr before readHead is called.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Server::Impl &server, tcp::socket socket)
        : server_(server), stream_(std::move(socket)) {
        ++server_.open;
    }
    ~Connection() { --server_.open; }

    void readHead() {
        // A parser serves one message only, so each request gets a new one. buffer_ is kept, since
        // it may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(server_.limits.headBytes));
        parser_->body_limit(server_.limits.bodyBytes);
        stream_.expires_after(server_.limits.headTime);
        bhttp::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, size_t) { self->onHead(ec); });
    }

private:
    void onHead(beast::error_code ec) {
        if (ec == bhttp::error::header_limit) return refuse(lineCut() ? 414 : 431);
        // A declared Content-Length over the bound is reported here already, before any of the
        // body is read.
        if (ec == bhttp::error::body_limit) return refuse(413);
        if (isParseError(ec)) return refuse(400);
        if (ec) return;  // closed, timed out, reset: dropped
        const auto &fields = parser_->get();
        if (static_cast<size_t>(std::distance(fields.begin(), fields.end())) >
            server_.limits.headers) {
            return refuse(431);
        }
        if (sameName(std::string_view(fields[bhttp::field::expect].data(),
                                      fields[bhttp::field::expect].size()),
                     "100-continue")) {
            // The client waits for this before it sends the body.
            auto go =
                std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, 11);
            stream_.expires_after(server_.limits.writeTime);
            // The write only refers to the message, so the handler holds `go` to keep it alive
            // until the write is done.
            return bhttp::async_write(stream_, *go,
                                      [self = shared_from_this(), go](beast::error_code e, size_t) {
                                          if (!e) self->readBody();
                                      });
        }
        readBody();
    }

    void readBody() {
        // Replaces the head's deadline, so time spent on the head is not taken from the body's.
        stream_.expires_after(server_.limits.bodyTime);
        bhttp::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, size_t) { self->onBody(ec); });
    }

    void onBody(beast::error_code ec) {
        if (ec == bhttp::error::body_limit) return refuse(413);
        if (isParseError(ec)) return refuse(400);
        if (ec) return;
        auto &message = parser_->get();
        Request request;
        request.method = std::string(message.method_string());
        readTarget(std::string_view(message.target().data(), message.target().size()), request);
        for (const auto &field : message) {
            request.headers.emplace_back(std::string(field.name_string()),
                                         std::string(field.value()));
        }
        request.body = std::move(message.body());
        Response response;
        try {
            server_.handler(request, response);
        } catch (...) {
            // Starts afresh, so nothing the handler had filled in before it threw reaches the
            // client.
            response = Response{};
            response.status = 500;
            server_.refusal(500, response);
        }
        send(std::move(response), message.keep_alive());
    }

    // The head grew past its bound before its first line ended: the target is too long.
    bool lineCut() const {
        const auto data = buffer_.data();
        const std::string_view seen(static_cast<const char *>(data.data()), data.size());
        return seen.find("\r\n") == std::string_view::npos;
    }

    void refuse(int status) {
        Response response;
        response.status = status;
        server_.refusal(status, response);
        // Never kept alive: part of the request may be unread and would be taken for the start of
        // the next one.
        send(std::move(response), false);
    }

    void send(Response r, bool keepAlive) {
        // Set after the handler has run, so these headers replace any of the same name that it
        // chose.
        for (const auto &[name, value] : server_.always) r.set(name, value);
        // A member rather than a local, because the asynchronous write refers to it until it ends;
        // cleared here of the previous answer on a kept connection.
        response_ = {};
        response_.version(11);
        response_.result(static_cast<unsigned>(r.status));
        for (const auto &[name, value] : r.headers) response_.set(name, value);
        response_.set(bhttp::field::content_type, r.contentType);
        response_.body() = std::move(r.body);
        response_.keep_alive(keepAlive);
        // Derives Content-Length from the body, so it must follow the body's assignment.
        response_.prepare_payload();
        stream_.expires_after(server_.limits.writeTime);
        bhttp::async_write(stream_, response_,
                           [self = shared_from_this(), keepAlive](beast::error_code ec, size_t) {
                               if (ec) return;
                               if (keepAlive) return self->readHead();
                               self->linger();
                           });
    }

    // After a refusal, what the client still sends is read and dropped for a
    // moment before the connection closes, so that it reads the answer
    // rather than a reset.
    void linger() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        // Set once and not renewed by drain(), so the second bounds the whole wait however much
        // the client sends.
        stream_.expires_after(std::chrono::seconds(1));
        drain();
    }
    void drain() {
        stream_.async_read_some(asio::buffer(scrap_),
                                [self = shared_from_this()](beast::error_code ec, size_t) {
                                    if (!ec) self->drain();
                                });
    }

    Server::Impl &server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    bhttp::response<bhttp::string_body> response_;
    char scrap_[4096];
};

}  // namespace

void Server::Impl::accept() {
    // The strand keeps one connection's handlers and its timer from running at the same time on
    // different threads; separate connections still run in parallel.
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (!acceptor.is_open()) return;
        if (!ec && open < limits.connections) {
            // The constructor raises `open` before accept() is called again, so the next client is
            // checked against a count that includes this one.
            std::make_shared<Connection>(*this, std::move(socket))->readHead();
        }
        accept();  // a connection over the bound is closed as `socket` goes
    });
}

Server::Server(Limits limits, Headers always, Handler handler, Refusal refusal)
    : impl_(std::make_unique<Impl>(limits, std::move(always), std::move(handler),
                                   std::move(refusal))) {}

// Defined here, where Impl is complete, as unique_ptr needs in order to delete it.
Server::~Server() = default;

// Each step runs only if those before it succeeded. On failure the acceptor is closed again, so
// bind can be called once more with another port.
bool Server::bind(int port) {
    beast::error_code ec;
    tcp::acceptor &a = impl_->acceptor;
    const tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"),
                           static_cast<unsigned short>(port));
    a.open(at.protocol(), ec);
#ifdef _WIN32
    // Windows lets another program bind a port held with SO_REUSEADDR; this
    // one may not be shared.
    if (!ec)
        a.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true),
                     ec);
#else
    if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    if (!ec) a.bind(at, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        a.close(ec);
        return false;
    }
    // Read back from the socket, since port 0 lets the system pick a free one.
    impl_->port = a.local_endpoint().port();
    return true;
}

int Server::port() const { return impl_->port; }

void Server::run() {
    // Queued before any thread runs, because io.run() returns at once when there is no work. After
    // that the pending accept keeps it busy.
    impl_->accept();
    std::vector<std::thread> more;
    // The calling thread counts as one: threads = 4 starts three more, and 1 starts none.
    for (int k = 1; k < impl_->limits.threads; ++k) more.emplace_back([this] { impl_->io.run(); });
    impl_->io.run();
    for (std::thread &t : more) t.join();
}

// Makes run() return once the handlers now executing are done, without waiting for open
// connections; those are released when Impl is destroyed. The context is not restarted, so a later
// run() would return at once.
void Server::stop() { impl_->io.stop(); }

}  // namespace pbcli::http
