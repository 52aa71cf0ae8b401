/*
 * Checks the conversion between clock fields and platform date-time doubles, both ways, and the
 * rules InterfaceConfigs keeps on block ownership and size.
 */
#include <gtest/gtest.h>

#include "platform/Errors.h"
#include "plugins/contract/DeviceClock.h"
#include "plugins/contract/InterfaceConfigs.h"

using contract::ClockFields;

TEST(DeviceClock, FieldsAndDateTimes) {
    const double endOf2023 = contract::EncodeClock({2023, 12, 31, 23, 59, 59});
    EXPECT_EQ(contract::DecodeClock(endOf2023), (ClockFields{2023, 12, 31, 23, 59, 59}));
    EXPECT_EQ(contract::EncodeClock({2024, 2, 29, 12, 0, 0}), 45351.5);
    // The milliseconds are dropped, not rounded into the next second.
    const double late = *platform::tryEncodeDateTime({2024, 2, 29}, {13, 5, 9, 999});
    // Milliseconds of 999 still decode to second 9, so the decoding truncates.
    EXPECT_EQ(contract::DecodeClock(late), (ClockFields{2024, 2, 29, 13, 5, 9}));
}

TEST(DeviceClock, FieldsThatFormNoDateOrTimeRaise) {
    // Each entry breaks one rule: month 13 or 0, day 31 in a 30-day month, 29 February outside a
    // leap year, hour 24, minute 60, second 60, or year 0.
    const ClockFields bad[] = {
        {2023, 13, 1, 0, 0, 0}, {2023, 0, 1, 0, 0, 0},  {2023, 4, 31, 0, 0, 0}, {2023, 2, 29, 0, 0, 0},
        {2023, 1, 1, 24, 0, 0}, {2023, 1, 1, 0, 60, 0}, {2023, 1, 1, 0, 0, 60}, {0, 1, 1, 0, 0, 0},
    };
    for (const ClockFields& f : bad) {
        EXPECT_THROW(contract::EncodeClock(f), platform::ConvertError)
            << f.year << "-" << f.month << "-" << f.day;
        // TryEncodeClock refuses the same fields without throwing.
        EXPECT_FALSE(contract::TryEncodeClock(f));
    }
}

TEST(InterfaceConfigsRecord, OwnsOneBlockAndNeverAWrongSize) {
    InterfaceConfigs empty;
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(empty.GetSize(), 0);
    EXPECT_TRUE(empty.Bytes().empty());

    InterfaceConfigs cfg(InterfaceConfigs::NewBlock(4), 4);
    cfg.GetData()[3] = 9;
    EXPECT_EQ(cfg.Bytes().size(), 4u);
    EXPECT_EQ(cfg.Bytes()[3], 9);
    // Null data gives size 0 whatever size is passed. A negative size also gives 0 but keeps the
    // block, and a zero-length block gives 0.
    cfg.Set(nullptr, 16);
    EXPECT_EQ(cfg.GetSize(), 0);
    cfg.Set(InterfaceConfigs::NewBlock(2), -5);
    EXPECT_NE(cfg.GetData(), nullptr);
    EXPECT_EQ(cfg.GetSize(), 0);
    cfg.Set(InterfaceConfigs::NewBlock(0), 0);
    EXPECT_EQ(cfg.GetSize(), 0);
}
