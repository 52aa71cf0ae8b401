/*
 * Exercises the integer-style variables over an ObjetoDados block. For VarUnsigned this covers
 * byte layout at sizes 1 to 4 in both byte orders, decimal and $ or 0x hex texts, range checks and
 * decimal places. VarSigned is tested for sign extension and negative ranges, VarSenha for its BCD
 * digits, and VarBacnetObject for storing values without a range check. The helpers hexOf, valueOf
 * and errorOf turn the block, the read value and a thrown error into text for comparison.
 * IsDefault is shown to follow the last accepted value, not the bytes in the block.
 */
#include <gtest/gtest.h>

#include "VariableTestSupport.h"
#include "model/VarBacnetObject.h"
#include "model/VarSenha.h"
#include "model/VarSigned.h"
#include "model/VarUnsigned.h"

using namespace test_support;
using Var::VarBacnetObject;
using Var::VarSenha;
using Var::VarSigned;
using Var::VarUnsigned;

namespace {

// A VarUnsigned with description "Velocidade", default "0", unit "rpm" and minimum 0; only size,
// byte order, maximum, decimals and offset vary.
VarUnsigned unsignedVar(ObjetoDados& b, std::uint8_t size, bool lsb, std::uint32_t max = UINT32_MAX,
                        std::uint32_t decimais = 0, std::uint32_t offset = 0) {
    return VarUnsigned(&b, offset, u"Velocidade"_qs, u"0"_qs, u"rpm"_qs, QString(), size, lsb, 0, max,
                       decimais);
}

}  // namespace

TEST(RawAccess, LayoutAtEverySizeAndOrder) {
    struct Case {
        std::uint8_t size;
        bool lsb;
        const char16_t* hex;  // block of 6 bytes, variable at offset 1
    };
    // Sizes 0 and 5 write nothing and read 0. For size 2, msb-first puts 56 78 at offsets 1 and 2,
    // while lsb-first puts 78 56 there.
    const Case cases[] = {
        {1, false, u"007800000000"}, {1, true, u"007800000000"},  {2, false, u"005678000000"},
        {2, true, u"007856000000"},  {3, false, u"003456780000"}, {3, true, u"007856340000"},
        {4, false, u"001234567800"}, {4, true, u"007856341200"},  {0, true, u"000000000000"},
        {5, false, u"000000000000"},
    };
    for (const auto& c : cases) {
        ObjetoDados b(6);
        auto v = unsignedVar(b, c.size, c.lsb, UINT32_MAX, 0, 1);
        v.SetValue(u"$12345678"_qs);
        EXPECT_EQ(hexOf(b), QString::fromUtf16(c.hex)) << int(c.size) << c.lsb;
        // Only the low `size` bytes of 0x12345678 survive. Size 3 gives the mask 0xFFFFFF and the
        // read 0x345678 = 3430008. Size 4 is special-cased because 1u << 32 is undefined, and
        // sizes outside 1..4 expect "0".
        const std::uint32_t mask =
            c.size >= 1 && c.size <= 4 ? (c.size == 4 ? UINT32_MAX : (1u << (8 * c.size)) - 1) : 0;
        EXPECT_EQ(valueOf(v), QString::number(0x12345678u & mask));
    }
}

TEST(RawAccess, PastTheBlockWritesWhatFitsThenFails) {
    ObjetoDados b(3);
    // A 4-byte field at offset 1 of a 3-byte block: offsets 1 and 2 take AA and BB, then offset 3
    // fails.
    auto v = unsignedVar(b, 4, false, UINT32_MAX, 0, 1);
    EXPECT_EQ(errorOf([&] { v.SetValue(u"$AABBCCDD"_qs); }),
              u"Erro na escrita de dados. Offset inválido."_qs);
    EXPECT_EQ(hexOf(b), u"00AABB"_qs);
    EXPECT_TRUE(v.IsDefault());  // the value is remembered only after a complete write
    EXPECT_EQ(errorOf([&] { valueOf(v); }), u"Erro na leitura de dados. Offset inválido."_qs);

    ObjetoDados far(8);
    // offset + 4 wraps past UINT32_MAX. The write must still fail and leave all eight bytes at
    // zero.
    VarUnsigned wrap(&far, UINT32_MAX - 1, u"x"_qs, u"0"_qs, {}, {}, 4, true, 0, UINT32_MAX, 0);
    EXPECT_EQ(errorOf([&] { wrap.SetValue(u"1"_qs); }), u"Erro na escrita de dados. Offset inválido."_qs);
    EXPECT_EQ(hexOf(far), u"0000000000000000"_qs);
}

TEST(VarUnsigned, TextsAndRanges) {
    struct Case {
        std::uint32_t max;
        const char16_t* text;
        const char16_t* error;  // empty when accepted
        const char16_t* hex;    // the 2-byte block after it, most significant first
    };
    // The text is reduced to its low 32 bits before the range check. With max 65535, -1 becomes
    // 4294967295 and fails the range check. With max UINT32_MAX, 70000 = 0x11170 keeps 1170 in two
    // bytes, and 4294967296 becomes 0. "010" is decimal ten, not octal. A refused text leaves the
    // block at 0000.
    const Case cases[] = {
        {65535, u"70000", u"Valor da variável 'Velocidade' deve estar entre 0 e 65535", u"0000"},
        {UINT32_MAX, u"70000", u"", u"1170"},
        {65535, u"$FF", u"", u"00FF"},
        {65535, u"0x10", u"", u"0010"},
        {65535, u"010", u"", u"000A"},
        {65535, u"abc", u"Impossível salvar valor 'abc'", u"0000"},
        {65535, u"12 ", u"Impossível salvar valor '12 '", u"0000"},
        {65535, u"1.5", u"Impossível salvar valor '1.5'", u"0000"},
        {65535, u"-1", u"Valor da variável 'Velocidade' deve estar entre 0 e 65535", u"0000"},
        {UINT32_MAX, u"-1", u"", u"FFFF"},
        {UINT32_MAX, u"4294967296", u"", u"0000"},
    };
    for (const auto& c : cases) {
        ObjetoDados b(2);
        auto v = unsignedVar(b, 2, false, c.max);
        EXPECT_EQ(errorOf([&] { v.SetValue(QString::fromUtf16(c.text)); }), QString::fromUtf16(c.error))
            << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(hexOf(b), QString::fromUtf16(c.hex)) << QString::fromUtf16(c.text).toStdString();
    }
    ObjetoDados b(2);
    auto v = unsignedVar(b, 2, false);
    v.SetValue(u"70000"_qs);
    // 70000 - 65536 = 4464, the part that fits in two bytes.
    EXPECT_EQ(valueOf(v), u"4464"_qs);
}

TEST(VarUnsigned, DecimalPlaces) {
    struct Case {
        std::uint32_t decimais;
        std::uint32_t raw;
        const char16_t* text;
    };
    // A text without a separator is taken as the raw stored number. For example, decimais 2 and
    // raw 1234 read "12.34", and writing "12.34" back stores the same 1234.
    const Case cases[] = {
        {1, 125, u"12.5"}, {2, 1234, u"12.34"}, {2, 5, u"0.05"},
        {2, 0, u"0.00"},   {0, 7, u"7"},        {2, 4294967295u, u"42949672.95"},
    };
    for (const auto& c : cases) {
        ObjetoDados b(4);
        auto v = unsignedVar(b, 4, true, UINT32_MAX, c.decimais);
        v.SetValue(QString::number(c.raw));  // a text without a separator is the raw number
        EXPECT_EQ(valueOf(v), QString::fromUtf16(c.text));
        const QString before = hexOf(b);
        v.SetValue(QString::fromUtf16(c.text));
        EXPECT_EQ(hexOf(b), before) << QString::fromUtf16(c.text).toStdString();
    }
    ObjetoDados b(4);
    auto v = unsignedVar(b, 4, true, UINT32_MAX, 2);
    // A comma is also accepted as the separator: "3,1" with two decimals stores 310, which reads
    // "3.10".
    v.SetValue(u"3,1"_qs);
    EXPECT_EQ(valueOf(v), u"3.10"_qs);
    // More fractional digits than decimais, a second separator, or a hex text with a separator are
    // all refused.
    EXPECT_EQ(errorOf([&] { v.SetValue(u"1.234"_qs); }), u"Impossível salvar valor '1.234'"_qs);
    EXPECT_EQ(errorOf([&] { v.SetValue(u"1.2.3"_qs); }), u"Impossível salvar valor '1.2.3'"_qs);
    EXPECT_EQ(errorOf([&] { v.SetValue(u"$1.2"_qs); }), u"Impossível salvar valor '$1.2'"_qs);
}

TEST(VarUnsigned, IsDefaultFollowsTheValueSetNotTheBlock) {
    ObjetoDados b(2);
    VarUnsigned v(&b, 0, u"x"_qs, u"10"_qs, {}, {}, 2, true, 0, 100, 0);
    EXPECT_TRUE(v.IsDefault());
    // Changing the block directly does not affect IsDefault.
    b.SetByte(0, 99);
    EXPECT_TRUE(v.IsDefault());
    v.SetValue(u"11"_qs);
    EXPECT_FALSE(v.IsDefault());
    // 101 exceeds the maximum of 100. The failed write keeps 11 as the remembered value, so
    // IsDefault stays false.
    EXPECT_THROW(v.SetValue(u"101"_qs), platform::Error);
    EXPECT_FALSE(v.IsDefault());
    // $A is ten, equal to the default "10", so the variable counts as default again.
    v.SetValue(u"$A"_qs);
    EXPECT_TRUE(v.IsDefault());
    EXPECT_EQ(v.GetTypeCode(), 0);
}

TEST(VarSigned, SignExtensionAndRanges) {
    struct Case {
        std::uint8_t size;
        const char16_t* hex;
        const char16_t* text;
    };
    // Bytes are read msb-first and sign-extended from the field's top bit: size 3 FFFFFE gives -2,
    // while 7FFFFF gives 8388607. Size 0 reads 0 whatever the block holds.
    const Case cases[] = {
        {1, u"FF000000", u"-1"}, {1, u"7F000000", u"127"},     {2, u"FFFE0000", u"-2"},
        {3, u"FFFFFE00", u"-2"}, {3, u"7FFFFF00", u"8388607"}, {4, u"80000000", u"-2147483648"},
        {0, u"FFFFFFFF", u"0"},
    };
    for (const auto& c : cases) {
        ObjetoDados b(4);
        b.FromHex(QString::fromUtf16(c.hex));
        VarSigned v(&b, 0, u"t"_qs, u"0"_qs, {}, {}, c.size, false, INT32_MIN, INT32_MAX, 0);
        EXPECT_EQ(valueOf(v), QString::fromUtf16(c.text)) << QString::fromUtf16(c.hex).toStdString();
    }
    ObjetoDados b(2);
    // One decimal place, stored lsb-first: the raw default -5 is 0xFFFB, stored as FB FF and shown
    // as "-0.5".
    VarSigned v(&b, 0, u"Offset"_qs, u"-5"_qs, {}, {}, 2, true, -100, 100, 1);
    EXPECT_EQ(errorOf([&] { v.SetValue(u"-101"_qs); }),
              u"Valor da variável 'Offset' deve estar entre -100 e 100"_qs);
    // A text beyond the int32 range is a parse error, not a range error.
    EXPECT_EQ(errorOf([&] { v.SetValue(u"2147483648"_qs); }), u"Impossível salvar valor '2147483648'"_qs);
    v.SetValue(u"-5"_qs);
    EXPECT_EQ(hexOf(b), u"FBFF"_qs);
    EXPECT_EQ(valueOf(v), u"-0.5"_qs);
    EXPECT_TRUE(v.IsDefault());
    v.SetValue(u"-1,5"_qs);
    EXPECT_EQ(valueOf(v), u"-1.5"_qs);
    EXPECT_THROW(VarSigned(&b, 0, u"x"_qs, u"abc"_qs, {}, {}, 2, true, 0, 1, 0), platform::ConvertError);
}

TEST(VarSenha, BcdForm) {
    ObjetoDados b(2);
    // The digits are stored as BCD, so a 2-byte field holds four decimal digits.
    VarSenha v(&b, 0, u"Senha"_qs, u"1234"_qs, {}, {}, 2, false, 0, 9999, 0);
    EXPECT_TRUE(v.IsDefault());
    v.SetValue(u"1234"_qs);
    EXPECT_EQ(hexOf(b), u"1234"_qs);
    EXPECT_EQ(valueOf(v), u"1234"_qs);
    EXPECT_TRUE(v.IsDefault());
    v.SetValue(u"9876"_qs);
    EXPECT_EQ(valueOf(v), u"9876"_qs);
    v.SetValue(u"934"_qs);
    // Fewer digits are padded with leading zeros to the field's four digits.
    EXPECT_EQ(valueOf(v), u"0934"_qs);
    v.SetValue(u"4321"_qs);
    EXPECT_FALSE(v.IsDefault());
    // The range message for this variable ends with the refused value.
    EXPECT_EQ(errorOf([&] { v.SetValue(u"10000"_qs); }),
              u"Valor da variável 'Senha' deve estar entre 0 e 9999 V = 10000"_qs);
    EXPECT_THROW(v.SetValue(u"12a"_qs), platform::ConvertError);
    EXPECT_EQ(errorOf([&] { v.SetValue(u"$12"_qs); }), u"Impossível salvar valor '$12'"_qs);
    // None of the refused texts changed the block.
    EXPECT_EQ(hexOf(b), u"4321"_qs);
    b.FromHex(u"A00F"_qs);  // nibbles above 9 read as two digits each
    // The nibbles A,0,0,F read as "10","0","0","15".
    EXPECT_EQ(valueOf(v), u"100015"_qs);
    EXPECT_EQ(v.GetTypeCode(), 0);

    // A default that is not a number is refused when the variable is built; so is a negative
    // default, even though the minimum here is -9.
    EXPECT_EQ(errorOf([&] { VarSenha(&b, 0, u"s"_qs, u"x"_qs, {}, {}, 2, false, 0, 9999, 0); }),
              u"Erro ao converter valor padão para número"_qs);
    EXPECT_EQ(errorOf([&] { VarSenha(&b, 0, u"s"_qs, u"-1"_qs, {}, {}, 2, false, -9, 9999, 0); }),
              u"Erro ao converter valor padão para número"_qs);
}

TEST(VarBacnetObject, NoRangeCheck) {
    ObjetoDados b(4);
    VarBacnetObject v(&b, 0, u"Objeto"_qs, u"0"_qs, {}, false);
    v.SetValue(u"4194305"_qs);
    // 4194305 = 0x00400001, written msb-first and accepted without any minimum or maximum.
    EXPECT_EQ(hexOf(b), u"00400001"_qs);
    EXPECT_EQ(valueOf(v), u"4194305"_qs);
    EXPECT_EQ(errorOf([&] { v.SetValue(u"obj"_qs); }), u"Impossível salvar valor 'obj'"_qs);
    VarBacnetObject l(&b, 0, u"Objeto"_qs, u"4194305"_qs, {}, true);
    l.SetValue(u"$FFFFFFFF"_qs);
    EXPECT_EQ(hexOf(b), u"FFFFFFFF"_qs);
    EXPECT_FALSE(l.IsDefault());
    EXPECT_EQ(l.GetTypeCode(), 11);
    EXPECT_EQ(l.GetUnidade(), QString());
}
