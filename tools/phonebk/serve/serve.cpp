/*
 * Puts a three-file page and the book's JSON API behind one loopback server and decides which
 * requests get through. A request passes the host check, then the static files, then the access
 * token, and for a POST the origin and session checks, before callApi() hands it to BookApi. The
 * access token stays the same for the life of the server; the session tokens are a bounded list
 * behind a mutex, because handlers run on several threads. The order of calls is construct, bind,
 * read the URL, then listen, which blocks until stop().
 */
#include "serve.h"

#include <deque>
#include <mutex>
#include <random>
#include <sstream>

#include "http_server.h"
#include "serve_api.h"
#include "session.h"
#include "status.h"
#include "web_assets.h"

namespace pbcli {

namespace {

constexpr const char *kTokenHeader = "X-Phonebk-Token";
constexpr const char *kSessionHeader = "X-Phonebk-Session";
constexpr size_t kSessions = 256;  // anti-forgery tokens kept, the oldest dropped first

// Four 32-bit words, each written as eight hex digits with the lowest first, give 32 characters.
// Writing digit by digit keeps the zeros that printing a whole word would drop: 0x1A comes out as
// "a1000000", so the length is fixed.
std::string randomToken() {
    std::random_device random;
    std::ostringstream s;
    s << std::hex;
    for (int k = 0; k < 4; ++k) {
        const uint32_t word = random();
        for (int b = 0; b < 8; ++b) s << ((word >> (4 * b)) & 0xF);
    }
    return s.str();
}

// Compares without stopping at the first difference.
bool sameToken(const std::string &a, const std::string &b) {
    // Tokens made here have one fixed length, so leaving early on a different length reveals
    // nothing about the characters.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // A bit once set in diff stays set, so one unequal byte anywhere leaves it nonzero.
    for (size_t k = 0; k < a.size(); ++k) diff |= static_cast<unsigned char>(a[k] ^ b[k]);
    return diff == 0;
}

// In every response, refusals of the HTTP layer included.
http::Headers securityHeaders() {
    // Inline scripts and styles are blocked by this policy, so the page's code and styling must
    // stay in /app.js and /app.css. no-store keeps answers, which carry entries and session
    // tokens, out of the browser's cache.
    return {{"Content-Security-Policy",
             "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
             "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
            {"X-Frame-Options", "DENY"},
            {"X-Content-Type-Options", "nosniff"},
            {"Referrer-Policy", "no-referrer"},
            {"Cache-Control", "no-store"}};
}

// The body has the same form as BookApi's refusals, so the page can read either kind with one
// piece of code.
void refuse(http::Response &res, int status, const std::string &message) {
    res.status = status;
    res.contentType = "application/json";
    res.body = refusalJson(message);
}

// What the HTTP layer refuses before a request reaches the book.
void refuseRequest(int status, http::Response &res) {
    switch (status) {
        case 413:
            // limits() sets the server's body bound from the same constant, so the text follows
            // the limit; the division drops any part of a MiB.
            return refuse(res, 413,
                          "the request is larger than " +
                              std::to_string(kMaxRequestBody / (1024 * 1024)) + " MiB");
        case 414: return refuse(res, 414, "the address of the request is too long");
        case 431:
            return refuse(res, 431,
                          "the request has too many headers, or headers that are too long");
        case 400: return refuse(res, 400, "the request could not be read");
        default: return refuse(res, status, "the request was refused");
    }
}

void page(http::Response &res, const char *body, const char *type) {
    res.body = body;
    res.contentType = type;
}

}  // namespace

struct BookServer::State {
    // http is built before access and sessions, which its handler uses through `this`. The handler
    // must therefore not run before construction ends, which holds while requests are answered
    // only in run().
    State(std::string book, std::string codepage, CommandLine commandLine)
        : api(std::move(book), std::move(codepage), std::move(commandLine)),
          http(
              limits(), securityHeaders(),
              [this](const http::Request &q, http::Response &r) { handle(q, r); }, refuseRequest) {}

    static http::Limits limits() {
        http::Limits l;
        l.bodyBytes = kMaxRequestBody;
        return l;
    }

    BookApi api;
    http::Server http;
    // Made once per server, so an address printed by an earlier run stops working after a restart.
    std::string access = randomToken();
    std::mutex sessionsMutex;
    std::deque<std::string> sessions;

    std::string newSession() {
        std::string s = randomToken();
        const std::lock_guard<std::mutex> hold(sessionsMutex);
        sessions.push_back(s);
        // One token is added at a time, so one removal restores the bound. A page whose token is
        // dropped gets a 403 on its next change and has to be reloaded.
        if (sessions.size() > kSessions) sessions.pop_front();
        return s;
    }
    bool knownSession(const std::string &s) {
        const std::lock_guard<std::mutex> hold(sessionsMutex);
        bool found = false;
        // Goes through the whole list even after a match, for the same reason that sameToken()
        // does not stop early.
        for (const std::string &known : sessions) found |= sameToken(known, s);
        // A request without the session header arrives here as an empty string, which must not
        // count as known.
        return found && !s.empty();
    }
    // The port is read on each request, since it is not yet known at construction. The match is
    // exact: with port 8080, "localhost:8080" passes and "localhost" alone does not.
    bool hostIsOurs(const http::Request &req) const {
        const std::string host = req.header("Host");
        const std::string p = ":" + std::to_string(http.port());
        return host == "127.0.0.1" + p || host == "localhost" + p;
    }
    bool originIsOurs(const http::Request &req) const {
        // A missing Origin passes because the session token is still demanded beside this check;
        // one that is sent must match in scheme, host and port.
        if (!req.hasHeader("Origin")) return true;
        const std::string origin = req.header("Origin");
        const std::string p = ":" + std::to_string(http.port());
        return origin == "http://127.0.0.1" + p || origin == "http://localhost" + p;
    }

    void handle(const http::Request &req, http::Response &res);
    void callApi(const http::Request &req, http::Response &res);
};

// The page's three files are the same for everyone and hold nothing secret;
// the API needs the access token in its header, and a change the session
// token that the page asks for with it.
void BookServer::State::handle(const http::Request &req, http::Response &res) {
    if (!hostIsOurs(req)) {
        return refuse(
            res, 403,
            "this server answers only requests for 127.0.0.1:" + std::to_string(http.port()));
    }
    const bool get = req.method == "GET";
    if (get && req.path == "/") return page(res, kIndexHtml, "text/html; charset=utf-8");
    if (get && req.path == "/app.js") return page(res, kAppJs, "text/javascript; charset=utf-8");
    if (get && req.path == "/app.css") return page(res, kAppCss, "text/css; charset=utf-8");
    // rfind() from position 0 tests for the prefix only. Methods other than GET and POST also end
    // here, before a token is looked at.
    if (req.path.rfind("/api/", 0) != 0 || (!get && req.method != "POST")) {
        return refuse(res, 404, "there is no such page");
    }
    if (!sameToken(req.header(kTokenHeader), access)) {
        return refuse(
            res, 403,
            "the access token is missing or wrong: open the address that `phonebk serve` printed");
    }
    // The page therefore has to call GET /api/session first and send the result with each POST.
    if (!get && (!originIsOurs(req) || !knownSession(req.header(kSessionHeader)))) {
        return refuse(res, 403, "a change needs the page's session token: reload the page");
    }
    if (get && req.path == "/api/session") {
        // The token is hex digits only, so it needs no JSON escaping.
        res.body = "{\"session\":\"" + newSession() + "\"}";
        return;
    }
    callApi(req, res);
}

void BookServer::State::callApi(const http::Request &req, http::Response &res) {
    ApiRequest a;
    a.method = req.method;
    a.path = req.path;
    a.query = req.query;
    a.body = req.body;
    const ApiResponse r = api.handle(a);
    res.status = r.status;
    // downloadName() leaves no quote or line break in the name, so it can stand between the quotes
    // as it is.
    if (!r.filename.empty())
        res.set("Content-Disposition", "attachment; filename=\"" + r.filename + "\"");
    res.contentType = r.contentType;
    res.body = r.body;
}

BookServer::BookServer(std::string book, std::string codepage, CommandLine commandLine)
    : state_(
          std::make_unique<State>(std::move(book), std::move(codepage), std::move(commandLine))) {}

BookServer::~BookServer() = default;

bool BookServer::bind(int port) { return state_->http.bind(port); }

int BookServer::port() const { return state_->http.port(); }

// Call it after bind(): with port 0 the real port is not chosen before that.
std::string BookServer::url() const {
    // The fragment never leaves the browser: no request line, log or
    // Referer carries it.
    return "http://127.0.0.1:" + std::to_string(port()) + "/#token=" + state_->access;
}

void BookServer::listen() { state_->http.run(); }

void BookServer::stop() { state_->http.stop(); }

int cmdServe(const Context &ctx, const std::string &path, int port,
             const CommandLine &commandLine) {
    if (port < 0 || port > 65535)
        throw ToolError(kExitRefused, "--port is 0 (any free port) to 65535");
    // The book must be a phonebook before the server starts; a damaged one is
    // served, so that the page can show the damage and repair it.
    { const Session probe(ctx, path, Access::Inspect); }
    // The probe is already destroyed here, so its session has ended before a request runs a
    // subcommand on the same book.
    BookServer server(path, ctx.codepage, commandLine);
    if (!server.bind(port)) {
        throw ToolError(kExitIo, "cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    ctx.out << "Serving " << path << " at " << server.url() << "\n"
            << "Open that address in a browser on this computer; press Ctrl-C to stop.\n";
    // listen() blocks, so without the flush a buffered or redirected output could hold the address
    // back until the server ends.
    ctx.out.flush();
    server.listen();
    return kExitOk;
}

}  // namespace pbcli
