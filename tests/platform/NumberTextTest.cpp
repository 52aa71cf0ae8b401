/*
 * Checks the text conversions of numbers. Integers are read in decimal or hexadecimal with 32- and
 * 64-bit range checks, and reals accept a comma or a point as the decimal mark. The fixed and
 * general formats write reals with a comma. The try functions give an empty optional on any text
 * they refuse. parseInt32 and parseReal throw a ConvertError with a Portuguese message, and
 * notAReal builds the same error without throwing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Errors.h"
#include "platform/NumberText.h"

using platform::formatFixed;
using platform::formatGeneral;
using platform::tryParseInt32;
using platform::tryParseInt64;
using platform::tryParseReal;

TEST(IntegerText, AcceptedForms) {
    struct Case {
        const char16_t* text;
        std::int64_t value;
    };
    // Leading blanks, a sign, '$' or 0x/x for hexadecimal, and any number of leading zeros are
    // accepted; the sign comes before the hexadecimal mark.
    const Case cases[] = {
        {u"0", 0},
        {u"010", 10},
        {u"  42", 42},
        {u"+7", 7},
        {u"-7", -7},
        {u"$FF", 255},
        {u"$ff", 255},
        {u"0x10", 16},
        {u"0X10", 16},
        {u"x1A", 26},
        {u"X1a", 26},
        {u"-$10", -16},
        {u"\t12", 12},
        {u"00000000000000000000123", 123},
        {u"9223372036854775807", INT64_MAX},
        {u"-9223372036854775808", INT64_MIN},
        {u"$7FFFFFFFFFFFFFFF", INT64_MAX},
    };
    for (const auto& c : cases) {
        const auto v = tryParseInt64(QString::fromUtf16(c.text));
        ASSERT_TRUE(v.has_value()) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(*v, c.value) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(IntegerText, RefusedForms) {
    // Refused are trailing blanks, a lone sign or prefix, non-ASCII digits, and values one past
    // either 64-bit end. '$8000000000000000' does not wrap to INT64_MIN.
    const char16_t* cases[] = {
        u"",
        u" ",
        u"-",
        u"+",
        u"$",
        u"0x",
        u"12 ",
        u"12abc",
        u"1.5",
        u"1,5",
        u"0b1",
        u"--1",
        u"- 1",
        u"$G",
        u"0x-1",
        u"1e3",
        u"٣",
        u"１",
        u"9223372036854775808",
        u"-9223372036854775809",
        u"$8000000000000000",
        u"99999999999999999999999",
    };
    for (const auto* c : cases) {
        EXPECT_FALSE(tryParseInt64(QString::fromUtf16(c)).has_value()) << QString::fromUtf16(c).toStdString();
    }
}

TEST(IntegerText, ThirtyTwoBitLimits) {
    EXPECT_EQ(tryParseInt32(u"2147483647"_qs), INT32_MAX);
    EXPECT_EQ(tryParseInt32(u"-2147483648"_qs), INT32_MIN);
    EXPECT_FALSE(tryParseInt32(u"2147483648"_qs));
    // Hexadecimal is range-checked as a positive value, so $80000000 is refused rather than read
    // as INT32_MIN.
    EXPECT_FALSE(tryParseInt32(u"$80000000"_qs));
    EXPECT_EQ(platform::parseInt32(u"$7fffffff"_qs), INT32_MAX);
    try {
        platform::parseInt32(u"abc"_qs);
        FAIL();
    } catch (const platform::ConvertError& e) {
        EXPECT_EQ(e.message(), u"'abc' não é um valor inteiro válido"_qs);
    }
}

TEST(RealText, CommaAndPointReadAlike) {
    struct Case {
        const char16_t* text;
        double value;
    };
    // Unlike integers, reals may have trailing blanks, and digits on one side of the mark are
    // enough, as in '5.' or ',5'.
    const Case cases[] = {
        {u"1,5", 1.5},
        {u"1.5", 1.5},
        {u" -2,25 ", -2.25},
        {u"+3", 3.0},
        {u"0,1", 0.1},
        {u",5", 0.5},
        {u"5.", 5.0},
        {u"1e3", 1000.0},
        {u"1,5E-2", 0.015},
        {u"-0", -0.0},
        {u"123456789012345678", 123456789012345678.0},
    };
    for (const auto& c : cases) {
        const auto v = tryParseReal(QString::fromUtf16(c.text));
        ASSERT_TRUE(v.has_value()) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(*v, c.value) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(RealText, RefusedForms) {
    const char16_t* cases[] = {u"",    u",",   u"abc", u"1,5,0", u"1.5.0",  u"1 5",  u"1e",      u"e5",
                               u"nan", u"inf", u"INF", u"1e999", u"-1e999", u"1,5x", u"1.000,5", u"0x10"};
    for (const auto* c : cases) {
        EXPECT_FALSE(tryParseReal(QString::fromUtf16(c)).has_value()) << QString::fromUtf16(c).toStdString();
    }
    EXPECT_THROW(platform::parseReal(u"x"_qs), platform::ConvertError);
    EXPECT_EQ(platform::notAReal(u"x"_qs).message(), u"'x' não é um valor de ponto flutuante válido"_qs);
}

TEST(RealText, FixedFormatRoundsHalfAwayFromZero) {
    struct Case {
        double value;
        int decimals;
        const char16_t* text;
    };
    // -0.001 rounds to zero and prints without a minus. 0.125 is exact in binary, so it is a true
    // tie and goes up to 0,13. 1.005f lies just below 1.005 and goes down.
    const Case cases[] = {
        {1.5, 2, u"1,50"},
        {2.5, 0, u"3"},
        {-2.5, 0, u"-3"},
        {0.125, 2, u"0,13"},
        {-0.125, 2, u"-0,13"},
        {0.0, 2, u"0,00"},
        {-0.001, 2, u"0,00"},
        {0.5, 0, u"1"},
        {9.995, 2, u"10,00"},
        {99.5, 0, u"100"},
        {1234.5678, 1, u"1234,6"},
        {0.05, 1, u"0,1"},
        {static_cast<double>(1.005f), 2, u"1,00"},
        {1e-20, 3, u"0,000"},
        {123.0, 0, u"123"},
        {static_cast<double>(0.1f), 9, u"0,100000001"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatFixed(c.value, c.decimals), QString::fromUtf16(c.text)) << c.value;
    }
}

TEST(RealText, GeneralFormat) {
    struct Case {
        double value;
        const char16_t* text;
    };
    // The general form shows at most 15 significant digits, so 1234567890123456 needs an exponent.
    // Small values switch too: 0.00001 prints in full, while 0.000001 gives 1E-6.
    const Case cases[] = {
        {0.0, u"0"},
        {1.5, u"1,5"},
        {-1.5, u"-1,5"},
        {100.0, u"100"},
        {static_cast<double>(0.1f), u"0,100000001490116"},
        {static_cast<double>(3.4028234663852886e38f), u"3,40282346638529E38"},
        {123456789012345.0, u"123456789012345"},
        {1234567890123456.0, u"1,23456789012346E15"},
        {0.00001, u"0,00001"},
        {0.000001, u"1E-6"},
        {1.0 / 3.0, u"0,333333333333333"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatGeneral(c.value), QString::fromUtf16(c.text)) << c.value;
}

TEST(RealText, FormattedTextsReadBack) {
    const double values[] = {0.1, -12.75, 1e-7, 3.4e38, 65535.0, 0.333333333333333};
    for (double v : values) {
        const auto back = tryParseReal(formatGeneral(v));
        ASSERT_TRUE(back.has_value()) << v;
        // EXPECT_DOUBLE_EQ allows 4 units in the last place, since 15 significant digits do not
        // always give back the same double.
        EXPECT_DOUBLE_EQ(*back, v);
        // Fixed texts need only read back at all, as three decimals lose precision.
        EXPECT_TRUE(tryParseReal(formatFixed(v, 3)).has_value()) << v;
    }
}
