/*
 * Tests conversion between text and Windows-1252 bytes: mapped characters both ways, '?' for
 * anything unmapped, and a lossless round trip of all 256 bytes.
 */
#include <gtest/gtest.h>

#include "platform/AnsiCodec.h"

using platform::fromAnsi;
using platform::toAnsi;

TEST(AnsiCodec, Windows1252Mapping) {
    struct Case {
        const char16_t* text;
        QByteArray bytes;
    };
    // The €, Ÿ and curly quote cases lie in 0x80–0x9F, where Windows-1252 differs from Latin-1.
    const Case cases[] = {
        {u"abc", QByteArray("abc")}, {u"é", QByteArray("\xE9")}, {u"ção", QByteArray("\xE7\xE3o")},
        {u"€", QByteArray("\x80")},  {u"Ÿ", QByteArray("\x9F")}, {u"“x”", QByteArray("\x93x\x94")},
        {u"ÿ", QByteArray("\xFF")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toAnsi(QString::fromUtf16(c.text)), c.bytes);
        EXPECT_EQ(fromAnsi(c.bytes), QString::fromUtf16(c.text));
    }
}

TEST(AnsiCodec, UnmappedCharactersBecomeQuestionMarks) {
    EXPECT_EQ(toAnsi(u"a→b"_qs), QByteArray("a?b"));
    EXPECT_EQ(toAnsi(u"日本"_qs), QByteArray("??"));
    // The emoji takes two UTF-16 units but yields a single '?'.
    EXPECT_EQ(toAnsi(QString::fromUtf8("\xF0\x9F\x98\x80")), QByteArray("?"));  // one code point, one byte
}

TEST(AnsiCodec, EveryByteSurvivesARoundTrip) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = fromAnsi(all);
    // Each byte, including those with no Windows-1252 character, must become exactly one character
    // that converts back to it.
    EXPECT_EQ(text.size(), 256);
    EXPECT_EQ(toAnsi(text), all);
}
