// Entries as JSON text, written straight out: a full book's list costs no
// JSON tree of its own. The text is what nlohmann's dump(2) writes for the
// same value (tests/output/entry_json_test.cpp holds it to that).
#include <algorithm>
#include <set>

#include "output.h"

namespace pbcli {

namespace {

// The key of each of the first `count` fields in an entry's "fields": its
// label, or "field K" where an earlier field has that label already.
std::vector<std::string> fieldKeys(const HeaderInfo &h, size_t count) {
    std::vector<std::string> keys;
    std::set<std::string> used;
    for (size_t k = 0; k < count; ++k) {
        const std::string label = labelName(h, k);
        keys.push_back(used.count(label) ? "field " + std::to_string(k) : label);
        used.insert(keys.back());
    }
    return keys;
}

bool plainAscii(const std::string &s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
}

// Text as a JSON string; text that needs escapes or is not plain ASCII
// (UTF-8 to check, bytes without a UTF-8 form to replace) goes through the
// library's own writer.
void quoted(std::string &out, const std::string &s) {
    if (plainAscii(s)) {
        out += '"';
        out += s;
        out += '"';
    } else {
        out += Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

void newLine(std::string &out, size_t indent) {
    out += '\n';
    out.append(indent, ' ');
}

// An object or an array written a member at a time at `indent` spaces.
class Nest {
public:
    Nest(std::string &out, size_t indent, char open, char close)
        : out_(out), indent_(indent), close_(close) {
        out_ += open;
    }
    // Begins the next member; an object's member with its key.
    std::string &next() {
        if (!empty_) out_ += ',';
        empty_ = false;
        newLine(out_, indent_ + 2);
        return out_;
    }
    std::string &next(const std::string &key) {
        quoted(next(), key);
        return out_ += ": ";
    }
    size_t inner() const { return indent_ + 2; }
    void close() {
        if (!empty_) newLine(out_, indent_);
        out_ += close_;
    }

private:
    std::string &out_;
    size_t indent_;
    char close_;
    bool empty_ = true;
};

void slots(std::string &out, const std::vector<uint16_t> &links, size_t indent) {
    Nest a(out, indent, '[', ']');
    for (const uint16_t s : links) a.next() += std::to_string(s);
    a.close();
}

void texts(std::string &out, const std::vector<std::string> &parts, size_t indent) {
    Nest a(out, indent, '[', ']');
    for (const std::string &t : parts) quoted(a.next(), t);
    a.close();
}

// The fields by key; a key met again keeps its first place and takes the
// later text, as a JSON object does.
void fields(std::string &out, const Entry &e, const std::vector<std::string> &keys, size_t indent) {
    std::vector<std::pair<const std::string *, const std::string *>> members;
    for (size_t k = 0; k < e.fields.size(); ++k) {
        const auto same = std::find_if(members.begin(), members.end(),
                                       [&](const auto &m) { return *m.first == keys[k]; });
        if (same != members.end()) {
            same->second = &e.fields[k];
        } else {
            members.emplace_back(&keys[k], &e.fields[k]);
        }
    }
    Nest o(out, indent, '{', '}');
    for (const auto &[key, text] : members) quoted(o.next(*key), *text);
    o.close();
}

void writeEntry(std::string &out, const Entry &e, const std::vector<std::string> &keys,
                size_t indent) {
    Nest o(out, indent, '{', '}');
    o.next("slot") += std::to_string(e.slot);
    quoted(o.next("type"), e.isGroup()                ? "group"
                           : e.type == PBE_INDIVIDUAL ? "individual"
                                                      : "unknown");
    o.next("mark") += std::to_string(e.mark);
    quoted(o.next("name"), e.name);
    if (!e.isGroup()) {
        quoted(o.next("number"), e.number);
        fields(o.next("fields"), e, keys, o.inner());
        slots(o.next("groups"), e.links, o.inner());
    } else {
        slots(o.next("members"), e.links, o.inner());
    }
    o.next("recordLength") += std::to_string(e.recordLength);
    if (!e.unconvertible.empty()) texts(o.next("unconvertible"), e.unconvertible, o.inner());
    o.close();
}

std::string entryText(const Entry &e, const HeaderInfo &h) {
    std::string text;
    writeEntry(text, e, fieldKeys(h, e.fields.size()), 0);
    return text;
}

}  // namespace

Json toJson(const Entry &e, const HeaderInfo &h) { return Json::parse(entryText(e, h)); }

void printJsonEntry(const Context &ctx, const Entry &e, const HeaderInfo &h) {
    ctx.out << entryText(e, h) << "\n";
}

void printJsonEntries(const Context &ctx, const std::vector<Entry> &entries, const HeaderInfo &h) {
    size_t most = 0;
    for (const Entry &e : entries) most = std::max(most, e.fields.size());
    const std::vector<std::string> keys = fieldKeys(h, most);
    std::string text;
    text.reserve(entries.size() * 512);  // about what an entry with its fields takes
    Nest whole(text, 0, '{', '}');
    Nest list(whole.next("entries"), whole.inner(), '[', ']');
    for (const Entry &e : entries) writeEntry(list.next(), e, keys, list.inner());
    list.close();
    whole.close();
    ctx.out << text << "\n";
}

}  // namespace pbcli
