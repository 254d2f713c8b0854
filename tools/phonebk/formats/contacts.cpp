// What the formats share: the input as UTF-8 text and the fields by label.
#include <cstring>

#include "ascii.h"
#include "codepage.h"
#include "exchange.h"
#include "status.h"

namespace pbcli {

std::optional<size_t> fieldLabelled(const HeaderInfo &h, const std::string &label) {
    for (size_t k = 0; k < h.fieldCount; ++k) {
        if (lower(labelName(h, k)) == lower(label)) return k;
    }
    return std::nullopt;
}

InputText inputText(const std::string &bytes, const std::string &encoding) {
    struct Mark {
        const char *bytes;
        size_t size;
        const char *encoding;
    };
    static const Mark kMarks[] = {{"\xEF\xBB\xBF", 3, nullptr}, {"\xFF\xFE", 2, "UTF-16LE"}, {"\xFE\xFF", 2, "UTF-16BE"}};
    for (const Mark &m : kMarks) {
        if (bytes.compare(0, m.size, m.bytes, m.size) != 0) continue;
        if (!m.encoding) return {bytes.substr(m.size), true};
        auto text = toUtf8(bytes.substr(m.size), m.encoding);
        if (!text) throw ToolError(kExitRefused, std::string("the input begins as ") + m.encoding + " but is not");
        return {*text, true};
    }
    if (encoding.empty()) return {bytes, false};
    auto text = toUtf8(bytes, encoding);
    if (!text) throw ToolError(kExitRefused, "the input has bytes that are not " + encoding + " text");
    return {*text, true};
}

}  // namespace pbcli
