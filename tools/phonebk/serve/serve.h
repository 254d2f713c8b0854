// `phonebk serve`: one book in a browser, on the loopback address only.
//
// Every request needs a Host header that names the loopback address and the
// server's port (so a page of another site that rebinds its name to
// 127.0.0.1 is refused); every API call the server's random access token in
// a header (the page takes it from the fragment of the URL the server prints,
// which no browser sends on and no cookie carries to other ports), and every
// change a POST with the anti-forgery token of the page that makes it.
#ifndef PHONEBK_CLI_SERVE_H
#define PHONEBK_CLI_SERVE_H

#include <memory>
#include <string>

#include "context.h"
#include "serve_api.h"

namespace pbcli {

class BookServer {
public:
    BookServer(std::string book, std::string codepage, CommandLine commandLine);
    ~BookServer();
    BookServer(const BookServer &) = delete;
    BookServer &operator=(const BookServer &) = delete;

    // Binds 127.0.0.1 at `port`, or at a free port for 0; false when it cannot.
    bool bind(int port);
    int port() const;
    // The address to open, with the access token in its fragment.
    std::string url() const;
    // Answers requests until stop().
    void listen();
    void stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

int cmdServe(const Context &ctx, const std::string &path, int port, const CommandLine &commandLine);

}  // namespace pbcli

#endif
