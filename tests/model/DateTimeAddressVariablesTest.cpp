/*
 * Checks the date, time and IP variable kinds against small ObjetoDados blocks: which texts each
 * accepts, the bytes it writes and the text GetValue gives back. It also covers how stored bytes
 * that form no valid value are handled, and what happens when a variable reaches past the block's
 * end. Most blocks start as 0xEE bytes, so any byte left untouched shows in hexOf. errorOf turns a
 * thrown error into its message text.
 */
#include <gtest/gtest.h>

#include "VariableTestSupport.h"
#include "model/VarDate.h"
#include "model/VarIP.h"
#include "model/VarTime.h"
#include "platform/Clock.h"

using namespace test_support;
using Var::VarDate;
using Var::VarIP;
using Var::VarTime;

namespace {

// The case tables hold raw UTF-16 pointers; q turns one into a QString.
QString q(const char16_t* s) {
    return QString::fromUtf16(s);
}

constexpr const char16_t* kDateError = u"Erro ao tentar escrever valor de data.";
constexpr const char16_t* kTimeError = u"Erro ao tentar escrever valor de tempo.";
constexpr const char16_t* kZeroIp = u"Não é permitido configurar IP com valor zerado";

// 2025 is not a leap year: a date without a year is still checked against one.
class DateVariables : public ::testing::Test {
protected:
    // Fixes the current time at 1 June 2025 for every test of the fixture, so years left out or
    // typed with two digits resolve the same way on each run.
    platform::ClockOverride clock{[] { return *platform::tryEncodeDateTime({2025, 6, 1}, {10, 0, 0, 0}); }};
};

}  // namespace

TEST_F(DateVariables, TextsAndLayout) {
    struct Case {
        bool ano;
        const char16_t* text;
        const char16_t* hex;   // the block after it, from 0xEE bytes; empty when refused
        const char16_t* read;  // GetValue afterwards
    };
    // A date is stored as a day byte and a month byte, then, when ano is true, the year in two
    // bytes, high byte first: 25/12/2024 gives 19 0C 07E8. "5/3" takes the clock's 2025. 29/2
    // passes without a year, but fails against 2025 when a year is stored.
    const Case cases[] = {
        {true, u"25/12/2024", u"190C07E8", u"25/12/2024"},
        {false, u"05/03/2024", u"0503EEEE", u"5/3"},
        {false, u"5/3", u"0503EEEE", u"5/3"},
        {true, u"5/3", u"050307E9", u"5/3/2025"},
        {true, u"1/1/80", u"010107BC", u"1/1/1980"},
        {false, u"0", u"0000EEEE", u"0/0"},
        {true, u"0", u"00000000", u"0/0"},
        {true, u"0/0", u"00000000", u"0/0"},
        {true, u"0/0/0", u"00000000", u"0/0"},
        {false, u"29/2", u"1D02EEEE", u"29/2"},
        {true, u"29/2/2024", u"1D0207E8", u"29/2/2024"},
        {true, u"29/2", u"", u""},
        {false, u"29/2/2025", u"", u""},
        {false, u"32/1", u"", u""},
        {false, u"abc", u"", u""},
        {false, u"", u"", u""},
        {true, u"1/1/10000", u"", u""},
    };
    for (const auto& c : cases) {
        ObjetoDados b(4);
        b.FromHex(u"EEEEEEEE"_qs);
        VarDate v(&b, 0, u"Feriado"_qs, u"0"_qs, {}, {}, true, c.ano);
        const QString error = errorOf([&] { v.SetValue(q(c.text)); });
        // A refused text throws kDateError and must leave all four bytes as they were.
        if (q(c.hex).isEmpty()) {
            EXPECT_EQ(error, q(kDateError)) << q(c.text).toStdString();
            EXPECT_EQ(hexOf(b), u"EEEEEEEE"_qs);
            continue;
        }
        EXPECT_EQ(error, QString()) << q(c.text).toStdString();
        EXPECT_EQ(hexOf(b), q(c.hex)) << q(c.text).toStdString();
        QString read;
        EXPECT_TRUE(v.GetValue(read));
        EXPECT_EQ(read, q(c.read));
    }
}

TEST_F(DateVariables, EveryStoredYearSurvivesItsOwnText) {
    struct Case {
        const char16_t* stored;
        const char16_t* read;
    };
    // Years below 100 read with four digits, as in "0099", so typing the text back cannot be taken
    // as a two-digit year. Year 100 reads as "100".
    const Case cases[] = {
        {u"01010001", u"1/1/0001"},   {u"01010002", u"1/1/0002"}, {u"1F0C0063", u"31/12/0099"},
        {u"1D020004", u"29/2/0004"},  {u"01010064", u"1/1/100"},  {u"010107E9", u"1/1/2025"},
        {u"1F0C270F", u"31/12/9999"},
    };
    for (const auto& c : cases) {
        ObjetoDados b(4);
        b.FromHex(q(c.stored));
        VarDate v(&b, 0, u"d"_qs, u"0"_qs, {}, {}, true, true);
        QString text;
        EXPECT_TRUE(v.GetValue(text)) << q(c.stored).toStdString();
        EXPECT_EQ(text, q(c.read));
        v.SetValue(text);
        EXPECT_EQ(hexOf(b), q(c.stored));
    }
    // Typed with one or two digits, a year still falls in the fifty years around this one; year 0
    // is no year.
    ObjetoDados b(4);
    VarDate v(&b, 0, u"d"_qs, u"0"_qs, {}, {}, true, true);
    // With the clock at 2025, the one-digit year 2 becomes 2002.
    v.SetValue(u"1/1/2"_qs);
    EXPECT_EQ(valueOf(v), u"1/1/2002"_qs);
    // A stored year 0 makes GetValue fail and writes the default "0" back as zeros.
    b.FromHex(u"01010000"_qs);
    QString text;
    EXPECT_FALSE(v.GetValue(text));
    EXPECT_EQ(hexOf(b), u"00000000"_qs);
}

TEST_F(DateVariables, StoredDatesThatAreNotValidGiveWayToTheDefault) {
    struct Case {
        bool ano;
        const char16_t* stored;
        const char16_t* defaultText;
        const char16_t* read;
        bool ok;
        const char16_t* after;  // the block afterwards
    };
    // 0x20 is day 32 and 0x0D is month 13. 1D0207E9 is 29 February 2025, which does not exist, and
    // FFFF is a year past 9999. In these rows the default is written back.
    const Case cases[] = {
        {false, u"200D", u"1/1", u"1/1", false, u"0101"},
        {false, u"200D", u"0", u"0/0", false, u"0000"},
        {false, u"0005", u"0", u"0/0", false, u"0000"},
        {false, u"1D02", u"0", u"29/2", true, u"1D02"},
        {true, u"1D0207E9", u"25/12/2024", u"25/12/2024", false, u"190C07E8"},
        {true, u"0101FFFF", u"0", u"0/0", false, u"00000000"},
        // Day and month 0 is the empty date whatever the year bytes hold.
        {true, u"000007E8", u"1/1/2000", u"0/0", true, u"000007E8"},
    };
    for (const auto& c : cases) {
        ObjetoDados b(c.ano ? 4 : 2);
        b.FromHex(q(c.stored));
        VarDate v(&b, 0, u"Feriado"_qs, q(c.defaultText), {}, {}, false, c.ano);
        // Editing first makes IsDefault false, so the check after reading shows whether the
        // default was restored.
        v.SetValue(u"2/2/2002"_qs);  // the variable has been edited
        b.FromHex(q(c.stored));      // then a device read fills the block
        QString text;
        EXPECT_EQ(v.GetValue(text), c.ok) << q(c.stored).toStdString();
        EXPECT_EQ(text, q(c.read));
        EXPECT_EQ(hexOf(b), q(c.after)) << q(c.stored).toStdString();
        EXPECT_EQ(v.IsDefault(), !c.ok);  // restoring sets the default value
    }
}

TEST_F(DateVariables, DefaultsAndThePastTheBlockFailure) {
    ObjetoDados b(4);
    // A default is parsed when the variable is built, so an impossible date or a text that is not
    // a date throws ConvertError.
    EXPECT_THROW(VarDate(&b, 0, u"d"_qs, u"31/2"_qs, {}, {}, false, true), platform::ConvertError);
    EXPECT_THROW(VarDate(&b, 0, u"d"_qs, u"amanhã"_qs, {}, {}, false, false), platform::ConvertError);
    VarDate leap(&b, 0, u"d"_qs, u"29/2"_qs, {}, {}, false, false);
    leap.SetValue(leap.GetDefault());
    EXPECT_TRUE(leap.IsDefault());
    leap.SetValue(u"28/2"_qs);
    EXPECT_FALSE(leap.IsDefault());
    EXPECT_EQ(leap.GetTypeCode(), 5);
    VarDate empty(&b, 0, u"d"_qs, u"0/0"_qs, {}, {}, true, true);
    empty.SetValue(u"0"_qs);
    EXPECT_TRUE(empty.IsDefault());
    EXPECT_TRUE(empty.GetZero());

    ObjetoDados small(3);
    small.FromHex(u"EEEEEE"_qs);
    VarDate past(&small, 0, u"d"_qs, u"25/12/2024"_qs, {}, {}, false, true);
    EXPECT_EQ(errorOf([&] { past.SetValue(u"1/2/2003"_qs); }), q(kDateError));
    // The write reached the first three bytes (day 1, month 2 and the year's high byte) before it
    // failed.
    EXPECT_EQ(hexOf(small), u"010207"_qs);
    // Reading fails, and so does writing the default back: the error reaches the caller.
    EXPECT_EQ(errorOf([&] { valueOf(past); }), q(kDateError));
    // The default 25/12/2024 was written as far as the block goes: 19 0C 07.
    EXPECT_EQ(hexOf(small), u"190C07"_qs);
}

TEST(VarTime, TextsAndLayout) {
    struct Case {
        bool segundos;
        const char16_t* text;
        const char16_t* hex;  // from 0xEE bytes; empty when refused
        const char16_t* read;
    };
    // A time is stored as hour, minute and second bytes, the last only when segundos is true.
    // GetValue drops leading zeros, and a text typed without seconds reads back with 0 seconds.
    const Case cases[] = {
        {true, u"08:05:30", u"08051E", u"8:5:30"},
        {false, u"08:05:30", u"0805EE", u"8:5"},
        {true, u"8:5", u"080500", u"8:5:0"},
        {true, u"23:59:59", u"173B3B", u"23:59:59"},
        {false, u"0:0", u"0000EE", u"0:0"},
        {true, u"24:00", u"", u""},
        {true, u"8:60", u"", u""},
        {true, u"8", u"", u""},
        {true, u"", u"", u""},
        {true, u"8h30", u"", u""},
    };
    for (const auto& c : cases) {
        ObjetoDados b(3);
        b.FromHex(u"EEEEEE"_qs);
        VarTime v(&b, 0, u"Início"_qs, u"7:00"_qs, {}, {}, c.segundos);
        const QString error = errorOf([&] { v.SetValue(q(c.text)); });
        if (q(c.hex).isEmpty()) {
            EXPECT_EQ(error, q(kTimeError)) << q(c.text).toStdString();
            EXPECT_EQ(hexOf(b), u"EEEEEE"_qs);
            continue;
        }
        EXPECT_EQ(error, QString()) << q(c.text).toStdString();
        EXPECT_EQ(hexOf(b), q(c.hex)) << q(c.text).toStdString();
        QString read;
        EXPECT_TRUE(v.GetValue(read));
        EXPECT_EQ(read, q(c.read));
    }
}

TEST(VarTime, StoredTimesThatAreNotValidReadAsTheDefault) {
    // 0x19 is hour 25, and 0x3C is 60 minutes or 60 seconds. Unlike dates, GetValue gives the
    // default text exactly as written and leaves the block untouched.
    for (const char16_t* stored : {u"190000", u"083C00", u"08003C", u"FFFFFF"}) {
        ObjetoDados b(3);
        b.FromHex(q(stored));
        VarTime v(&b, 0, u"Início"_qs, u"07:00"_qs, {}, {}, true);
        QString text;
        EXPECT_FALSE(v.GetValue(text)) << q(stored).toStdString();
        EXPECT_EQ(text, u"07:00"_qs);
        EXPECT_EQ(hexOf(b), q(stored));
    }
    ObjetoDados b(3);
    // A two-byte time at offset 2 of a three-byte block. The write stores the hour 9 in the last
    // byte before throwing, and IsDefault stays true.
    VarTime past(&b, 2, u"Início"_qs, u"7:00"_qs, {}, {}, false);
    QString text;
    EXPECT_FALSE(past.GetValue(text));
    EXPECT_EQ(text, u"7:00"_qs);
    EXPECT_EQ(errorOf([&] { past.SetValue(u"9:15"_qs); }), q(kTimeError));
    EXPECT_EQ(hexOf(b), u"000009"_qs);
    EXPECT_TRUE(past.IsDefault());
}

TEST(VarTime, DefaultAndIsDefault) {
    ObjetoDados b(2);
    EXPECT_THROW(VarTime(&b, 0, u"t"_qs, u"25:00"_qs, {}, {}, false), platform::ConvertError);
    VarTime v(&b, 0, u"t"_qs, u"7:30"_qs, {}, {}, false);
    EXPECT_TRUE(v.IsDefault());
    v.SetValue(u"7:31"_qs);
    EXPECT_FALSE(v.IsDefault());
    // Times are compared as times, so 07:30:00 equals the default 7:30 even though no seconds byte
    // is stored.
    v.SetValue(u"07:30:00"_qs);
    EXPECT_TRUE(v.IsDefault());
    EXPECT_EQ(v.GetTypeCode(), 6);
}

TEST(VarIP, DottedAndDecimalTexts) {
    struct Case {
        bool zero;
        bool lsb;
        const char16_t* text;
        const char16_t* hex;  // from 0xEE bytes; empty when refused
    };
    // Fields are split at dots after blanks are trimmed, and a lone number that fits in 32 bits is
    // read whole. Missing fields count as 0 and extra ones are dropped. Each field keeps its low
    // byte, so 300 gives 0x2C and -1 gives 0xFF; $10 and 0x7f are read as hex. With zero false, an
    // all-zero result throws kZeroIp.
    const Case cases[] = {
        {false, false, u"192.168.0.10", u"C0A8000A"},
        {false, true, u"192.168.0.10", u"0A00A8C0"},
        {false, false, u" 192.168.0.10 ", u"C0A8000A"},
        {false, false, u"3232235530", u"C0A8000A"},  // the text GetValue gives
        {false, true, u"3232235530", u"0A00A8C0"},
        {false, false, u"10.0.0", u"0A000000"},
        {false, false, u"10.0.0.1.5", u"0A000000"},
        {false, false, u"300.1.1.1", u"2C010101"},
        {false, false, u"-1.$10.x.0x7f", u"FF10007F"},
        {false, false, u"10..1", u"0A000100"},
        {true, false, u"4294967296", u"00000000"},  // beyond 32 bits: the dotted reading, one field
        {false, false, u"0.0.0.0", u""},
        {false, false, u"", u""},
        {false, false, u"0", u""},
        {false, false, u"a.b.c.d", u""},
        {true, false, u"0.0.0.0", u"00000000"},
        {true, false, u"", u"00000000"},
    };
    for (const auto& c : cases) {
        ObjetoDados b(4);
        b.FromHex(u"EEEEEEEE"_qs);
        VarIP v(&b, 0, u"Gateway"_qs, u"192.168.0.1"_qs, {}, {}, c.zero, c.lsb);
        const QString error = errorOf([&] { v.SetValue(q(c.text)); });
        if (q(c.hex).isEmpty()) {
            EXPECT_EQ(error, q(kZeroIp)) << q(c.text).toStdString();
            EXPECT_EQ(hexOf(b), u"EEEEEEEE"_qs);
            continue;
        }
        EXPECT_EQ(error, QString()) << q(c.text).toStdString();
        EXPECT_EQ(hexOf(b), q(c.hex)) << q(c.text).toStdString();
    }
}

TEST(VarIP, ReadsTheUnsignedNumber) {
    ObjetoDados b(6);
    VarIP v(&b, 2, u"Gateway"_qs, u"192.168.0.10"_qs, {}, {}, false, false);
    EXPECT_TRUE(v.IsDefault());
    v.SetValue(u"255.255.255.255"_qs);
    EXPECT_EQ(valueOf(v), u"4294967295"_qs);
    EXPECT_FALSE(v.IsDefault());
    v.SetValue(u"3232235530"_qs);
    EXPECT_TRUE(v.IsDefault());
    EXPECT_EQ(valueOf(v), u"3232235530"_qs);
    EXPECT_EQ(v.GetTypeCode(), 8);

    // Offset 4 of a six-byte block: the write stores 01 02 over the previous 00 0A, then fails
    // with the offset error.
    VarIP past(&b, 4, u"Gateway"_qs, u"0"_qs, {}, {}, true, false);
    EXPECT_EQ(errorOf([&] { past.SetValue(u"1.2.3.4"_qs); }),
              u"Erro na escrita de dados. Offset inválido."_qs);
    EXPECT_EQ(hexOf(b), u"0000C0A80102"_qs);
    EXPECT_EQ(errorOf([&] { valueOf(past); }), u"Erro na leitura de dados. Offset inválido."_qs);
}
