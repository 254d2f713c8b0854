// A book's stored text to UTF-8: ASCII text of either family takes a short
// way, and nothing else may be mistaken for it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "codepage.h"

namespace pbcli {
namespace {

// `utf8` without a value means that decoding must fail.
struct Case {
    const char *what;
    std::string stored;
    std::optional<std::string> utf8;
};

TEST(Codec, DecodesUtf16Text) {
    const Codec codec("UTF-16LE", 2);
    // Stored texts with NUL bytes carry explicit lengths, since a plain literal would end at the
    // first NUL. Units are low byte first: "A\0\0A" is U+0041 and U+4100, so a zero byte alone
    // does not prove ASCII.
    const Case cases[] = {
        {"empty", std::string(), std::string()},
        {"ASCII", std::string("A\0n\0n\0", 6), std::string("Ann")},
        {"DEL and a control", std::string("\x7F\0\x01\0", 4), std::string("\x7F\x01")},
        {"a unit with a high byte", std::string("A\0\0A", 4), std::string("A\xE4\x84\x80")},
        {"U+0100", std::string("\0\x01", 2), std::string("\xC4\x80")},
        {"U+00E9", std::string("\xE9\0", 2), std::string("\xC3\xA9")},
        {"a pair of surrogates", std::string("\x3D\xD8\x00\xDE", 4),
         std::string("\xF0\x9F\x98\x80")},
        {"an odd byte at the end", std::string("A\0n", 3), std::nullopt},
        {"a lone surrogate", std::string("A\0\x00\xD8", 4), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(codec.decode(c.stored.data(), c.stored.size()), c.utf8);
    }
}

TEST(Codec, DecodesCodePageText) {
    const Codec codec("CP1252", 1);
    EXPECT_EQ(codec.decode("Ann", 3), std::string("Ann"));
    // In CP1252 the byte 0x80 is the euro sign, U+20AC, which takes three bytes in UTF-8; 0xE9 is
    // U+00E9 and takes two.
    EXPECT_EQ(codec.decode("\x80\xE9", 2), std::string("\xE2\x82\xAC\xC3\xA9"));
}

}  // namespace
}  // namespace pbcli
