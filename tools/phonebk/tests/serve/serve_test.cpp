// `phonebk serve` over HTTP, request by request: the doors it keeps shut and
// the JSON interface the page uses, on a real server bound to a free port.
#if PHONEBK_CLI_SERVE

#include <atomic>
#include <thread>

#include "check.h"
#include "cli_support.h"
#include "serve.h"
#include "serve_test_client.h"

namespace pbcli::test {
namespace {

using pb::test::readFile;

// Creates a book with two entries, Ann in slot 0 and Bob in slot 1, through the command line, then
// serves it from a second thread while the tests send requests and compare status, headers, JSON
// and the bytes of the file. SetUp cuts the access token out of the server's address and trades it
// for a session token; get and post send both, and tests of refusals build their own headers. The
// server and cli work on the same file, so a change by either is seen by the other. TearDown stops
// the server before it joins the thread.
class Serve : public PerFamily {
protected:
    void SetUp() override {
        book = dir.file("book.pb");
        ASSERT_EQ(cli(createArgs(book)).code, 0);
        ASSERT_EQ(
            cli({"add", book, "-n", "Ann Archer", "-N", "555-0101", "-f", "COMPANY=Acme"}).code, 0);
        ASSERT_EQ(cli({"add", book, "-n", "Bob Blue", "-N", "555-0102"}).code, 0);
        // Checks kept across requests, as the tool's serve keeps them.
        server = std::make_unique<BookServer>(
            book, "CP1252",
            [this](int n, const char *const *args, std::ostream &o, std::ostream &e) {
                return run(n, args, o, e, false, &checks);
            });
        ASSERT_TRUE(server->bind(0));
        port = server->port();
        thread = std::thread([this] { server->listen(); });
        const std::string url = server->url();
        token = url.substr(url.find("#token=") + 7);
        // The session token the page asks for with the access token.
        const Reply s = request(port, "GET", "/api/session", {{"X-Phonebk-Token", token}});
        ASSERT_EQ(s.status, 200) << s.body;
        session = Json::parse(s.body)["session"];
    }
    void TearDown() override {
        // Runs also when an ASSERT in SetUp failed, so the server may not exist and the thread may
        // not have started. The stop comes first because the join waits for listen() to return,
        // and a thread still joinable when destroyed would end the whole test program.
        if (server) server->stop();
        if (thread.joinable()) thread.join();
    }

    HeaderList headers(bool withSession = true) const {
        HeaderList h{{"X-Phonebk-Token", token}};
        if (withSession) h.emplace_back("X-Phonebk-Session", session);
        return h;
    }
    HeaderList with(HeaderList h, const std::string &name, const std::string &value) const {
        h.emplace_back(name, value);
        return h;
    }
    Reply get(const std::string &path) { return request(port, "GET", path, headers()); }
    Reply post(const std::string &path, const std::string &body) {
        return request(port, "POST", path, headers(), body);
    }
    // Throws on a body that is not JSON, which fails the test, so reading a refusal through it
    // also checks that the refusal is JSON.
    static Json json(const Reply &r) { return Json::parse(r.body); }

    // Declared before the server, and so destroyed after it, because the server's callback uses
    // this memo.
    CheckMemo checks;
    std::string book, token, session;
    int port = 0;
    std::unique_ptr<BookServer> server;
    std::thread thread;
};

// Each request spoils or misplaces a credential or names another host, and must get 403 with a
// message. In the query and cookie cases the token is the right one in the wrong place.
TEST_P(Serve, RefusesRequestsWithoutTheTokenOrForAnotherHost) {
    struct Case {
        const char *what;
        HeaderList headers;
        std::string path;
    };
    const std::string p = std::to_string(port);
    // The 31 characters are a true beginning of the token, so a comparison that stopped at the
    // shorter length would let them in. The last case asks for the page, which needs no token, so
    // there the Host alone is the reason for the refusal.
    const Case cases[] = {
        {"no token", {}, "/api/state"},
        {"wrong token", {{"X-Phonebk-Token", std::string(32, '0')}}, "/api/state"},
        {"token of another length", {{"X-Phonebk-Token", token.substr(0, 31)}}, "/api/state"},
        {"the token in the query", {}, "/api/state?token=" + token},
        {"the token in a cookie", {{"Cookie", "phonebk_token=" + token}}, "/api/state"},
        {"a session without the token", {{"X-Phonebk-Session", session}}, "/api/state"},
        {"a rebound name",
         {{"Host", "attacker.example:" + p}, {"X-Phonebk-Token", token}},
         "/api/state"},
        {"another port", {{"Host", "127.0.0.1:1"}, {"X-Phonebk-Token", token}}, "/api/state"},
        {"the page for a rebound name", {{"Host", "attacker.example:" + p}}, "/"},
    };
    for (const Case &c : cases) {
        const Reply r = request(port, "GET", c.path, c.headers);
        EXPECT_EQ(r.status, 403) << c.what;
        EXPECT_NE(json(r)["error"].get<std::string>(), "") << c.what;
    }
    const Reply local = request(port, "GET", "/api/state",
                                {{"Host", "localhost:" + p}, {"X-Phonebk-Token", token}});
    EXPECT_EQ(local.status, 200);
}

// The token travels in the address's fragment, which a browser keeps to
// itself, and then in a header of the page's own requests: no cookie (which
// every port of 127.0.0.1 would receive) and nothing secret in the page.
TEST_P(Serve, KeepsTheTokenOutOfCookiesQueriesAndThePage) {
    const std::string url = server->url();
    EXPECT_EQ(url.rfind("http://127.0.0.1:" + std::to_string(port) + "/#token=", 0), 0u) << url;
    EXPECT_EQ(token.size(), 32u);
    // Asked for without any token, as a browser does before the script has read the fragment, so
    // these three must answer 200 with no credential at all.
    for (const char *path : {"/", "/app.js", "/app.css"}) {
        const Reply r = request(port, "GET", path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_FALSE(r.hasHeader("Set-Cookie")) << path;
        EXPECT_EQ(r.body.find(token), std::string::npos) << path;
        EXPECT_EQ(r.body.find(session), std::string::npos) << path;
    }
    for (const Reply &r : {get("/api/state"), get("/api/session")}) {
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_FALSE(r.hasHeader("Set-Cookie"));
    }
    // Each page load has a session of its own.
    EXPECT_NE(json(get("/api/session"))["session"], session);
}

// Every answer forbids framing and other scripts, the refusals of malformed
// and oversized requests as much as the page.
TEST_P(Serve, EveryResponseCarriesTheSecurityHeaders) {
    struct Case {
        const char *what;
        std::string raw;  // empty: a GET of `path`
        std::string path;
        int status;
    };
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // An address of 20000 characters and a header of 17000 both pass 16 KiB (16384 bytes), yet the
    // status tells which part was too long: 414 or 431. The large body is only announced, never
    // sent, so a server that waited for it would give no answer and the status would stay 0.
    const Case cases[] = {
        {"the page", "", "/", 200},
        {"no token", "", "/api/state", 403},
        {"no such page", "", "/nothing", 404},
        {"a long address", "", "/" + std::string(20000, 'a'), 414},
        {"a long header",
         "GET / HTTP/1.1\r\n" + host + "X-Long: " + std::string(17000, 'b') + "\r\n\r\n", "", 431},
        {"a body too large",
         "POST /api/import HTTP/1.1\r\n" + host + "Content-Length: 3000000\r\n\r\n", "", 413},
        {"not HTTP", "GET / HTTP/1.1\r\nno colon here\r\n\r\n", "", 400},
    };
    for (const Case &c : cases) {
        Reply r;
        if (c.raw.empty()) {
            r = request(port, "GET", c.path);
        } else {
            Connection raw(port);
            raw.send(c.raw);
            r = raw.receive();
        }
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.header("X-Frame-Options"), "DENY") << c.what;
        EXPECT_NE(r.header("Content-Security-Policy").find("frame-ancestors 'none'"),
                  std::string::npos)
            << c.what;
        EXPECT_NE(r.header("Content-Security-Policy").find("script-src 'self'"), std::string::npos)
            << c.what;
        EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff") << c.what;
        if (c.status != 200) {
            EXPECT_NE(json(r)["error"].get<std::string>(), "") << c.what;
        }
    }
}

// One valid entry is posted with a different credential missing or wrong each time. Since the body
// would be accepted otherwise, a 403 can come only from the checks on tokens and origin.
TEST_P(Serve, ChangesNeedThePagesSessionAndOrigin) {
    const auto before = readFile(book);
    const std::string body = R"({"name":"Eve","number":"1"})";
    EXPECT_EQ(request(port, "POST", "/api/entries", headers(false), body).status, 403);
    // The access token is right and a session is present but made up, so its value has to be
    // compared, not just its presence.
    const HeaderList forged = with(headers(false), "X-Phonebk-Session", std::string(32, 'a'));
    EXPECT_EQ(request(port, "POST", "/api/entries", forged, body).status, 403);
    const HeaderList foreign = with(headers(), "Origin", "http://attacker.example");
    EXPECT_EQ(request(port, "POST", "/api/entries", foreign, body).status, 403);
    // The same host on port 1 is another origin, so a page served by some other local program is
    // refused too.
    const HeaderList otherPort = with(headers(), "Origin", "http://127.0.0.1:1");
    EXPECT_EQ(request(port, "POST", "/api/entries", otherPort, body).status, 403);
    // A session alone, without the access token, changes nothing.
    EXPECT_EQ(request(port, "POST", "/api/entries", {{"X-Phonebk-Session", session}}, body).status,
              403);
    // A GET never changes the book.
    EXPECT_EQ(get("/api/entries/0/remove").status, 404);
    // One comparison at the end covers all the requests above, as none of them may write to the
    // file.
    EXPECT_EQ(readFile(book), before);
}

// The steps build on each other: Carl takes slot 2, a group of Ann and Bob is made, Carl joins it,
// Ann leaves it and is then removed.
TEST_P(Serve, AddsJoinsEditsAndRemovesAsTheCommandLineWould) {
    const Reply carl = post(
        "/api/entries",
        R"({"name":"-Carl --force","number":"555-0103","fields":{"0":"Initech","EMAIL":"c@x.example"}})");
    ASSERT_EQ(carl.status, 200) << carl.body;
    EXPECT_EQ(json(carl)["name"], "-Carl --force");  // a value is never read as an option
    EXPECT_EQ(json(carl)["fields"]["COMPANY"], "Initech");
    EXPECT_EQ(json(carl)["fields"]["EMAIL"], "c@x.example");

    const Reply group =
        post("/api/entries", R"({"type":"group","name":"Drivers","members":[0,1]})");
    ASSERT_EQ(group.status, 200) << group.body;
    const unsigned g = json(group)["slot"];
    EXPECT_EQ(json(group)["members"], Json::array({0, 1}));

    const Reply join = post("/api/groups/" + std::to_string(g) + "/join", R"({"member":2})");
    ASSERT_EQ(join.status, 200) << join.body;
    EXPECT_EQ(json(join)["members"], Json::array({0, 1, 2}));
    const Reply leave = post("/api/groups/" + std::to_string(g) + "/leave", R"({"member":0})");
    ASSERT_EQ(leave.status, 200) << leave.body;
    // The last member takes the place of the one that left.
    EXPECT_EQ(json(leave)["members"], Json::array({2, 1}));

    const Reply edit = post("/api/entries/1", R"({"number":"555-0199"})");
    ASSERT_EQ(edit.status, 200) << edit.body;
    EXPECT_EQ(json(edit)["number"], "555-0199");
    const Reply removed = post("/api/entries/0/remove", "{}");
    ASSERT_EQ(removed.status, 200) << removed.body;

    // The page reads what the command line reads.
    const Outcome list = cli({"--json", "list", book});
    ASSERT_EQ(list.code, 0) << list.err;
    const Reply viaPage = get("/api/entries");
    ASSERT_EQ(viaPage.status, 200);
    EXPECT_EQ(json(viaPage)["entries"], list.json()["entries"]);
    EXPECT_EQ(cli({"check", book}).code, 0);
}

// Queries are written as they stand in an address: %2A is *, %3F is ? and + is a space. The
// pattern b?b* matches Bob Blue as b, one character, b and the rest, and *BLUE matches it whatever
// the case.
TEST_P(Serve, SearchesWithTheLibrarysSearches) {
    struct Case {
        std::string query;
        std::vector<unsigned> slots;
    };
    // Ann Archer is found by archer ann only with words=1, where the order of the words does not
    // matter; without it the same text finds nothing, and finding nothing is still a 200.
    const Case cases[] = {
        {"q=ann*", {0}},        {"q=%2ABLUE", {1}},
        {"q=b%3Fb*", {1}},      {"q=archer+ann&words=1", {0}},
        {"q=archer%20ann", {}}, {"q=nobody", {}},
    };
    for (const Case &c : cases) {
        const Reply r = get("/api/entries?" + c.query);
        ASSERT_EQ(r.status, 200) << c.query << " " << r.body;
        std::vector<unsigned> slots;
        // Kept in a variable because looping over an element of a temporary would leave the
        // reference dangling.
        const Json found = json(r);
        for (const Json &e : found["entries"]) slots.push_back(e["slot"]);
        EXPECT_EQ(slots, c.slots) << c.query;
    }
}

// Status 400 stands for a request that is malformed, 422 for a well-formed one the book cannot
// take, and 404 for a slot or address that is not there.
TEST_P(Serve, RefusalsSayWhyAndLeaveTheBookAsItWas) {
    struct Case {
        const char *path;
        std::string body;
        int status;
        Json field;  // the form part the message is shown beside, as the tool names it
        Json rule = nullptr;
    };
    // Slot 0 is Ann, not a group, so joining it gives 422, while the same address with no member
    // gives 400: the form of the body is judged first. 70000 does not fit in 16 bits, where it
    // would wrap to 4464, and must be refused as plainly as 900.
    const Case cases[] = {
        {"/api/entries", R"({"name":"Ann Archer","number":"555-0101"})", 422, "name", "duplicate"},
        {"/api/entries", R"({"name":"Ann Archer"})", 422, "number", "number-missing"},
        {"/api/entries", "{not json", 400, nullptr},
        {"/api/entries", "[1]", 400, nullptr},
        {"/api/entries", R"({"name":7})", 400, nullptr},
        {"/api/entries", R"({"name":"X","number":"1","mark":"yes"})", 400, nullptr},
        {"/api/entries", R"({"name":"X","number":"1","fields":{"a=b":"c"}})", 400, nullptr},
        {"/api/entries", R"({"type":"robot","name":"X"})", 400, nullptr},
        {"/api/entries", R"({"type":"group","name":"G","members":[0,"1"]})", 400, nullptr},
        {"/api/entries", R"({"type":"group","name":"G","members":[7]})", 422, "members",
         "member-empty"},
        {"/api/entries/900", R"({"name":"X"})", 404, nullptr},
        {"/api/entries/70000", R"({"name":"X"})", 404, nullptr},
        {"/api/groups/0/join", R"({"member":1})", 422, nullptr},
        {"/api/groups/0/join", R"({})", 400, nullptr},
        {"/api/no/such/thing", "{}", 404, nullptr},
    };
    const auto before = readFile(book);
    for (const Case &c : cases) {
        const Reply r = post(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.body << " -> " << r.body;
        const Json j = json(r);
        const std::string error = j["error"].get<std::string>();
        EXPECT_FALSE(error.empty()) << r.body;
        // The tool's own JSON error is read down to its message.
        EXPECT_EQ(error.find("statusName"), std::string::npos) << r.body;
        EXPECT_NE(error.rfind("phonebk: ", 0), 0u) << r.body;
        if (!c.field.is_null()) {
            EXPECT_EQ(j["field"], c.field) << r.body;
            EXPECT_EQ(j["rule"], c.rule) << r.body;
        }
        // No option of the command line reaches the page.
        EXPECT_EQ(error.find("--"), std::string::npos) << r.body;
        // Checked inside the loop, so that a change to the file is laid to the request that made
        // it.
        EXPECT_EQ(readFile(book), before) << c.path << " " << c.body;
    }
    // A body over the limit is refused before it is read.
    const Reply big =
        request(port, "POST", "/api/import", headers(), std::string(3 * 1024 * 1024, 'a'));
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(readFile(book), before);
}

TEST_P(Serve, AnUploadOfNoNamedFormatIsToldApartByTheTool) {
    // A card in UTF-16 without a byte-order mark, each ASCII character
    // followed by its zero byte.
    std::string wideCard;
    for (char c : std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Eve "
                              "East\r\nTEL;TYPE=FAX:555-0105\r\nEND:VCARD\r\n")) {
        wideCard += c;
        wideCard += '\0';
    }
    struct Case {
        const char *what, *query;
        std::string body;
        int status;
        const char *name;  // the entry added
    };
    // An empty query names no format, so the content alone decides. The last body would be good
    // CSV, and its 400 comes from the format named in the query.
    const Case cases[] = {
        {"LDIF", "", "dn: cn=Fay Ford\ncn: Fay Ford\nfacsimileTelephoneNumber: 555-0106\n", 200,
         "Fay Ford"},
        {"LDIF named", "?format=ldif",
         "dn: cn=Gus Gale\ncn: Gus Gale\nfacsimileTelephoneNumber: 555-0107\n", 200, "Gus Gale"},
        {"UTF-16 vCard without a mark", "", wideCard, 200, "Eve East"},
        {"CSV", "", "name,number\nHal Hill,555-0108\n", 200, "Hal Hill"},
        {"unknown format", "?format=pdf", "name,number\nIda Ives,555-0109\n", 400, nullptr},
    };
    // The entries pile up in one book, so each case has a name and number of its own and none is
    // refused as a duplicate.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = post(std::string("/api/import") + c.query, c.body);
        ASSERT_EQ(r.status, c.status) << r.body;
        if (c.name == nullptr) continue;
        const Json added = json(r)["added"];
        ASSERT_EQ(added.size(), 1u) << r.body;
        EXPECT_NE(added.dump().find(c.name), std::string::npos) << r.body;
    }
}

TEST_P(Serve, ImportsAnUploadAndExportsADownload) {
    const std::string card =
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Dora Dale\r\nTEL;TYPE=fax:555-0104\r\nEND:VCARD\r\n";
    const Reply imported = post("/api/import", card);
    ASSERT_EQ(imported.status, 200) << imported.body;
    EXPECT_EQ(json(imported)["added"].size(), 1u);

    const Reply csv = get("/api/export?format=csv");
    ASSERT_EQ(csv.status, 200) << csv.body;
    // The name offered for the download comes from book.pb, with the ending of the format.
    EXPECT_EQ(csv.header("Content-Disposition"), "attachment; filename=\"book.csv\"");
    EXPECT_NE(csv.body.find("Dora Dale"), std::string::npos);
    const Reply vcard = get("/api/export?format=vcard");
    ASSERT_EQ(vcard.status, 200);
    EXPECT_NE(vcard.body.find("FN:Dora Dale"), std::string::npos);
    const Reply older = get("/api/export?format=vcard&version=3.0");
    ASSERT_EQ(older.status, 200) << older.body;
    EXPECT_NE(older.body.find("VERSION:3.0"), std::string::npos);
    EXPECT_NE(older.body.find("TEL;TYPE=FAX"), std::string::npos);
    // An unknown format, an unknown version and a version given with a format that takes none are
    // each refused, not ignored.
    EXPECT_EQ(get("/api/export?format=pdf").status, 400);
    EXPECT_EQ(get("/api/export?format=vcard&version=2.1").status, 400);
    EXPECT_EQ(get("/api/export?format=csv&version=3.0").status, 400);
}

// The entry is added by the command line while the server runs. The count of 3 is the two entries
// of SetUp and this one, so an answer from what was read at the start would fail.
TEST_P(Serve, ReadsTheBookAgainOnEveryRequest) {
    ASSERT_EQ(cli({"add", book, "-n", "Added Outside", "-N", "1"}).code, 0);
    const Reply r = get("/api/entries?q=added*");
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(json(r)["entries"].size(), 1u);
    const Reply state = get("/api/state");
    EXPECT_EQ(json(state)["info"]["entries"], 3);
    EXPECT_EQ(json(state)["check"]["sound"], true);
}

// A check kept for the book's bytes is made anew once they change, by as
// little as one byte of a file of the same size.
TEST_P(Serve, ChecksTheBookAgainOnceItsBytesChange) {
    // Makes books that are alike but for one value: mark 1 passes the check and mark 7 fails it.
    const auto image = [&](uint8_t mark) {
        BookImage b(wide());
        b.addIndividual(0, "Ann", "555", mark);
        return b;
    };
    const auto sound = [&] { return json(get("/api/state"))["check"]["sound"]; };
    image(1).writeTo(book);
    EXPECT_EQ(sound(), true);
    const auto before = readFile(book);
    image(7).writeTo(book);
    // The sizes must match here, or the test would not show that a change of content alone is
    // noticed.
    ASSERT_EQ(readFile(book).size(), before.size());
    EXPECT_EQ(sound(), false);
    EXPECT_EQ(get("/api/entries/0").status, 409);
    image(1).writeTo(book);
    EXPECT_EQ(sound(), true);
    EXPECT_EQ(get("/api/entries/0").status, 200);
}

// A damaged book can be looked at but not added to: state and list answer 200, an add gets 409,
// and the repair makes the file sound again.
TEST_P(Serve, ShowsADamagedBookAndRepairsIt) {
    auto bytes = readFile(book);
    bytes.resize(bytes.size() - 10);  // the last record cut short
    pb::test::writeFile(book, bytes);

    const Reply state = get("/api/state");
    ASSERT_EQ(state.status, 200) << state.body;
    EXPECT_EQ(json(state)["check"]["sound"], false);
    const Reply list = get("/api/entries");
    ASSERT_EQ(list.status, 200) << list.body;
    // Cutting 10 bytes spoils the last record, Bob in slot 1, so Ann alone is listed and the
    // warning names the slot left out.
    EXPECT_EQ(json(list)["entries"].size(), 1u);
    EXPECT_NE(json(list)["warning"].get<std::string>().find("slot 1"), std::string::npos)
        << list.body;

    const Reply add = post("/api/entries", R"({"name":"Eve","number":"1"})");
    EXPECT_EQ(add.status, 409) << add.body;
    EXPECT_EQ(readFile(book), bytes);

    const Reply repaired = post("/api/repair", "{}");
    ASSERT_EQ(repaired.status, 200) << repaired.body;
    EXPECT_EQ(json(get("/api/state"))["check"]["sound"], true);
    EXPECT_EQ(cli({"check", book}).code, 0);
}

TEST_P(Serve, ShowsABookWithMoreLinksThanItHoldsAsDamaged) {
    BookImage image(wide());
    image.addIndividual(0, "Ann", "555", 1);
    // The links all point at slot 0, an entry that exists, so it is their number that the check
    // has to report, as link-count.
    std::vector<uint16_t> links(5000, 0);  // one member listed 5000 times
    image.addGroup(1, "Big", 1, links);
    image.writeTo(book);

    const Reply state = get("/api/state");
    ASSERT_EQ(state.status, 200) << state.body;
    EXPECT_EQ(json(state)["check"]["sound"], false);
    EXPECT_NE(json(state)["check"]["violations"].dump().find("link-count"), std::string::npos)
        << state.body;
    const Reply list = get("/api/entries");
    ASSERT_EQ(list.status, 200) << list.body;
    EXPECT_EQ(json(list)["entries"].size(), 1u);
    EXPECT_NE(json(list)["warning"].get<std::string>().find("slot 1"), std::string::npos)
        << list.body;
    // The list skips the group and goes on, but a request that needs the group or the whole book
    // gives 409: its own slot, a search that its name Big would match, and the export.
    EXPECT_EQ(get("/api/entries/1").status, 409);
    EXPECT_EQ(get("/api/entries?q=b*").status, 409);
    EXPECT_EQ(get("/api/export?format=csv").status, 409);
    // Still serving.
    EXPECT_EQ(get("/api/state").status, 200);
}

// At most 100 headers and 16 KiB of head a request; a request of a million
// headers is refused once its head passes the bound, not read to its end.
TEST_P(Serve, BoundsTheHeadOfARequest) {
    struct Case {
        const char *what;
        size_t extra;       // headers beside Host and the token
        size_t valueBytes;  // of each
        int status;
    };
    // Each request has three headers beside the extra ones, so 97 + 3 = 100 passes and 98 + 3 =
    // 101 does not. A value of 15 KiB leaves 1024 bytes for the rest of the head, while one of 16
    // KiB fills the bound alone.
    const Case cases[] = {
        {"100 headers", 97, 8, 200},  // with Host, the token and Connection
        {"101 headers", 98, 8, 431},
        {"a head of 15 KiB", 1, 15 * 1024, 200},
        {"a head over 16 KiB", 1, 16 * 1024, 431},
        {"a million headers", 1000 * 1000, 1, 431},
    };
    for (const Case &c : cases) {
        HeaderList h = headers(false);
        for (size_t k = 0; k < c.extra; ++k)
            h.emplace_back("X-" + std::to_string(k), std::string(c.valueBytes, 'v'));
        Connection raw(port);
        // The outcome is not looked at, since the server may answer and close before the million
        // headers, about 13 MB, are sent.
        raw.send(requestHead(port, "GET", "/api/state", h, 0));
        const Reply r = raw.receive();
        EXPECT_EQ(r.status, c.status) << c.what;
    }
    EXPECT_EQ(get("/api/state").status, 200);
}

// Connections that send their head a line at a time hold nothing back: a
// whole request that comes after them is answered while they still drip,
// and each is dropped once its head has taken longer than the server allows.
TEST_P(Serve, SlowClientsHoldNothingBackAndAreDropped) {
    const std::string p = std::to_string(port);
    std::vector<std::unique_ptr<Connection>> drips;
    for (int k = 0; k < 16; ++k) {
        drips.push_back(std::make_unique<Connection>(port));
        // No blank line ends this head, so the server can never take the request as complete.
        ASSERT_TRUE(drips.back()->send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n"));
    }
    const auto started = std::chrono::steady_clock::now();
    std::atomic<bool> answered{false};
    std::atomic<int> status{0};
    // Runs in a thread of its own because get blocks until the answer comes, and the drips have to
    // go on meanwhile. No ASSERT may stand between here and the join, as leaving early would
    // destroy a joinable thread.
    std::thread whole([&] {
        status = get("/api/state").status;
        answered = true;
    });
    // Each drip sends a line every 200 ms until the server closes it.
    bool droppedBeforeTheAnswer = false;
    size_t open = drips.size();
    // Ends when all are dropped or after 100 rounds of 200 ms, which is 20 s, so a server that
    // never drops them fails the test and does not hang it.
    for (int tick = 0; open > 0 && tick < 100; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        open = 0;
        for (auto &d : drips) {
            if (!d) continue;
            if (d->closedByServer()) {
                droppedBeforeTheAnswer |= !answered;
                d.reset();
                continue;
            }
            d->send("X-Drip-" + std::to_string(tick) + ": 1\r\n");
            ++open;
        }
    }
    const auto took = std::chrono::steady_clock::now() - started;
    whole.join();
    EXPECT_EQ(status, 200);
    EXPECT_FALSE(droppedBeforeTheAnswer) << "the whole request waited for the slow ones";
    EXPECT_EQ(open, 0u) << "slow clients are still connected after 20 s";
    // Dropped after the head's time of 5 s, with room for a slow machine.
    EXPECT_LT(took, std::chrono::seconds(12));
}

// Runs each test twice, with the parameter false and true, and names the runs by familyLabel.
INSTANTIATE_TEST_SUITE_P(Families, Serve, ::testing::Bool(), familyLabel);

}  // namespace
}  // namespace pbcli::test

#endif
