#include "serve.h"

#include <httplib.h>

#include <deque>
#include <mutex>
#include <random>
#include <sstream>

#include "serve_api.h"
#include "session.h"
#include "status.h"
#include "web_assets.h"

namespace pbcli {

namespace {

constexpr const char *kCookie = "phonebk_token";
constexpr size_t kSessions = 256;  // anti-forgery tokens kept, the oldest dropped first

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
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t k = 0; k < a.size(); ++k) diff |= static_cast<unsigned char>(a[k] ^ b[k]);
    return diff == 0;
}

std::string cookieValue(const httplib::Request &req, const std::string &name) {
    const std::string cookies = req.get_header_value("Cookie");
    std::istringstream in(cookies);
    for (std::string part; std::getline(in, part, ';');) {
        const size_t start = part.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        part.erase(0, start);
        if (part.compare(0, name.size() + 1, name + "=") == 0) return part.substr(name.size() + 1);
    }
    return {};
}

void securityHeaders(httplib::Response &res) {
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                   "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
}

void refuse(httplib::Response &res, int status, const std::string &message) {
    res.status = status;
    res.set_content(refusalJson(message), "application/json");
}

std::string replaceAll(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

struct BookServer::State {
    State(std::string book, std::string codepage, CommandLine commandLine)
        : api(std::move(book), std::move(codepage), std::move(commandLine)) {}

    BookApi api;
    httplib::Server http;
    std::string access = randomToken();
    int port = 0;
    std::mutex sessionsMutex;
    std::deque<std::string> sessions;

    std::string newSession() {
        std::string s = randomToken();
        const std::lock_guard<std::mutex> hold(sessionsMutex);
        sessions.push_back(s);
        if (sessions.size() > kSessions) sessions.pop_front();
        return s;
    }
    bool knownSession(const std::string &s) {
        const std::lock_guard<std::mutex> hold(sessionsMutex);
        bool found = false;
        for (const std::string &known : sessions) found |= sameToken(known, s);
        return found && !s.empty();
    }
    bool hostIsOurs(const httplib::Request &req) const {
        const std::string host = req.get_header_value("Host");
        const std::string p = ":" + std::to_string(port);
        return host == "127.0.0.1" + p || host == "localhost" + p;
    }
    bool originIsOurs(const httplib::Request &req) const {
        if (!req.has_header("Origin")) return true;
        const std::string origin = req.get_header_value("Origin");
        const std::string p = ":" + std::to_string(port);
        return origin == "http://127.0.0.1" + p || origin == "http://localhost" + p;
    }
    bool authorised(const httplib::Request &req) const {
        const std::string given = req.has_param("token") ? req.get_param_value("token") : cookieValue(req, kCookie);
        return sameToken(given, access);
    }

    void routes();
};

void BookServer::State::routes() {
    http.set_payload_max_length(kMaxRequestBody);

    // Every request: the loopback host and port, and the access token.
    http.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        securityHeaders(res);
        if (!hostIsOurs(req)) {
            refuse(res, 403, "this server answers only requests for 127.0.0.1:" + std::to_string(port));
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!authorised(req)) {
            refuse(res, 403, "the access token is missing or wrong: open the address that `phonebk serve` printed");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method == "POST" && (!originIsOurs(req) || !knownSession(req.get_header_value("X-Phonebk-Session")))) {
            refuse(res, 403, "a change needs the page's session token: reload the page");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    http.Get("/", [this](const httplib::Request &, httplib::Response &res) {
        res.set_header("Set-Cookie", std::string(kCookie) + "=" + access + "; Path=/; HttpOnly; SameSite=Strict");
        res.set_content(replaceAll(kIndexHtml, "{{session}}", newSession()), "text/html; charset=utf-8");
    });
    http.Get("/app.js", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(kAppJs, "text/javascript; charset=utf-8");
    });
    http.Get("/app.css", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(kAppCss, "text/css; charset=utf-8");
    });

    auto api = [this](const httplib::Request &req, httplib::Response &res) {
        ApiRequest a;
        a.method = req.method;
        a.path = req.path;
        for (const auto &[key, value] : req.params) {
            if (key != "token") a.query[key] = value;
        }
        a.body = req.body;
        const ApiResponse r = this->api.handle(a);
        res.status = r.status;
        if (!r.filename.empty()) {
            res.set_header("Content-Disposition", "attachment; filename=\"" + r.filename + "\"");
        }
        res.set_content(r.body, r.contentType.c_str());
    };
    http.Get(R"(/api/.*)", api);
    http.Post(R"(/api/.*)", api);

    http.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (!res.body.empty()) return;
        if (res.status == 413) {
            refuse(res, 413, "the request is larger than " + std::to_string(kMaxRequestBody / (1024 * 1024)) + " MiB");
        } else if (res.status == 404) {
            refuse(res, 404, "there is no such page");
        } else if (res.status == 400) {
            refuse(res, 400, "the request could not be read (a POST needs a body, if only an empty one)");
        } else {
            refuse(res, res.status, "the request was refused");
        }
    });
}

BookServer::BookServer(std::string book, std::string codepage, CommandLine commandLine)
    : state_(std::make_unique<State>(std::move(book), std::move(codepage), std::move(commandLine))) {
    state_->routes();
}

BookServer::~BookServer() = default;

bool BookServer::bind(int port) {
    if (port == 0) {
        state_->port = state_->http.bind_to_any_port("127.0.0.1");
        return state_->port > 0;
    }
    if (!state_->http.bind_to_port("127.0.0.1", port)) return false;
    state_->port = port;
    return true;
}

int BookServer::port() const { return state_->port; }

std::string BookServer::url() const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + "/?token=" + state_->access;
}

void BookServer::listen() { state_->http.listen_after_bind(); }

void BookServer::stop() { state_->http.stop(); }

int cmdServe(const Context &ctx, const std::string &path, int port, const CommandLine &commandLine) {
    if (port < 0 || port > 65535) throw ToolError(kExitRefused, "--port is 0 (any free port) to 65535");
    // The book must be a phonebook before the server starts; a damaged one is
    // served, so that the page can show the damage and repair it.
    { const Session probe(ctx, path, Access::Inspect); }
    BookServer server(path, ctx.codepage, commandLine);
    if (!server.bind(port)) {
        throw ToolError(kExitIo, "cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    ctx.out << "Serving " << path << " at " << server.url() << "\n"
            << "Open that address in a browser on this computer; press Ctrl-C to stop.\n";
    ctx.out.flush();
    server.listen();
    return kExitOk;
}

}  // namespace pbcli
