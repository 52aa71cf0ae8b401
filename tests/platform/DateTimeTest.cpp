/*
 * Checks the platform's day-count date values and the text forms built on them. Whole days count
 * from 1899-12-30 as 0, and the fraction is the time of day. Encoding gives an empty optional for
 * fields out of range, and decoding rounds to the millisecond. Parsing reads day/month/year with a
 * two-digit year window; the current year comes from the caller or from the clock, which
 * ClockOverride replaces here.
 */
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/DateText.h"
#include "platform/Errors.h"
#include "platform/TDateTime.h"

using namespace platform;

TEST(TDateTime, KnownDays) {
    EXPECT_EQ(tryEncodeDate({1899, 12, 30}), 0.0);
    EXPECT_EQ(tryEncodeDate({1900, 1, 1}), 2.0);
    EXPECT_EQ(tryEncodeDate({2000, 1, 1}), 36526.0);
    EXPECT_EQ(tryEncodeDate({1899, 12, 29}), -1.0);
    EXPECT_EQ(tryEncodeDateTime({2024, 2, 29}, {12, 0, 0, 0}), 45351.5);
    // Before day 0 the time still counts away from zero: 1899-12-29 is -1, and six hours add a
    // quarter day in the same direction, giving -1.25 rather than -0.75.
    EXPECT_EQ(tryEncodeDateTime({1899, 12, 29}, {6, 0, 0, 0}), -1.25);
    EXPECT_FALSE(tryEncodeDate({2023, 2, 29}));
    EXPECT_FALSE(tryEncodeDate({0, 1, 1}));
    EXPECT_FALSE(tryEncodeTime({24, 0, 0, 0}));
}

TEST(TDateTime, DecodeRoundsToTheMillisecond) {
    const double v = *tryEncodeDateTime({2024, 12, 31}, {23, 59, 59, 999});
    EXPECT_EQ(decodeDate(v), (DateFields{2024, 12, 31}));
    EXPECT_EQ(decodeTime(v), (TimeFields{23, 59, 59, 999}));
    // Half a millisecond before midnight belongs to the next day.
    const double almost = *tryEncodeDate({2024, 12, 31}) + (86'400'000.0 - 0.4) / 86'400'000.0;
    // 0.4 ms short of midnight rounds up to the next whole millisecond, which is midnight, so the
    // date carries into the new year as well.
    EXPECT_EQ(decodeDate(almost), (DateFields{2025, 1, 1}));
    EXPECT_EQ(decodeTime(almost), (TimeFields{0, 0, 0, 0}));
    EXPECT_EQ(decodeDate(-1.25), (DateFields{1899, 12, 29}));
    EXPECT_EQ(decodeTime(-1.25), (TimeFields{6, 0, 0, 0}));
    // The last day of every month must survive encoding and then decoding. This covers years 1 and
    // 9999, and the century cases where 1600 and 2000 are leap years and 1900 and 2100 are not.
    for (int year : {1, 1600, 1900, 2000, 2100, 9999}) {
        for (int month = 1; month <= 12; ++month) {
            const DateFields d{year, month, daysInMonth(year, month)};
            EXPECT_EQ(decodeDate(*tryEncodeDate(d)), d);
        }
    }
}

TEST(DateText, Dates) {
    struct Case {
        const char16_t* text;
        std::optional<DateFields> date;
    };
    // The second argument of tryParseDate is the year given to texts without one. Two-digit years
    // fall into a window around it: with 2026, 80 gives 1980 and 75 gives 2075. Four digits are
    // taken as written, so 0099 is year 99.
    const Case cases[] = {
        {u"25/12/2024", DateFields{2024, 12, 25}},
        {u"5/3", DateFields{2026, 3, 5}},
        {u"05/03/2024", DateFields{2024, 3, 5}},
        {u" 1/1/24 ", DateFields{2024, 1, 1}},
        {u"1/1/80", DateFields{1980, 1, 1}},
        {u"1/1/75", DateFields{2075, 1, 1}},
        {u"1/1/0", DateFields{2000, 1, 1}},
        {u"1/1/0099", DateFields{99, 1, 1}},
        {u"29/2/2024", DateFields{2024, 2, 29}},
        {u"29/2/2023", std::nullopt},
        {u"29/2", std::nullopt},  // the current year, 2026, is not a leap year
        {u"32/1/2024", std::nullopt},
        {u"0/0", std::nullopt},
        {u"0", std::nullopt},
        {u"1/13/2024", std::nullopt},
        {u"1-1-2024", std::nullopt},
        {u"1/1/2024/1", std::nullopt},
        {u"1//2024", std::nullopt},
        {u"", std::nullopt},
        {u"a/b", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tryParseDate(QString::fromUtf16(c.text), 2026), c.date)
            << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(DateText, Times) {
    struct Case {
        const char16_t* text;
        std::optional<TimeFields> time;
    };
    const Case cases[] = {
        {u"8:5", TimeFields{8, 5, 0, 0}},
        {u"08:05:30", TimeFields{8, 5, 30, 0}},
        {u"23:59:59", TimeFields{23, 59, 59, 0}},
        {u"0:0", TimeFields{0, 0, 0, 0}},
        {u"24:00", std::nullopt},
        {u"12:60", std::nullopt},
        {u"12:00:60", std::nullopt},
        {u"12", std::nullopt},
        {u"12:00:00:00", std::nullopt},
        {u"-1:00", std::nullopt},
        {u"12.00", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tryParseTime(QString::fromUtf16(c.text)), c.time)
            << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(DateText, ConversionErrorsAndTheClock) {
    // The clock returns 2024-06-01 10:00, so currentYear and parseDate without a year see 2024, a
    // leap year, and 29/2 becomes valid.
    ClockOverride clock([] { return *tryEncodeDateTime({2024, 6, 1}, {10, 0, 0, 0}); });
    EXPECT_EQ(currentYear(), 2024);
    EXPECT_EQ(parseDate(u"29/2"_qs), (DateFields{2024, 2, 29}));
    try {
        parseDate(u"31/2"_qs);
        FAIL();
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.message(), u"'31/2' não é uma data válida"_qs);
    }
    EXPECT_THROW(parseTime(u"25:00"_qs), ConvertError);
    // The same errors for callers that read dates and times their own way.
    EXPECT_EQ(notADate(u"31/2"_qs).message(), u"'31/2' não é uma data válida"_qs);
    EXPECT_EQ(notATime(u"25:00"_qs).message(), u"'25:00' não é uma hora válida"_qs);
    // Day and month are padded to two digits.
    EXPECT_EQ(formatDate({2024, 3, 5}), u"05/03/2024"_qs);
    // Four year digits always: no year falls into the two-digit window on its way back.
    for (int year : {1, 2, 99, 100, 2024, 9999})
        EXPECT_EQ(tryParseDate(formatDate({year, 1, 1}), 2024), (DateFields{year, 1, 1})) << year;
    EXPECT_EQ(formatTime({8, 5, 3, 0}), u"08:05:03"_qs);
}
