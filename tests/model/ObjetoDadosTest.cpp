/*
 * Tests ObjetoDados, the raw byte block under the variables. A new block is all zeros. GetByte and
 * SetByte fail past the end with distinct read and write messages. ToHex writes two uppercase
 * digits per byte, and FromHex accepts either case, stops at the first pair that is not two hex
 * digits, and ignores text beyond the block. Every byte value round-trips through the hex text.
 */
#include <gtest/gtest.h>

#include "model/ObjetoDados.h"
#include "platform/Errors.h"

namespace {

// Returns the message of a thrown platform::Error, or an empty string when f returns normally.
QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const platform::Error& e) {
        return e.message();
    }
    return {};
}

// Writes the listed values from offset 0 upward.
void fill(ObjetoDados& b, std::initializer_list<int> bytes) {
    std::uint32_t i = 0;
    for (int v : bytes)
        b.SetByte(i++, static_cast<std::uint8_t>(v));
}

std::vector<int> bytesOf(const ObjetoDados& b) {
    std::vector<int> out;
    for (std::uint32_t i = 0; i < b.Size(); ++i)
        out.push_back(b.GetByte(i));
    return out;
}

}  // namespace

TEST(ObjetoDados, NewBlockIsZero) {
    ObjetoDados b(5);
    EXPECT_EQ(b.ToHex(), u"0000000000"_qs);
}

TEST(ObjetoDados, AccessAtTheEndFailsWithItsMessage) {
    ObjetoDados b(3);
    fill(b, {1, 2, 3});
    EXPECT_EQ(b.GetByte(2), 3);
    EXPECT_EQ(errorOf([&] { b.GetByte(3); }), u"Erro na leitura de dados. Offset inválido."_qs);
    EXPECT_EQ(errorOf([&] { b.SetByte(3, 9); }), u"Erro na escrita de dados. Offset inválido."_qs);
    // UINT32_MAX is refused like any other offset past the end, and the failed writes leave the
    // contents unchanged.
    EXPECT_EQ(errorOf([&] { b.SetByte(UINT32_MAX, 9); }), u"Erro na escrita de dados. Offset inválido."_qs);
    EXPECT_EQ(bytesOf(b), (std::vector<int>{1, 2, 3}));

    ObjetoDados empty(0);
    EXPECT_EQ(empty.ToHex(), QString());
    // FromHex on a zero-length block has no byte to fill and does not throw.
    empty.FromHex(u"FFFF"_qs);
    EXPECT_EQ(errorOf([&] { empty.GetByte(0); }), u"Erro na leitura de dados. Offset inválido."_qs);
}

TEST(ObjetoDados, HexText) {
    ObjetoDados b(3);
    fill(b, {0x00, 0xAB, 0x7F});
    EXPECT_EQ(b.ToHex(), u"00AB7F"_qs);
    ObjetoDados c(3);
    fill(c, {9, 9, 9});
    c.FromHex(u"00ab7f"_qs);
    EXPECT_EQ(bytesOf(c), (std::vector<int>{0x00, 0xAB, 0x7F}));
}

TEST(ObjetoDados, FromHexStopsAtTheFirstBadPair) {
    struct Case {
        const char16_t* text;
        std::vector<int> bytes;
    };
    // Bytes FromHex does not reach keep the 0xEE marker. "123" writes 12 and ignores the lone 3.
    // "11223344" fills only the two bytes that exist. "12 34" stops at the pair " 3". "1G34" and
    // "0xAB" fail on their first pair and write nothing.
    const Case cases[] = {
        {u"123", {0x12, 0xEE}}, {u"11223344", {0x11, 0x22}}, {u"12 34", {0x12, 0xEE}}, {u"G1", {0xEE, 0xEE}},
        {u"", {0xEE, 0xEE}},    {u"1G34", {0xEE, 0xEE}},     {u"0xAB", {0xEE, 0xEE}},  {u"ab", {0xAB, 0xEE}},
    };
    for (const auto& c : cases) {
        ObjetoDados b(2);
        fill(b, {0xEE, 0xEE});
        b.FromHex(QString::fromUtf16(c.text));
        EXPECT_EQ(bytesOf(b), c.bytes) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(ObjetoDados, HexRoundTripOfEveryByte) {
    ObjetoDados b(256);
    for (int i = 0; i < 256; ++i)
        b.SetByte(i, static_cast<std::uint8_t>(i));
    ObjetoDados c(256);
    c.FromHex(b.ToHex());
    EXPECT_EQ(bytesOf(c), bytesOf(b));
    EXPECT_EQ(c.ToHex(), b.ToHex());
}
