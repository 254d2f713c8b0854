// The bytes of an import file as UTF-8 text, and what that text looks like.
#include <algorithm>
#include <cctype>

#include "codepage.h"
#include "exchange.h"
#include "status.h"

namespace pbcli {

namespace {

// UTF-16 written without a byte order mark: text that is mostly ASCII has
// a zero byte in every other place, after (LE) or before (BE) each letter.
const char *utf16WithoutMark(const std::string &bytes) {
    const size_t n = std::min<size_t>(bytes.size() & ~size_t(1), 4096);
    if (n < 4) return nullptr;
    size_t even = 0, odd = 0;
    for (size_t k = 0; k < n; k += 2) {
        even += bytes[k] == '\0';
        odd += bytes[k + 1] == '\0';
    }
    const size_t units = n / 2;
    if (even == 0 && odd * 2 >= units) return "UTF-16LE";
    if (odd == 0 && even * 2 >= units) return "UTF-16BE";
    return nullptr;
}

std::string lowerStart(const std::string &text, size_t at, size_t n) {
    std::string s = text.substr(at, n);
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

InputText inputText(const std::string &bytes, const std::string &encoding) {
    struct Mark {
        const char *bytes;
        size_t size;
        const char *encoding;
    };
    static const Mark kMarks[] = {
        {"\xEF\xBB\xBF", 3, nullptr}, {"\xFF\xFE", 2, "UTF-16LE"}, {"\xFE\xFF", 2, "UTF-16BE"}};
    for (const Mark &m : kMarks) {
        if (bytes.compare(0, m.size, m.bytes, m.size) != 0) continue;
        if (!m.encoding) return {bytes.substr(m.size), true};
        auto text = toUtf8(bytes.substr(m.size), m.encoding);
        if (!text)
            throw ToolError(kExitRefused,
                            std::string("the input begins as ") + m.encoding + " but is not");
        return {*text, true};
    }
    if (encoding.empty()) {
        const char *wide = utf16WithoutMark(bytes);
        if (!wide) return {bytes, false};
        auto text = toUtf8(bytes, wide);
        if (!text) {
            throw ToolError(
                kExitRefused,
                std::string("the input has the zero bytes of ") + wide + " text but is not",
                Part::None, "text-encoding");
        }
        return {*text, true};
    }
    auto text = toUtf8(bytes, encoding);
    if (!text)
        throw ToolError(kExitRefused, "the input has bytes that are not " + encoding + " text");
    return {*text, true};
}

std::string unixLineEnds(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        // CR, CR LF and CR CR LF each end one line.
        if (i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
        } else if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
            i += 2;
        }
        out += '\n';
    }
    return out;
}

std::optional<Format> formatShown(const std::string &text) {
    // The first line that is not blank, a comment or LDIF's version line.
    for (size_t at = 0, lines = 0; at < text.size() && lines < 50; ++lines) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const size_t first = text.find_first_not_of(" \t", at);
        if (first < end && text[first] != '#') {
            if (lowerStart(text, first, 11) == "begin:vcard") return Format::Vcard;
            if (lowerStart(text, first, 3) == "dn:") return Format::Ldif;
            if (lowerStart(text, first, 8) != "version:") return std::nullopt;
        }
        at = end + 1;
    }
    return std::nullopt;
}

}  // namespace pbcli
