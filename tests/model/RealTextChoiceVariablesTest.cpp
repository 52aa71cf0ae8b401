/*
 * Tests the non-integer variables over blocks pre-filled with 0xEE so that skipped bytes stay
 * visible. VarFloat stores a 4-byte single in either byte order, accepts a point or a comma, shows
 * a fixed number of decimals with a comma, and compares bounds as singles. VarString writes
 * Windows-1252 bytes, either zero-terminated or space-padded to a fixed size. VarSeparador uses a
 * 32-byte text slot. VarLista stores the low 32 bits of a leading integer, and VarBitString maps
 * characters to bits. Writes past the block's end store what fits, then fail without changing the
 * remembered value.
 */
#include <gtest/gtest.h>

#include "VariableTestSupport.h"
#include "model/ListaItens.h"
#include "model/VarBitString.h"
#include "model/VarFloat.h"
#include "model/VarLista.h"
#include "model/VarSeparador.h"
#include "model/VarString.h"

using namespace test_support;
using Var::VarBitString;
using Var::VarFloat;
using Var::VarLista;
using Var::VarSeparador;
using Var::VarString;

namespace {

// The messages from block access past the end, as raised by ObjetoDados itself.
constexpr const char16_t* kWriteError = u"Erro na escrita de dados. Offset inválido.";
constexpr const char16_t* kReadError = u"Erro na leitura de dados. Offset inválido.";

QString q(const char16_t* s) {
    return QString::fromUtf16(s);
}

// A block of `size` bytes of 0xEE, so that untouched bytes show.
void fillMarked(ObjetoDados& b) {
    for (std::uint32_t i = 0; i < b.Size(); ++i)
        b.SetByte(i, 0xEE);
}

// A VarFloat with description "Temperatura", default "20" and unit "°C"; the bounds are passed as
// texts.
VarFloat floatVar(ObjetoDados& b, bool lsb, std::uint32_t decimais, const QString& min = u"-1000"_qs,
                  const QString& max = u"1000"_qs, std::uint32_t offset = 0) {
    return VarFloat(&b, offset, u"Temperatura"_qs, u"20"_qs, u"°C"_qs, QString(), lsb, min, max, decimais);
}

}  // namespace

TEST(VarFloat, PointOrCommaGiveTheSameSingleInBothByteOrders) {
    struct Case {
        const char16_t* text;
        bool lsb;
        const char16_t* hex;
    };
    // 1.5 is the single 0x3FC00000, stored with its bytes reversed when lsb is true. Surrounding
    // spaces and an exponent are also accepted, and the value is always shown with a comma.
    const Case cases[] = {
        {u"1.5", false, u"3FC00000"}, {u"1,5", false, u"3FC00000"},  {u"1.5", true, u"0000C03F"},
        {u"1,5", true, u"0000C03F"},  {u" 1,5 ", true, u"0000C03F"}, {u"15e-1", false, u"3FC00000"},
    };
    for (const auto& c : cases) {
        ObjetoDados b(4);
        auto v = floatVar(b, c.lsb, 2);
        v.SetValue(q(c.text));
        EXPECT_EQ(hexOf(b), q(c.hex)) << q(c.text).toStdString();
        EXPECT_EQ(valueOf(v), u"1,50"_qs);
    }
}

TEST(VarFloat, FixedDecimalsRoundHalfAwayFromZero) {
    struct Case {
        std::uint32_t decimais;
        const char16_t* text;
        const char16_t* shown;
    };
    // Display rounds half away from zero: 2.5 shows "3" and -2.5 shows "-3". A zero result, from
    // "-0" or from -0.04 at one decimal, shows no minus sign. 999.999 at two decimals carries over
    // to "1000,00".
    const Case cases[] = {
        {0, u"2.5", u"3"},    {0, u"-2.5", u"-3"},   {2, u"0", u"0,00"},          {2, u"-0", u"0,00"},
        {1, u"0.05", u"0,1"}, {3, u"0.1", u"0,100"}, {2, u"999.999", u"1000,00"}, {1, u"-0.04", u"0,0"},
    };
    for (const auto& c : cases) {
        ObjetoDados b(4);
        auto v = floatVar(b, false, c.decimais);
        v.SetValue(q(c.text));
        EXPECT_EQ(valueOf(v), q(c.shown)) << q(c.text).toStdString();
    }
    // A template's absurd count of decimals is capped instead of building a text of billions of zeros.
    ObjetoDados b(4);
    auto v = floatVar(b, false, UINT32_MAX);
    v.SetValue(u"1"_qs);
    // The shown digits stop at 64 after the comma.
    EXPECT_EQ(valueOf(v), u"1,"_qs + QString(64, u'0'));
}

TEST(VarFloat, BoundsAreComparedAsSinglesAndShownWithFifteenDigits) {
    ObjetoDados b(4);
    // The minimum "0.1" becomes the single 0x3DCCCCCD. In messages it is shown with fifteen
    // significant digits, 0,100000001490116.
    auto v = floatVar(b, false, 2, u"0.1"_qs, u"1e10"_qs);
    v.SetValue(u"0.1"_qs);  // the single nearest 0.1 is the minimum itself
    EXPECT_EQ(hexOf(b), u"3DCCCCCD"_qs);
    const QString message =
        u"Valor da variável 'Temperatura' deve estar entre 0,100000001490116 e 10000000000"_qs;
    EXPECT_EQ(errorOf([&] { v.SetValue(u"0.09"_qs); }), message);
    EXPECT_EQ(errorOf([&] { v.SetValue(u"2e10"_qs); }), message);
    // Both refused writes left the stored 0.1 untouched.
    EXPECT_EQ(hexOf(b), u"3DCCCCCD"_qs);

    // Bound texts may use a comma as well.
    auto negative = floatVar(b, false, 0, u"-2,5"_qs, u"-0.5"_qs);
    EXPECT_EQ(errorOf([&] { negative.SetValue(u"0"_qs); }),
              u"Valor da variável 'Temperatura' deve estar entre -2,5 e -0,5"_qs);
}

TEST(VarFloat, TextsThatAreNoFiniteSingleAreRefused) {
    ObjetoDados b(4);
    // The bounds sit near the largest finite single, so the texts below are refused as
    // conversions, not by the range check.
    auto v = floatVar(b, true, 2, u"-3.4e38"_qs, u"3.4e38"_qs);
    v.SetValue(u"7"_qs);
    const QString before = hexOf(b);
    for (const char16_t* text :
         {u"", u"abc", u"nan", u"inf", u"-inf", u"1e999", u"1e39", u"1,5,0", u"1.5x"}) {
        EXPECT_THROW(v.SetValue(q(text)), platform::ConvertError) << q(text).toStdString();
        EXPECT_EQ(hexOf(b), before);
    }
    // The error shows the text with its points read as commas.
    EXPECT_EQ(errorOf([&] { v.SetValue(u"1.2.3"_qs); }),
              u"'1,2,3' não é um valor de ponto flutuante válido"_qs);
    // The accepted 7 is still remembered; "20,0" equals the default 20 and makes the variable
    // default again.
    EXPECT_FALSE(v.IsDefault());
    v.SetValue(u"20,0"_qs);
    EXPECT_TRUE(v.IsDefault());
}

TEST(VarFloat, NanAndInfinityInTheBlockReadAsRefusedTexts) {
    // Quiet NaN, +infinity, -infinity and an all-ones NaN: GetValue succeeds, but the text it
    // gives is one SetValue refuses, and the block keeps its bytes.
    for (const char16_t* hex : {u"7FC00000", u"7F800000", u"FF800000", u"FFFFFFFF"}) {
        ObjetoDados b(4);
        b.FromHex(q(hex));
        auto v = floatVar(b, false, 2);
        QString text;
        EXPECT_TRUE(v.GetValue(text));
        EXPECT_THROW(v.SetValue(text), platform::ConvertError) << text.toStdString();
        EXPECT_EQ(hexOf(b), q(hex));
    }
}

TEST(VarFloat, ConstructorAndBlockFailures) {
    ObjetoDados b(6);
    // A bound that is not a number, or one beyond the single range such as 1e40, fails with the
    // message naming the variable.
    EXPECT_EQ(errorOf([&] { floatVar(b, false, 2, u"x"_qs, u"1"_qs); }),
              u"Erro ao converter 'Temperatura' para número"_qs);
    EXPECT_EQ(errorOf([&] { floatVar(b, false, 2, u"0"_qs, u"1e40"_qs); }),
              u"Erro ao converter 'Temperatura' para número"_qs);
    EXPECT_THROW(VarFloat(&b, 0, u"t"_qs, u"vinte"_qs, {}, {}, false, u"0"_qs, u"1"_qs, 0),
                 platform::ConvertError);
    VarFloat f(&b, 0, u"t"_qs, u"0.5"_qs, {}, {}, false, u"0"_qs, u"1"_qs, 0);
    EXPECT_TRUE(f.IsDefault());
    EXPECT_EQ(f.GetTypeCode(), 2);

    fillMarked(b);
    // Offset 4 of a 6-byte block: bytes 4 and 5 take 3F C0, then the write fails. IsDefault stays
    // true and reading fails.
    auto past = floatVar(b, false, 2, u"-1000"_qs, u"1000"_qs, 4);
    EXPECT_EQ(errorOf([&] { past.SetValue(u"1.5"_qs); }), q(kWriteError));
    EXPECT_EQ(hexOf(b), u"EEEEEEEE3FC0"_qs);
    EXPECT_TRUE(past.IsDefault());
    EXPECT_EQ(errorOf([&] { valueOf(past); }), q(kReadError));
}

TEST(VarString, LayoutInTheBlock) {
    struct Case {
        bool fixed;
        std::uint32_t maxSize;
        const char16_t* text;
        const char16_t* hex;   // 7-byte block of 0xEE, the field at offset 1
        const char16_t* read;  // GetValue afterwards
    };
    // A field that is not fixed writes the text plus a 0 byte while it is shorter than maxSize. A
    // text of exactly maxSize bytes gets no terminator, and a longer text is cut. maxSize 0 writes
    // nothing. A fixed field is padded with 0x20 to maxSize, without a terminator, and reads back
    // with that padding.
    const Case cases[] = {
        {false, 4, u"abc", u"EE61626300EEEE", u"abc"},
        {false, 4, u"abcd", u"EE61626364EEEE", u"abcd"},
        {false, 4, u"abcdef", u"EE61626364EEEE", u"abcd"},
        {false, 4, u"", u"EE00EEEEEEEEEE", u""},
        {false, 0, u"abc", u"EEEEEEEEEEEEEE", u""},
        {true, 5, u"ab", u"EE6162202020EE", u"ab   "},
        {true, 5, u"abcdefg", u"EE6162636465EE", u"abcde"},
        {true, 5, u"", u"EE2020202020EE", u"     "},
        // Windows-1252: é is one byte, € is 0x80, a character without a byte becomes "?".
        {false, 4, u"é€", u"EEE98000EEEEEE", u"é€"},
        {false, 4, u"中", u"EE3F00EEEEEEEE", u"?"},
        {false, 5, u"a\U0001F600b", u"EE613F6200EEEE", u"a?b"},
    };
    for (const auto& c : cases) {
        ObjetoDados b(7);
        fillMarked(b);
        VarString v(&b, 1, u"Nome"_qs, u"x"_qs, {}, {}, c.maxSize, c.fixed);
        v.SetValue(q(c.text));
        EXPECT_EQ(hexOf(b), q(c.hex)) << q(c.text).toStdString();
        QString read;
        EXPECT_TRUE(v.GetValue(read));
        EXPECT_EQ(read, q(c.read));
    }
}

TEST(VarString, RemembersTheWholeText) {
    ObjetoDados b(4);
    VarString v(&b, 0, u"Nome"_qs, u"abcdef"_qs, {}, {}, 4, false);
    // IsDefault compares the whole text given, not the bytes stored. "abcd" stores the same four
    // bytes as the default "abcdef", yet it is not default.
    v.SetValue(u"abcd"_qs);
    EXPECT_FALSE(v.IsDefault());
    v.SetValue(u"abcdef"_qs);
    EXPECT_TRUE(v.IsDefault());
    v.SetValue(u"ABCDEF"_qs);
    EXPECT_FALSE(v.IsDefault());
    EXPECT_EQ(v.GetMaxSize(), 4u);
    EXPECT_EQ(v.GetTypeCode(), 3);
}

TEST(VarString, PastTheBlock) {
    ObjetoDados b(4);
    fillMarked(b);
    VarString v(&b, 2, u"Nome"_qs, u"padrão"_qs, {}, {}, 4, true);
    // Fixed size 4 at offset 2 of a 4-byte block: the write fails with the string message and
    // leaves 0x20 in the two reachable bytes.
    EXPECT_EQ(errorOf([&] { v.SetValue(u"ab"_qs); }), u"Erro ao tentar escrever valor de string."_qs);
    EXPECT_EQ(hexOf(b), u"EEEE2020"_qs);
    EXPECT_TRUE(v.IsDefault());
    QString text;
    // Reading fails, returns false and hands back the default text.
    EXPECT_FALSE(v.GetValue(text));
    EXPECT_EQ(text, u"padrão"_qs);

    // Not fixed, the field ends at the block's end only when its 0 byte comes first.
    VarString loose(&b, 2, u"Nome"_qs, u"padrão"_qs, {}, {}, 4, false);
    b.SetByte(3, 0);
    EXPECT_TRUE(loose.GetValue(text));
    // Byte 2 still holds 0x20 from the failed write, and the 0 byte at 3 ends the field inside the
    // block.
    EXPECT_EQ(text, u" "_qs);
}

TEST(VarSeparador, ThirtyTwoByteSlot) {
    ObjetoDados b(40);
    fillMarked(b);
    VarSeparador v(&b, 0, u"Rede"_qs, u"Rede"_qs, {}, {});
    // Only 32 bytes of the 40-character text are written; bytes 32 to 39 keep their marker.
    v.SetValue(QString(40, u'x'));
    EXPECT_EQ(hexOf(b), u"78"_qs.repeated(32) + u"EE"_qs.repeated(8));
    EXPECT_EQ(valueOf(v), QString(32, u'x'));
    EXPECT_FALSE(v.IsDefault());
    v.SetValue(u"Rede"_qs);
    EXPECT_TRUE(v.IsDefault());
    // A shorter text is followed by a 0 byte; the bytes after it keep the earlier x (0x78).
    EXPECT_EQ(hexOf(b).left(12), u"526564650078"_qs);
    EXPECT_EQ(valueOf(v), u"Rede"_qs);
    EXPECT_EQ(v.GetTypeCode(), 10);

    ObjetoDados small(4);
    VarSeparador past(&small, 2, u"Rede"_qs, u"Rede"_qs, {}, {});
    // Offset 2 of a 4-byte block: "ab" fits, and the write fails at the third byte.
    EXPECT_EQ(errorOf([&] { past.SetValue(u"abc"_qs); }), u"Erro ao tentar escrever o valor."_qs);
    EXPECT_EQ(hexOf(small), u"00006162"_qs);
    QString text;
    EXPECT_FALSE(past.GetValue(text));
    EXPECT_EQ(text, u"Rede"_qs);
}

TEST(VarLista, LeadingIntegerKeepsItsLow32Bits) {
    struct Case {
        const char16_t* text;
        const char16_t* hex;  // empty when refused
    };
    // The 4-byte field is written msb-first. Leading whitespace and a sign are accepted, trailing
    // text is ignored, and $ or 0x mark hex. Values of 2^32 and above, or negative values, keep
    // their low 32 bits, so 4294967296 stores 0. Text without leading digits, a space after the
    // sign, or a number too large to read at all is refused and leaves the block marked.
    const Case cases[] = {
        {u"12abc", u"0000000C"},
        {u"12", u"0000000C"},
        {u"  \t+7 items", u"00000007"},
        {u"-1", u"FFFFFFFF"},
        {u"4294967295", u"FFFFFFFF"},
        {u"2147483648", u"80000000"},
        {u"4294967296", u"00000000"},
        {u"0x10", u"00000010"},
        {u"$FF", u"000000FF"},
        {u"abc", u""},
        {u"", u""},
        {u"- 1", u""},
        {u"99999999999999999999", u""},
    };
    for (const auto& c : cases) {
        ObjetoDados b(4);
        fillMarked(b);
        VarLista v(&b, 0, u"Modo"_qs, u"1"_qs, {}, {}, 4, false, nullptr);
        const QString error = errorOf([&] { v.SetValue(q(c.text)); });
        if (q(c.hex).isEmpty()) {
            EXPECT_EQ(error, u"Impossível salvar valor '"_qs + q(c.text) + u'\'');
            EXPECT_EQ(hexOf(b), u"EEEEEEEE"_qs);
        } else {
            EXPECT_EQ(error, QString()) << q(c.text).toStdString();
            EXPECT_EQ(hexOf(b), q(c.hex)) << q(c.text).toStdString();
        }
    }
}

TEST(VarLista, AnyValueIsStoredAndReadUnsigned) {
    Lista::ListaItens lista(3);
    lista.Add(u"Desligado"_qs, 0);
    lista.Add(u"Ligado"_qs, 1);
    ObjetoDados b(2);
    VarLista v(&b, 0, u"Modo"_qs, u"-1"_qs, {}, {}, 2, true, &lista);
    EXPECT_EQ(v.GetLista(), &lista);
    // No check against the list's items: 300 = 0x012C is stored lsb-first as 2C 01.
    v.SetValue(u"300"_qs);  // not in the list
    EXPECT_EQ(hexOf(b), u"2C01"_qs);
    EXPECT_EQ(valueOf(v), u"300"_qs);
    EXPECT_FALSE(v.IsDefault());
    // The default "-1" is matched by its unsigned 32-bit text, although the 2-byte field reads
    // back 65535.
    v.SetValue(u"4294967295"_qs);  // the pages' unsigned text of -1
    EXPECT_TRUE(v.IsDefault());
    EXPECT_EQ(valueOf(v), u"65535"_qs);
    EXPECT_EQ(v.GetTypeCode(), 4);

    EXPECT_THROW(VarLista(&b, 0, u"Modo"_qs, u"um"_qs, {}, {}, 2, true, nullptr), platform::ConvertError);
    // A hex default round-trips through GetDefault and SetValue.
    VarLista hex(&b, 0, u"Modo"_qs, u"0x10"_qs, {}, {}, 2, false, nullptr);
    hex.SetValue(hex.GetDefault());
    EXPECT_EQ(hexOf(b), u"0010"_qs);
    EXPECT_TRUE(hex.IsDefault());

    VarLista past(&b, 1, u"Modo"_qs, u"0"_qs, {}, {}, 2, false, nullptr);
    EXPECT_EQ(errorOf([&] { past.SetValue(u"$AABB"_qs); }), q(kWriteError));
    // Byte 0 still holds 00 from the write above; the failed write at offset 1 put AA into byte 1
    // before running out of block.
    EXPECT_EQ(hexOf(b), u"00AA"_qs);
    EXPECT_EQ(errorOf([&] { valueOf(past); }), q(kReadError));
}

TEST(VarBitString, FlagsAreBitsFromTheFirstCharacter) {
    struct Case {
        const char16_t* text;
        const char16_t* hex;  // empty when refused
        const char16_t* read;
    };
    // Character i of the text sets bit i counted from the lowest bit: "1010" sets bits 0 and 2,
    // giving 0x05, and "0001" gives 0x08. Any character other than '1' clears its bit, and
    // characters past num_bits are ignored. A text shorter than num_bits is refused and leaves
    // 0xFF, which reads back as four 1s.
    const Case cases[] = {
        {u"1010", u"05", u"1010"}, {u"10101", u"05", u"1010"}, {u"1x1y", u"05", u"1010"},
        {u"0001", u"08", u"0001"}, {u"0000", u"00", u"0000"},  {u"10", u"", u"1111"},
        {u"", u"", u"1111"},
    };
    for (const auto& c : cases) {
        ObjetoDados b(1);
        b.SetByte(0, 0xFF);  // the bits above num_bits are cleared by a write
        VarBitString v(&b, 0, u"Saídas"_qs, u"0000"_qs, {}, {}, 1, false, 4);
        const QString error = errorOf([&] { v.SetValue(q(c.text)); });
        if (q(c.hex).isEmpty()) {
            EXPECT_EQ(error, u"Erro ao tentar escrever valor de bitstring."_qs);
            EXPECT_EQ(hexOf(b), u"FF"_qs);
        } else {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(hexOf(b), q(c.hex)) << q(c.text).toStdString();
        }
        EXPECT_EQ(valueOf(v), q(c.read)) << q(c.text).toStdString();
    }
}

TEST(VarBitString, WideRowsDefaultsAndByteOrder) {
    // Flags from 32 on have no bit: dropped on write, read as "0".
    ObjetoDados b(4);
    // With num_bits 40 over 4 bytes, flags 32 to 39 have no bit to go to.
    VarBitString wide(&b, 0, u"Saídas"_qs, QString(40, u'0'), {}, {}, 4, true, 40);
    wide.SetValue(QString(40, u'1'));
    EXPECT_EQ(hexOf(b), u"FFFFFFFF"_qs);
    EXPECT_EQ(valueOf(wide), QString(32, u'1') + QString(8, u'0'));

    VarBitString lsb(&b, 0, u"Saídas"_qs, u"1000000000000000"_qs, {}, {}, 2, true, 16);
    EXPECT_TRUE(lsb.IsDefault());
    // Bit 8 and bit 15 make 0x8100, stored lsb-first as 00 81.
    lsb.SetValue(u"0000000010000001"_qs);  // bits 8 and 15
    EXPECT_EQ(hexOf(b).left(4), u"0081"_qs);
    EXPECT_FALSE(lsb.IsDefault());
    lsb.SetValue(u"1000000000000000"_qs);
    EXPECT_TRUE(lsb.IsDefault());
    EXPECT_EQ(lsb.GetTypeCode(), 9);

    // A default shorter than num_bits is refused when the variable is built.
    EXPECT_THROW(VarBitString(&b, 0, u"x"_qs, u"101"_qs, {}, {}, 1, false, 4), platform::RangeError);
    VarBitString none(&b, 0, u"x"_qs, QString(), {}, {}, 1, false, 0);
    EXPECT_EQ(valueOf(none), QString());

    // A 2-byte field at offset 3 of a 4-byte block: both writing and reading fail with the block's
    // messages.
    VarBitString past(&b, 3, u"x"_qs, QString(16, u'0'), {}, {}, 2, false, 16);
    EXPECT_EQ(errorOf([&] { past.SetValue(u"1111111111111111"_qs); }), q(kWriteError));
    EXPECT_EQ(errorOf([&] { valueOf(past); }), q(kReadError));
}
