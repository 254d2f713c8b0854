/*
 * Turns each API request into a call of the command line tool and the tool's output into a JSON
 * answer. handle() picks a route by method and path segments, the route builds options and
 * operands from the query or body, run() calls the tool with its output captured, and answer()
 * makes a status and body from the exit code and both streams. A mutex in run() lets one call of
 * the tool happen at a time, whatever thread asks. Input of the wrong form is thrown as BadRequest
 * and becomes a 400 in handle().
 */
#include "serve_api.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <system_error>

#include "ascii.h"
#include "status.h"

namespace pbcli {

namespace {

using Json = nlohmann::ordered_json;

ApiResponse jsonResponse(int status, const Json &j) {
    ApiResponse r;
    r.status = status;
    // By default dump() throws on text that is not valid UTF-8; with `replace` such bytes become
    // U+FFFD and the answer still goes out.
    r.body = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    return r;
}

ApiResponse refused(int status, const std::string &message) {
    ApiResponse r;
    r.status = status;
    r.body = refusalJson(message);
    return r;
}

// What the tool said on stderr: its lines as one message, and the part of
// the entry and the rule its JSON error names ("" when none).
struct ToolSaid {
    std::string message, part, rule;
};

// contains() comes first because operator[] on a const Json must not be given a missing key. A
// value of another type counts as absent.
std::string stringAt(const Json &j, const char *key) {
    return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// The tool's stderr: its lines without the "phonebk: " each begins with,
// and in the place of a JSON error ({"error": {..., "message": ...}},
// written from a line "{" to a line "}") the error's message, part and rule.
ToolSaid toolSaid(const std::string &err) {
    // For example, the line "phonebk: a" followed by an error object whose message is "b" gives
    // the message "a\nb".
    std::istringstream lines(err);
    std::string line, object;
    ToolSaid said;
    bool inObject = false;
    const auto append = [&said](const std::string &text) {
        if (!text.empty()) said.message += (said.message.empty() ? "" : "\n") + text;
    };
    while (std::getline(lines, line)) {
        if (!inObject && line == "{") inObject = true;
        if (inObject) {
            object += line + "\n";
            // Only an unindented "}" ends the object, so the indented braces of the inner "error"
            // object are collected with the rest.
            if (line != "}") continue;
            inObject = false;
            // With exceptions off, text that is not JSON gives a discarded value, which fails
            // is_object() below and is passed over.
            const Json j = Json::parse(object, nullptr, false);
            object.clear();
            if (j.is_object() && j.contains("error") && j["error"].is_object()) {
                append(stringAt(j["error"], "message"));
                // Messages add up over several errors, while part and rule are those of the last
                // one.
                said.part = stringAt(j["error"], "part");
                said.rule = stringAt(j["error"], "rule");
            }
            continue;
        }
        // 9 is the length of "phonebk: ".
        if (line.rfind("phonebk: ", 0) == 0) line.erase(0, 9);
        append(line);
    }
    return said;
}

std::string messageOf(const std::string &err) { return toolSaid(err).message; }

std::string refusalOf(const std::string &err) {
    const ToolSaid said = toolSaid(err);
    return refusalJson(said.message, said.part, said.rule);
}

// The HTTP status of a subcommand's exit code (status.h).
int httpStatus(int exitCode) {
    switch (exitCode) {
        case kExitOk: return 200;
        case kExitNotFound: return 404;
        case kExitRefused: return 422;
        case kExitDamaged: return 409;
        case kExitBusy: return 503;
        default: return 500;  // kExitIo: the book cannot be read or written
    }
}

// A slot from a path segment: decimal digits only, below 65536.
bool parseSlot(const std::string &s, unsigned &slot) {
    // At most five digits reach stoul(), so it can neither throw nor overflow. "65535" is
    // accepted, "65536" fails the range test below, and "00007" is slot 7. `slot` is left alone on
    // failure.
    if (s.empty() || s.size() > 5 ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const unsigned long v = std::stoul(s);
    if (v > 65535) return false;
    slot = static_cast<unsigned>(v);
    return true;
}

// Empty parts are dropped, so "/api//entries/" gives "api" and "entries", the same as
// "/api/entries".
std::vector<std::string> segments(const std::string &path) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '/')) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// Not derived from std::exception, so handle() needs a catch of its own for it; that is what
// separates a 400 from a 500.
struct BadRequest {
    std::string message;
};

// Callers can rely on getting an object, which their contains() and operator[] calls on it need.
Json parseObject(const std::string &body) {
    const Json j = Json::parse(body, nullptr, false);
    if (j.is_discarded()) throw BadRequest{"the request body is not valid JSON"};
    if (!j.is_object()) throw BadRequest{"the request body must be a JSON object"};
    return j;
}

// The key must be present: callers test contains() first.
std::string textOf(const Json &j, const char *key) {
    if (!j[key].is_string()) throw BadRequest{std::string("\"") + key + "\" must be text"};
    return j[key].get<std::string>();
}

// An option and its value as one argument, so a value that begins with '-'
// stays a value; an empty value goes as an argument of its own, since
// "--name=" would take the next argument as its value.
void option(std::vector<std::string> &o, const std::string &name, const std::string &value) {
    // A name of "-x" becomes the one argument "--name=-x", and an empty name the two arguments
    // "--name" and "".
    if (value.empty()) {
        o.push_back("--" + name);
        o.push_back(value);
    } else {
        o.push_back("--" + name + "=" + value);
    }
}

// The options of add and edit from the entry's parts in a request body.
std::vector<std::string> entryOptions(const Json &j) {
    std::vector<std::string> o;
    // A key missing from the body adds no option, so the tool can tell a part that was not given
    // from one given as empty.
    for (const char *key : {"name", "number"}) {
        if (j.contains(key)) option(o, key, textOf(j, key));
    }
    if (j.contains("mark")) {
        if (!j["mark"].is_number_integer()) throw BadRequest{"\"mark\" must be 0 or 1"};
        o.push_back("--mark=" + std::to_string(j["mark"].get<long long>()));
    }
    if (j.contains("fields")) {
        const Json &f = j["fields"];
        if (!f.is_object())
            throw BadRequest{"\"fields\" must be an object of texts by field number or label"};
        for (const auto &[key, value] : f.items()) {
            // Key and text travel together as "key=text", so a "=" in the key would move the point
            // where the text begins. One in the text does no harm.
            if (key.empty() || key.find('=') != std::string::npos) {
                throw BadRequest{"a field key is a field number or a label, without \"=\""};
            }
            if (!value.is_string()) throw BadRequest{"field \"" + key + "\" must be text"};
            // An empty text still makes a value that is not empty: field 3 goes as the single
            // argument "--field=3=".
            option(o, "field", key + "=" + value.get<std::string>());
        }
    }
    return o;
}

unsigned slotOf(const Json &j, const char *key) {
    // The tests depend on their order: presence, then type, then range. Negative numbers and
    // fractions fail the type test, and the range is tested on the wide type, so 4294967297 is
    // refused instead of being cut down to 1.
    if (!j.contains(key) || !j[key].is_number_unsigned() ||
        j[key].get<unsigned long long>() > 65535) {
        throw BadRequest{std::string("\"") + key + "\" must be a slot number"};
    }
    return j[key].get<unsigned>();
}

// A folder of this server's own for one uploaded file, removed with it.
class UploadFolder {
public:
    // Up to 16 random names are tried. Only a folder created by this call is taken, since
    // create_directory() returns false for one that already exists, and destroying this object
    // deletes the folder with everything in it.
    UploadFolder() {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 16; ++attempt) {
            std::ostringstream name;
            name << "phonebk-serve-" << std::hex << random() << random();
            std::error_code ec;
            if (std::filesystem::create_directory(base / name.str(), ec)) {
                dir_ = base / name.str();
                // Done before the path is handed out, so that it comes before the upload is
                // written.
                std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::replace, ec);
                return;
            }
        }
        throw std::runtime_error("cannot make a folder for the uploaded file");
    }
    ~UploadFolder() {
        // With an error_code, remove_all() reports a failed removal there instead of throwing a
        // filesystem error out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    UploadFolder(const UploadFolder &) = delete;
    UploadFolder &operator=(const UploadFolder &) = delete;
    const std::filesystem::path &path() const { return dir_; }

private:
    std::filesystem::path dir_;
};

// A download's name from the book's: its stem, kept to letters, digits, '-', '_' and '.'.
std::string downloadName(const std::string &book, const std::string &extension) {
    // "my book.dat" with the extension ".csv" gives "my_book.csv". The result goes unescaped into
    // a quoted header value, so the set of kept characters must not grow to include quotes or
    // control characters.
    std::string stem = std::filesystem::path(book).stem().string();
    for (char &c : stem) {
        // The cast is needed because isalnum() is undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            c = '_';
    }
    return (stem.empty() ? "phonebook" : stem) + extension;
}

}  // namespace

std::string refusalJson(const std::string &message, const std::string &part,
                        const std::string &rule) {
    Json j;
    j["error"] = message;
    // Both keys are present in every refusal, null when nothing was named, so a reader need not
    // test for them.
    j["field"] = part.empty() ? Json(nullptr) : Json(part);
    j["rule"] = rule.empty() ? Json(nullptr) : Json(rule);
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

BookApi::BookApi(std::string book, std::string codepage, CommandLine commandLine)
    : book_(std::move(book)),
      codepage_(std::move(codepage)),
      commandLine_(std::move(commandLine)) {}

// run("group add", {}, {book, "12", "7"}) calls the tool with: phonebk --json --codepage=... group
// add -- book 12 7.
BookApi::Run BookApi::run(const std::string &subcommand, const std::vector<std::string> &options,
                          const std::vector<std::string> &operands) {
    std::vector<std::string> args{"phonebk", "--json", "--codepage=" + codepage_};
    std::istringstream words(subcommand);
    for (std::string w; words >> w;) args.push_back(w);
    args.insert(args.end(), options.begin(), options.end());
    // Everything after "--" is an operand, so a search pattern or path that begins with "-" is not
    // taken for an option.
    args.push_back("--");
    args.insert(args.end(), operands.begin(), operands.end());
    std::vector<const char *> argv;
    // The pointers refer into `args`, so they are collected only once it is complete; a later
    // push_back could move the strings and leave them dangling.
    for (const std::string &a : args) argv.push_back(a.c_str());

    std::ostringstream out, err;
    Run r;
    // The lock covers the tool's call but not the building of the arguments, which are local. The
    // mutex is not recursive, so code that holds runs_ must not call run().
    const std::lock_guard<std::mutex> one(runs_);
    r.code = commandLine_(static_cast<int>(argv.size()), argv.data(), out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

ApiResponse BookApi::answer(const Run &r) {
    if (r.code == 0) {
        // The subcommand's JSON as it stands: reading it again would cost
        // more than the subcommand itself on a full book.
        ApiResponse a;
        a.body = r.out;
        return a;
    }
    // A failed subcommand may still have written JSON, which then goes along as "result". Empty or
    // broken output is discarded and the key left out.
    const Json out = Json::parse(r.out, nullptr, false);
    // refusalOf() wrote this text itself, so parsing it needs no check.
    Json j = Json::parse(refusalOf(r.err));
    if (!out.is_discarded()) j["result"] = out;
    return jsonResponse(httpStatus(r.code), j);
}

ApiResponse BookApi::handle(const ApiRequest &request) {
    try {
        const auto p = segments(request.path);
        const bool get = request.method == "GET", post = request.method == "POST";
        unsigned slot = 0, other = 0;
        // The size test must come before p[0] and p[1] are read.
        if (p.size() < 2 || p[0] != "api") return refused(404, "there is no such page");
        const std::string &what = p[1];
        if (p.size() == 2 && get && what == "state") return state();
        if (p.size() == 2 && get && what == "entries") return entries(request);
        if (p.size() == 2 && post && what == "entries") return add(request.body);
        // A segment that is not a slot number matches no route and falls through to the 404 below.
        if (p.size() == 3 && what == "entries" && parseSlot(p[2], slot)) {
            if (get) return entry(slot);
            if (post) return edit(slot, request.body);
        }
        if (p.size() == 4 && post && what == "entries" && parseSlot(p[2], slot) && p[3] == "remove")
            return remove(slot);
        if (p.size() == 4 && post && what == "groups" && parseSlot(p[2], other) &&
            (p[3] == "join" || p[3] == "leave")) {
            return membership(other, p[3] == "join", request.body);
        }
        if (p.size() == 2 && post && what == "import") return import(request);
        if (p.size() == 2 && get && what == "export") return exportAs(request);
        if (p.size() == 2 && post && (what == "compact" || what == "repair")) return whole(what);
        // A known path with the wrong one of the two methods, such as POST /api/state, gets the
        // 404 as well; the 405 is for other methods.
        if (get || post)
            return refused(404, "there is no such request: " + request.method + " " + request.path);
        return refused(405, "only GET and POST are answered");
    } catch (const BadRequest &e) {
        return refused(400, e.message);
    } catch (const std::exception &e) {
        // Failures of the upload folder and of the file written there arrive here, as do
        // exceptions from the JSON library.
        return refused(500, e.what());
    }
}

ApiResponse BookApi::state() {
    const Run info = run("info", {}, {book_});
    const Json j = Json::parse(info.out, nullptr, false);
    // Without JSON from info there is nothing to show, so its failure is the answer. With JSON,
    // even from a failed run, the answer is a 200 with a warning, which lets the page show a
    // damaged book.
    if (j.is_discarded()) return answer(info);
    // A second run with its own lock: a change from another request can fall between the two.
    const Run check = run("check", {}, {book_});
    Json c = Json::parse(check.out, nullptr, false);
    // The exit code of check is not looked at; its report, or else its refusal, goes under
    // "check".
    if (c.is_discarded()) c = Json::parse(refusalOf(check.err));
    Json state;
    state["info"] = j;
    state["check"] = c;
    if (info.code != 0) state["warning"] = messageOf(info.err);
    return jsonResponse(200, state);
}

ApiResponse BookApi::entries(const ApiRequest &request) {
    const auto q = request.query.find("q");
    const std::string pattern = q == request.query.end() ? std::string() : q->second;
    const auto w = request.query.find("words");
    const bool words = w != request.query.end() && w->second == "1";
    // A missing, empty or blank pattern lists the whole book instead of searching.
    if (pattern.find_first_not_of(" \t") == std::string::npos) {
        const Run r = run("list", {}, {book_});
        // Entries that could be read come with a warning about the rest.
        ApiResponse a = answer(r);
        // answer() has already given this run an error status; when the output is a JSON object,
        // it replaces that with a 200, so the readable entries are shown.
        if (r.code != 0 && !r.out.empty()) {
            Json j = Json::parse(r.out, nullptr, false);
            if (j.is_object()) {
                j["warning"] = messageOf(r.err);
                return jsonResponse(200, j);
            }
        }
        return a;
    }
    std::vector<std::string> operands{book_};
    if (words) {
        std::istringstream in(pattern);
        // With words=1, "ann lee" becomes the two operands "ann" and "lee" after --words;
        // otherwise it is one operand, space included.
        for (std::string word; in >> word;) operands.push_back(word);
    } else {
        operands.push_back(pattern);
    }
    const Run r = run(
        "find", words ? std::vector<std::string>{"--words"} : std::vector<std::string>{}, operands);
    // Nothing found: no output and no message.
    if (r.code != 0 && r.out.find_first_not_of(" \n") == std::string::npos &&
        messageOf(r.err).empty()) {
        // A search without a match exits nonzero, but for the page it is an empty list and not an
        // error.
        return jsonResponse(200, Json{{"entries", Json::array()}});
    }
    return answer(r);
}

ApiResponse BookApi::entry(unsigned slot) {
    return answer(run("show", {}, {book_, std::to_string(slot)}));
}

ApiResponse BookApi::add(const std::string &body) {
    const Json j = parseObject(body);
    std::vector<std::string> options = entryOptions(j);
    // A body without "type" adds an individual.
    const std::string type = j.contains("type") ? textOf(j, "type") : "individual";
    if (type == "group") {
        options.push_back("--group");
        if (j.contains("members")) {
            if (!j["members"].is_array()) throw BadRequest{"\"members\" must be a list of slots"};
            for (const Json &m : j["members"]) {
                if (!m.is_number_unsigned() || m.get<unsigned long long>() > 65535) {
                    throw BadRequest{"\"members\" must be a list of slots"};
                }
                // One option for each member, in the order of the list.
                options.push_back("--member=" + std::to_string(m.get<unsigned>()));
            }
        }
    } else if (type != "individual") {
        throw BadRequest{"\"type\" is \"individual\" or \"group\""};
    } else if (j.contains("members")) {
        // Even an empty "members" list is refused here, since only the presence of the key is
        // tested.
        throw BadRequest{"an individual has no members"};
    }
    return answer(run("add", options, {book_}));
}

ApiResponse BookApi::edit(unsigned slot, const std::string &body) {
    const Json j = parseObject(body);
    if (j.contains("members") || j.contains("type")) {
        throw BadRequest{
            "an entry's type and members are not edited: join or leave its groups instead"};
    }
    return answer(run("edit", entryOptions(j), {book_, std::to_string(slot)}));
}

ApiResponse BookApi::remove(unsigned slot) {
    return answer(run("rm", {}, {book_, std::to_string(slot)}));
}

ApiResponse BookApi::membership(unsigned group, bool join, const std::string &body) {
    // The body is checked before the tool runs, so a missing or bad member gives a 400 and leaves
    // the book alone.
    const unsigned member = slotOf(parseObject(body), "member");
    return answer(run(join ? "group add" : "group rm", {},
                      {book_, std::to_string(group), std::to_string(member)}));
}

ApiResponse BookApi::import(const ApiRequest &request) {
    // With no format named the tool tells vCard, LDIF and CSV apart itself,
    // in any encoding it reads (a UTF-16 card without a mark too).
    const auto f = request.query.find("format");
    const std::string format = f == request.query.end() ? std::string() : f->second;
    if (!format.empty() && format != "csv" && format != "vcard" && format != "ldif") {
        throw BadRequest{"\"format\" is csv, vcard or ldif"};
    }
    if (request.body.empty()) throw BadRequest{"the uploaded file is empty"};
    // Must live until the tool has read the file: it is destroyed on leaving the function, after
    // the return expression has run the import, and also when something throws.
    UploadFolder folder;
    // The name is built from the checked format only, so no text from the client gets into the
    // path.
    const auto file = folder.path() / (format.empty() ? "upload" : "upload." + format);
    {
        // The inner block closes the file before the tool opens it.
        std::ofstream out(file, std::ios::binary);
        out << request.body;
        // The flush brings out errors that buffering would hide, such as a full disk, before a
        // cut-off file is imported.
        if (!out.flush()) throw std::runtime_error("cannot keep the uploaded file");
    }
    std::vector<std::string> options;
    if (!format.empty()) options.push_back("--format=" + format);
    return answer(run("import", options, {book_, file.string()}));
}

ApiResponse BookApi::exportAs(const ApiRequest &request) {
    const auto f = request.query.find("format");
    const std::string format = f == request.query.end() ? "csv" : f->second;
    if (format != "csv" && format != "vcard") throw BadRequest{"\"format\" is csv or vcard"};
    std::vector<std::string> options{"--format=" + format};
    const auto v = request.query.find("version");
    if (v != request.query.end()) {
        // A version given with csv is refused and not ignored; without one, the tool's own default
        // applies.
        if (format != "vcard" || (v->second != "4.0" && v->second != "3.0")) {
            throw BadRequest{"\"version\" is 4.0 or 3.0, of a vcard export"};
        }
        options.push_back("--vcard=" + v->second);
    }
    // The operand "-" stands for standard output, which run() captures in r.out.
    const Run r = run("export", options, {book_, "-"});
    if (r.code != 0) return answer(r);
    ApiResponse a;
    a.contentType = format == "csv" ? "text/csv; charset=utf-8" : "text/vcard; charset=utf-8";
    a.body = r.out;
    // A filename that is not empty makes callApi() send the answer as an attachment; the failure
    // above returns without one, so it stays ordinary JSON.
    a.filename = downloadName(book_, format == "csv" ? ".csv" : ".vcf");
    return a;
}

// The name goes to the tool as a subcommand, so handle() must keep limiting it to "compact" and
// "repair".
ApiResponse BookApi::whole(const std::string &subcommand) {
    return answer(run(subcommand, {}, {book_}));
}

}  // namespace pbcli
