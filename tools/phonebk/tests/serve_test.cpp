// `phonebk serve` over HTTP, request by request: the doors it keeps shut and
// the JSON interface the page uses, on a real server bound to a free port.
#if PHONEBK_CLI_SERVE

#include <httplib.h>

#include <thread>

#include "cli_support.h"
#include "serve.h"

namespace pbcli::test {
namespace {

using pb::test::readFile;

// Checks a server that takes its access token in a cookie or the query and its session token in a
// header. SetUp fills a book with Ann in slot 0 and Bob in slot 1, starts the server in a second
// thread, opens the page with the token from the address and reads the session token out of its
// HTML. The tests then send requests through one httplib client and check the answers, what the
// command line reads from the same file, or the file's bytes before and after. TearDown stops the
// server, then joins the thread.
class Serve : public PerFamily {
protected:
    void SetUp() override {
        book = dir.file("book.pb");
        ASSERT_EQ(cli(createArgs(book)).code, 0);
        ASSERT_EQ(cli({"add", book, "-n", "Ann Archer", "-N", "555-0101", "-f", "COMPANY=Acme"}).code, 0);
        ASSERT_EQ(cli({"add", book, "-n", "Bob Blue", "-N", "555-0102"}).code, 0);
        server = std::make_unique<BookServer>(book, "CP1252");
        ASSERT_TRUE(server->bind(0));
        thread = std::thread([this] { server->listen(); });
        // The port is known only once bind has succeeded, so the client is made after it.
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        const std::string url = server->url();
        token = url.substr(url.find("token=") + 6);
        // The page: sets the cookie and carries the session token.
        auto page = client->Get(("/?token=" + token).c_str());
        // An httplib result without a response tests false, and reading through it would be
        // undefined, so this check comes before the status.
        ASSERT_TRUE(page);
        ASSERT_EQ(page->status, 200);
        const std::string marker = "name=\"phonebk-session\" content=\"";
        const size_t at = page->body.find(marker);
        // Must come before the substr, where npos plus the marker's length would wrap round to a
        // small position and yield 32 wrong characters.
        ASSERT_NE(at, std::string::npos);
        session = page->body.substr(at + marker.size(), 32);
    }
    void TearDown() override {
        // Also runs after a failed SetUp, hence both conditions. listen() has to return before the
        // join can, so the server is stopped first.
        if (server) server->stop();
        if (thread.joinable()) thread.join();
    }

    // The cookie is written out on each request because the client keeps none from the page's
    // answer.
    httplib::Headers headers(bool withSession = true) const {
        httplib::Headers h{{"Cookie", "phonebk_token=" + token}};
        if (withSession) h.emplace("X-Phonebk-Session", session);
        return h;
    }
    httplib::Result get(const std::string &path) { return client->Get(path.c_str(), headers()); }
    httplib::Result post(const std::string &path, const std::string &body) {
        return client->Post(path.c_str(), headers(), body, "application/json");
    }
    // Needs a result that holds a response, and throws if its body is not JSON.
    static Json json(const httplib::Result &r) { return Json::parse(r->body); }

    std::string book, token, session;
    std::unique_ptr<BookServer> server;
    std::unique_ptr<httplib::Client> client;
    std::thread thread;
};

TEST_P(Serve, RefusesRequestsWithoutTheTokenOrForAnotherHost) {
    struct Case {
        const char *what;
        httplib::Headers headers;
        std::string path;
    };
    const std::string port = std::to_string(server->port());
    // The wrong tokens have the full 32 characters and the short one is a true beginning of the
    // right one, so both the value and the length must be checked. In the last two cases the
    // cookie is right and the Host alone is wrong.
    const Case cases[] = {
        {"no token", {}, "/api/state"},
        {"wrong token", {}, "/api/state?token=" + std::string(32, '0')},
        {"wrong cookie", {{"Cookie", "phonebk_token=" + std::string(32, 'f')}}, "/"},
        {"token of another length", {}, "/?token=" + token.substr(0, 31)},
        {"a rebound name", {{"Host", "attacker.example:" + port}, {"Cookie", "phonebk_token=" + token}}, "/api/state"},
        {"another port", {{"Host", "127.0.0.1:1"}, {"Cookie", "phonebk_token=" + token}}, "/api/state"},
    };
    for (const Case &c : cases) {
        auto r = client->Get(c.path.c_str(), c.headers);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, 403) << c.what;
        EXPECT_NE(json(r)["error"].get<std::string>(), "") << c.what;
    }
    // localhost is a second name of the server, accepted with the same port and cookie.
    auto local = client->Get("/api/state", {{"Host", "localhost:" + port}, {"Cookie", "phonebk_token=" + token}});
    ASSERT_TRUE(local);
    EXPECT_EQ(local->status, 200);
}

TEST_P(Serve, SetsTheCookieAndForbidsFramingAndOtherScripts) {
    auto page = client->Get(("/?token=" + token).c_str());
    ASSERT_TRUE(page);
    // HttpOnly keeps the cookie from scripts, and SameSite=Strict keeps a browser from sending it
    // with requests that other sites start.
    EXPECT_NE(page->get_header_value("Set-Cookie").find("HttpOnly; SameSite=Strict"), std::string::npos);
    EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
    const std::string csp = page->get_header_value("Content-Security-Policy");
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << csp;
    EXPECT_NE(csp.find("script-src 'self'"), std::string::npos) << csp;
    for (const char *asset : {"/app.js", "/app.css"}) {
        auto r = get(asset);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << asset;
        EXPECT_FALSE(r->body.empty()) << asset;
    }
}

// Each post carries the right cookie and a valid entry, so the 403s show that the cookie, which a
// browser attaches by itself, is not enough to change the book.
TEST_P(Serve, ChangesNeedThePagesSessionAndOrigin) {
    const auto before = readFile(book);
    const std::string body = R"({"name":"Eve","number":"1"})";
    auto none = client->Post("/api/entries", headers(false), body, "application/json");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 403);
    httplib::Headers forged = headers(false);
    forged.emplace("X-Phonebk-Session", std::string(32, 'a'));
    auto wrong = client->Post("/api/entries", forged, body, "application/json");
    EXPECT_EQ(wrong->status, 403);
    // headers() builds a new list, so the Origin added here reaches this one request only. Its
    // session is right, which leaves the origin as the reason for the refusal.
    httplib::Headers foreign = headers();
    foreign.emplace("Origin", "http://attacker.example");
    auto cross = client->Post("/api/entries", foreign, body, "application/json");
    EXPECT_EQ(cross->status, 403);
    // A GET never changes the book.
    auto viaGet = client->Get("/api/entries/0/remove", headers());
    EXPECT_EQ(viaGet->status, 404);
    EXPECT_EQ(readFile(book), before);
}

// Member numbers are slots: 0 is Ann, 1 is Bob and 2 is Carl, who is added first so that the group
// can take him in later.
TEST_P(Serve, AddsJoinsEditsAndRemovesAsTheCommandLineWould) {
    auto carl = post("/api/entries", R"({"name":"-Carl --force","number":"555-0103","fields":{"0":"Initech","EMAIL":"c@x.example"}})");
    ASSERT_EQ(carl->status, 200) << carl->body;
    EXPECT_EQ(json(carl)["name"], "-Carl --force");  // a value is never read as an option
    EXPECT_EQ(json(carl)["fields"]["COMPANY"], "Initech");
    EXPECT_EQ(json(carl)["fields"]["EMAIL"], "c@x.example");

    auto group = post("/api/entries", R"({"type":"group","name":"Drivers","members":[0,1]})");
    ASSERT_EQ(group->status, 200) << group->body;
    const unsigned g = json(group)["slot"];
    EXPECT_EQ(json(group)["members"], Json::array({0, 1}));

    auto join = post("/api/groups/" + std::to_string(g) + "/join", R"({"member":2})");
    ASSERT_EQ(join->status, 200) << join->body;
    EXPECT_EQ(json(join)["members"], Json::array({0, 1, 2}));
    auto leave = post("/api/groups/" + std::to_string(g) + "/leave", R"({"member":0})");
    ASSERT_EQ(leave->status, 200) << leave->body;
    // The last member takes the place of the one that left.
    EXPECT_EQ(json(leave)["members"], Json::array({2, 1}));

    auto edit = post("/api/entries/1", R"({"number":"555-0199"})");
    ASSERT_EQ(edit->status, 200) << edit->body;
    EXPECT_EQ(json(edit)["number"], "555-0199");
    // Ann has left the group by now, so it does not list her when her slot is emptied.
    auto removed = post("/api/entries/0/remove", "{}");
    ASSERT_EQ(removed->status, 200) << removed->body;

    // The page reads what the command line reads.
    const Outcome list = cli({"--json", "list", book});
    ASSERT_EQ(list.code, 0) << list.err;
    auto viaPage = get("/api/entries");
    ASSERT_EQ(viaPage->status, 200);
    EXPECT_EQ(json(viaPage)["entries"], list.json()["entries"]);
    EXPECT_EQ(cli({"check", book}).code, 0);
}

TEST_P(Serve, SearchesWithTheLibrarysSearches) {
    struct Case {
        httplib::Params query;
        std::vector<unsigned> slots;
    };
    // Params hold plain text that the client encodes, so * and ? are written as themselves.
    // Without words=1 the text archer ann finds nothing, while with it Ann Archer is found in slot
    // 0.
    const Case cases[] = {
        {{{"q", "ann*"}}, {0}},
        {{{"q", "*BLUE"}}, {1}},
        {{{"q", "b?b*"}}, {1}},
        {{{"q", "archer ann"}, {"words", "1"}}, {0}},
        {{{"q", "archer ann"}}, {}},
        {{{"q", "nobody"}}, {}},
    };
    for (const Case &c : cases) {
        auto r = client->Get("/api/entries", c.query, headers());
        ASSERT_TRUE(r);
        // The parameters are sorted by name and q comes before words, so begin() is the search
        // text.
        ASSERT_EQ(r->status, 200) << c.query.begin()->second << " " << r->body;
        std::vector<unsigned> slots;
        // The parsed answer has to outlive the loop over its entries, hence the variable.
        const Json found = json(r);
        for (const Json &e : found["entries"]) slots.push_back(e["slot"]);
        EXPECT_EQ(slots, c.slots) << c.query.begin()->second;
    }
}

TEST_P(Serve, RefusalsSayWhyAndLeaveTheBookAsItWas) {
    struct Case {
        const char *path;
        std::string body;
        int status;
        Json field;  // the form part the message is shown beside
    };
    // Well-formed requests that the book cannot take give 422: a second Ann with the same number,
    // a member in empty slot 7, a join to slot 0, which is no group. Wrong types, an = in a field
    // name and an unknown entry type give 400.
    const Case cases[] = {
        {"/api/entries", R"({"name":"Ann Archer","number":"555-0101"})", 422, "name"},
        {"/api/entries", "{not json", 400, nullptr},
        {"/api/entries", "[1]", 400, nullptr},
        {"/api/entries", R"({"name":7})", 400, nullptr},
        {"/api/entries", R"({"name":"X","number":"1","mark":"yes"})", 400, nullptr},
        {"/api/entries", R"({"name":"X","number":"1","fields":{"a=b":"c"}})", 400, nullptr},
        {"/api/entries", R"({"type":"robot","name":"X"})", 400, nullptr},
        {"/api/entries", R"({"type":"group","name":"G","members":[0,"1"]})", 400, nullptr},
        {"/api/entries", R"({"type":"group","name":"G","members":[7]})", 422, nullptr},
        {"/api/entries/900", R"({"name":"X"})", 404, nullptr},
        {"/api/entries/70000", R"({"name":"X"})", 404, nullptr},
        {"/api/groups/0/join", R"({"member":1})", 422, nullptr},
        {"/api/groups/0/join", R"({})", 400, nullptr},
        {"/api/no/such/thing", "{}", 404, nullptr},
    };
    const auto before = readFile(book);
    for (const Case &c : cases) {
        auto r = post(c.path, c.body);
        ASSERT_TRUE(r) << c.path << " " << c.body;
        EXPECT_EQ(r->status, c.status) << c.path << " " << c.body << " -> " << r->body;
        const Json j = json(r);
        const std::string error = j["error"].get<std::string>();
        EXPECT_FALSE(error.empty()) << r->body;
        // The tool's own JSON error is read down to its message.
        EXPECT_EQ(error.find("statusName"), std::string::npos) << r->body;
        EXPECT_NE(error.rfind("phonebk: ", 0), 0u) << r->body;
        // Null leaves the field unchecked; it does not claim that the answer has none.
        if (!c.field.is_null()) {
            EXPECT_EQ(j["field"], c.field) << r->body;
        }
        EXPECT_EQ(readFile(book), before) << c.path << " " << c.body;
    }
    // A body over the limit is refused before it is read.
    auto big = client->Post("/api/import", headers(), std::string(3 * 1024 * 1024, 'a'), "text/csv");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    EXPECT_EQ(readFile(book), before);
}

TEST_P(Serve, ImportsAnUploadAndExportsADownload) {
    const std::string card = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Dora Dale\r\nTEL;TYPE=fax:555-0104\r\nEND:VCARD\r\n";
    auto imported = client->Post("/api/import", headers(), card, "application/octet-stream");
    ASSERT_EQ(imported->status, 200) << imported->body;
    // No format is given and the content type says only bytes, so the card is recognised by its
    // content.
    EXPECT_EQ(json(imported)["added"].size(), 1u);

    auto csv = get("/api/export?format=csv");
    ASSERT_EQ(csv->status, 200) << csv->body;
    EXPECT_EQ(csv->get_header_value("Content-Disposition"), "attachment; filename=\"book.csv\"");
    EXPECT_NE(csv->body.find("Dora Dale"), std::string::npos);
    auto vcard = get("/api/export?format=vcard");
    ASSERT_EQ(vcard->status, 200);
    EXPECT_NE(vcard->body.find("FN:Dora Dale"), std::string::npos);
    auto older = get("/api/export?format=vcard&version=3.0");
    ASSERT_EQ(older->status, 200) << older->body;
    EXPECT_NE(older->body.find("VERSION:3.0"), std::string::npos);
    EXPECT_NE(older->body.find("TEL;TYPE=FAX"), std::string::npos);
    EXPECT_EQ(get("/api/export?format=pdf")->status, 400);
    EXPECT_EQ(get("/api/export?format=vcard&version=2.1")->status, 400);
    // A version belongs to vCard alone here, so giving one with csv is an error and not ignored.
    EXPECT_EQ(get("/api/export?format=csv&version=3.0")->status, 400);
}

TEST_P(Serve, ReadsTheBookAgainOnEveryRequest) {
    ASSERT_EQ(cli({"add", book, "-n", "Added Outside", "-N", "1"}).code, 0);
    auto r = client->Get("/api/entries", {{"q", "added*"}}, headers());
    ASSERT_EQ(r->status, 200);
    ASSERT_EQ(json(r)["entries"].size(), 1u);
    auto state = get("/api/state");
    // Two entries from SetUp and the one the command line has just added make 3, though the server
    // was running before the third was written.
    EXPECT_EQ(json(state)["info"]["entries"], 3);
    EXPECT_EQ(json(state)["check"]["sound"], true);
}

TEST_P(Serve, ShowsADamagedBookAndRepairsIt) {
    auto bytes = readFile(book);
    bytes.resize(bytes.size() - 10);  // the last record cut short
    pb::test::writeFile(book, bytes);

    auto state = get("/api/state");
    ASSERT_EQ(state->status, 200) << state->body;
    EXPECT_EQ(json(state)["check"]["sound"], false);
    auto list = get("/api/entries");
    ASSERT_EQ(list->status, 200) << list->body;
    // Ann in slot 0 is whole and stays listed, while the cut record in slot 1 is left out and
    // named in the warning.
    EXPECT_EQ(json(list)["entries"].size(), 1u);
    EXPECT_NE(json(list)["warning"].get<std::string>().find("slot 1"), std::string::npos) << list->body;

    auto add = post("/api/entries", R"({"name":"Eve","number":"1"})");
    EXPECT_EQ(add->status, 409) << add->body;
    // The refused add must leave the damaged bytes exactly as they are, since the repair below
    // starts from them.
    EXPECT_EQ(readFile(book), bytes);

    auto repaired = post("/api/repair", "{}");
    ASSERT_EQ(repaired->status, 200) << repaired->body;
    EXPECT_EQ(json(get("/api/state"))["check"]["sound"], true);
    EXPECT_EQ(cli({"check", book}).code, 0);
}

// The parameter is a bool, so each test runs once for both of its values.
INSTANTIATE_TEST_SUITE_P(Families, Serve, ::testing::Bool(), familyLabel);

}  // namespace
}  // namespace pbcli::test

#endif
