// The text conversions of codepage.h through the Windows code-page calls
// (MultiByteToWideChar, WideCharToMultiByte), for builds without iconv.
// Encodings are given by the names iconv knows; they are mapped to code
// page numbers here.
#if defined(_WIN32)
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "ascii.h"
#include "codepage.h"
#include "status.h"

namespace pbcli {

namespace {

// MultiByteToWideChar and WideCharToMultiByte do not handle these two pages, so toWide and
// fromWide put the bytes together themselves.
constexpr UINT kUtf16Le = 1200, kUtf16Be = 1201;

bool digits(const std::string &s) {
    // An empty string is no number, so a bare "CP" matches no page and std::stoul is not called
    // without digits.
    if (s.empty()) return false;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// The code page of an encoding name, or 0.
UINT codePageOf(const std::string &name) {
    // Matching ignores case. The fixed names are tried first, then the numbered forms:
    // "windows-1251" gives 1251.
    const std::string n = upper(name);
    struct Named {
        const char *name;
        UINT page;
    };
    static const Named kNames[] = {
        {"UTF-8", CP_UTF8},     {"UTF8", CP_UTF8}, {"UTF-16LE", kUtf16Le}, {"UTF-16", kUtf16Le},
        {"UTF-16BE", kUtf16Be}, {"LATIN1", 28591}, {"L1", 28591},          {"ASCII", 20127},
        {"US-ASCII", 20127},    {"KOI8-R", 20866}, {"KOI8-U", 21866},      {"SHIFT_JIS", 932},
        {"SJIS", 932},          {"GBK", 936},      {"GB2312", 936},        {"BIG5", 950},
        {"EUC-KR", 51949},      {"EUC-JP", 20932}, {"MACINTOSH", 10000},
    };
    for (const Named &x : kNames) {
        if (n == x.name) return x.page;
    }
    for (const char *prefix : {"CP", "WINDOWS-", "IBM"}) {
        const size_t len = std::strlen(prefix);
        if (n.compare(0, len, prefix) == 0 && digits(n.substr(len)))
            return static_cast<UINT>(std::stoul(n.substr(len)));
    }
    for (const char *prefix : {"ISO-8859-", "ISO8859-", "ISO_8859-"}) {
        const size_t len = std::strlen(prefix);
        if (n.compare(0, len, prefix) == 0 && digits(n.substr(len))) {
            const unsigned part = static_cast<unsigned>(std::stoul(n.substr(len)));
            // The ISO pages follow each other from 28591, so "ISO-8859-15" gives 28605. Parts
            // outside 1 to 16 fall through to 0.
            if (part >= 1 && part <= 16) return 28590 + part;
        }
    }
    return 0;
}

// The Windows ANSI code pages give their undefined bytes as C1 controls;
// those bytes have no character.
bool undefinedAsControl(UINT page) { return page == 874 || (page >= 1250 && page <= 1258); }

std::optional<std::wstring> toWide(UINT page, const char *data, size_t bytes) {
    std::wstring w;
    if (page == kUtf16Le || page == kUtf16Be) {
        // Half a unit at the end makes the whole conversion fail. Surrogates are not checked here:
        // an unpaired one is caught when fromWide turns the text into UTF-8.
        if (bytes % 2) return std::nullopt;
        for (size_t i = 0; i < bytes; i += 2) {
            const auto a = static_cast<unsigned char>(data[i]),
                       b = static_cast<unsigned char>(data[i + 1]);
            w += static_cast<wchar_t>(page == kUtf16Le ? (a | b << 8) : (a << 8 | b));
        }
        return w;
    }
    // MultiByteToWideChar treats a length of 0 as an error, so empty text, which is valid, returns
    // before the call.
    if (bytes == 0) return w;
    // The flag makes invalid bytes an error instead of replacing them. Some pages from 50000 up
    // reject the flag itself and so are called without it; UTF-8 is page 65001 and has to be named
    // apart.
    const DWORD flags = page == CP_UTF8 || page < 50000 ? MB_ERR_INVALID_CHARS : 0;
    // The first call measures, the second fills. Both need the same flags and input, or the size
    // would not fit.
    const int n = MultiByteToWideChar(page, flags, data, static_cast<int>(bytes), nullptr, 0);
    if (n <= 0) return std::nullopt;
    w.resize(static_cast<size_t>(n));
    MultiByteToWideChar(page, flags, data, static_cast<int>(bytes), &w[0], n);
    if (undefinedAsControl(page)) {
        for (wchar_t c : w) {
            // The test looks at the converted characters, not the bytes. In page 1252 the byte
            // 0x80 becomes U+20AC and passes, while 0x81 becomes U+0081 and fails the text.
            if (c >= 0x80 && c <= 0x9F) return std::nullopt;
        }
    }
    return w;
}

std::optional<std::string> fromWide(UINT page, const std::wstring &w) {
    std::string out;
    if (page == kUtf16Le || page == kUtf16Be) {
        for (wchar_t c : w) {
            const auto v = static_cast<unsigned>(c);
            const char lo = static_cast<char>(v & 0xFF), hi = static_cast<char>(v >> 8);
            out += page == kUtf16Le ? std::string{lo, hi} : std::string{hi, lo};
        }
        return out;
    }
    if (w.empty()) return out;
    BOOL usedDefault = FALSE;
    const bool utf8 = page == CP_UTF8;
    // Without WC_NO_BEST_FIT_CHARS a character missing from the page could turn into a
    // similar-looking one unnoticed. With it the default character is used instead, which
    // `usedDefault` reports. For UTF-8 that pointer must be null, and the error flag catches
    // unpaired surrogates.
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    const int n = WideCharToMultiByte(page, flags, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, utf8 ? nullptr : &usedDefault);
    if (n <= 0 || usedDefault) return std::nullopt;
    out.resize(static_cast<size_t>(n));
    WideCharToMultiByte(page, flags, w.data(), static_cast<int>(w.size()), &out[0], n, nullptr,
                        nullptr);
    return out;
}

std::optional<std::string> convert(UINT from, UINT to, const char *data, size_t bytes) {
    // Every conversion passes through UTF-16, so a failure in either half gives nothing and no
    // partial text gets out.
    const auto w = toWide(from, data, bytes);
    if (!w) return std::nullopt;
    return fromWide(to, *w);
}

UINT pageOrThrow(const std::string &name, const char *what) {
    const UINT page = codePageOf(name);
    // IsValidCodePage does not accept the UTF-16 pages, so they are let through by number. For the
    // others it also turns down pages that are not installed. `what` only words the message.
    if (page == 0 || (page != kUtf16Le && page != kUtf16Be && !IsValidCodePage(page))) {
        throw ToolError(kExitRefused, std::string("unknown ") + what + " \"" + name +
                                          "\" (Windows has no code page for it)");
    }
    return page;
}

// The code page is kept where the iconv build keeps its handles.
UINT pageOf(void *p) { return static_cast<UINT>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

Codec::Codec(const std::string &bookEncoding, size_t unitBytes)
    : name_(bookEncoding), unitBytes_(unitBytes), toUtf8_(nullptr), fromUtf8_(nullptr) {
    // One page number serves both directions: encode uses it as the target, decode as the source.
    // `fromUtf8_` stays null, and the destructor has nothing to release.
    toUtf8_ =
        reinterpret_cast<void *>(static_cast<uintptr_t>(pageOrThrow(bookEncoding, "code page")));
}

Codec::~Codec() = default;

std::optional<std::string> Codec::decode(const void *data, size_t bytes) const {
    return convert(pageOf(toUtf8_), CP_UTF8, static_cast<const char *>(data), bytes);
}

std::string Codec::decodeLossy(const void *data, size_t bytes) const {
    // Text that converts as a whole needs no splitting, so the slower walk below is for text with
    // at least one bad unit.
    if (auto whole = decode(data, bytes)) return *whole;
    // Unit by unit (a surrogate pair as one), each unit that has no UTF-8
    // form escaped.
    const char *p = static_cast<const char *>(data);
    std::string out;
    for (size_t i = 0; i < bytes;) {
        size_t take = unitBytes_ <= bytes - i ? unitBytes_ : bytes - i;
        // Four bytes are taken together only when they decode as a whole and the first two do not,
        // which is a surrogate pair such as D83D DE00. Two ordinary units would also decode
        // together but are taken one by one.
        if (unitBytes_ == 2 && i + 4 <= bytes && decode(p + i, 4) && !decode(p + i, 2)) take = 4;
        // In a double-byte page such as 932 a lead byte means nothing without its trail byte, so
        // both are tried as one piece.
        if (unitBytes_ == 1 && i + 2 <= bytes &&
            IsDBCSLeadByteEx(pageOf(toUtf8_), static_cast<BYTE>(p[i])))
            take = 2;
        if (auto piece = decode(p + i, take)) {
            out += *piece;
        } else {
            char escape[16];
            if (unitBytes_ == 2 && take >= 2) {
                const unsigned v =
                    static_cast<unsigned char>(p[i]) | static_cast<unsigned char>(p[i + 1]) << 8;
                std::snprintf(escape, sizeof escape, "\\u%04X", v);
                take = 2;
            } else {
                std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(p[i]));
                // When a double-byte piece fails, only its first byte is escaped and the second is
                // tried again by itself, since it may be a valid character.
                take = 1;
            }
            out += escape;
        }
        i += take;
    }
    return out;
}

std::optional<std::string> Codec::encode(const std::string &utf8) const {
    return convert(CP_UTF8, pageOf(toUtf8_), utf8.data(), utf8.size());
}

std::optional<std::string> toUtf8(const std::string &bytes, const std::string &encoding) {
    return convert(pageOrThrow(encoding, "encoding"), CP_UTF8, bytes.data(), bytes.size());
}

void lowerInPlace(std::string &text) { _strlwr(text.data()); }

void lowerInPlace(std::u16string &text) {
    std::wstring w(text.begin(), text.end());
    _wcslwr(w.data());
    // A wchar_t is 16 bits on Windows and the case change keeps the length, so units go back index
    // for index.
    for (size_t i = 0; i < w.size(); ++i) text[i] = static_cast<char16_t>(w[i]);
}

}  // namespace pbcli
#endif
