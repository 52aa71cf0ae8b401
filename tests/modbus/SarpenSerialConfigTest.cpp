/*
 * Checks the settings record on its own: its twenty-octet little-endian form in both directions,
 * the values a port opens with when the stored fields are ones the dialog never offers, and how
 * long a run of octets takes on the line.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "plugins/modbus/SarpenSerialConfig.h"
#include "plugins/modbus/SerialPort.h"

using namespace modbus;

TEST(SarpenSerialConfig, DefaultBlock) {
    const SarpenSerialConfig c;
    const auto bytes = c.toBytes();
    // 19200 is 0x4B00, so its field reads 00 4B 00 00 in little-endian order.
    const std::vector<std::uint8_t> expected = {
        0x01, 0x00, 0x00, 0x00,  // COM1
        0x00, 0x4B, 0x00, 0x00,  // 19200
        0x00, 0x00, 0x00, 0x00,  // no parity
        0x01, 0x00, 0x00, 0x00,  // one stop bit
        0xC8, 0x00, 0x00, 0x00,  // 200 ms
    };
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
    // Parsing the default block gives back a record equal to the default one.
    EXPECT_EQ(SarpenSerialConfig::fromBytes(expected), c);
}

TEST(SarpenSerialConfig, OnlyTwentyOctetsAreASettingsBlock) {
    SarpenSerialConfig c;
    c.comPort = 17;
    c.baudRate = 4800;
    c.parity = -1;
    c.stopBits = 0;
    c.timeoutMs = -5;
    const auto bytes = c.toBytes();
    EXPECT_EQ(SarpenSerialConfig::fromBytes(bytes), c);  // kept as stored, whatever the values
    // One octet short, no octets, or one octet extra each parse to no record, while the odd field
    // values above parse back unchanged.
    EXPECT_FALSE(SarpenSerialConfig::fromBytes(std::span(bytes).first(19)));
    EXPECT_FALSE(SarpenSerialConfig::fromBytes({}));
    std::vector<std::uint8_t> longer(bytes.begin(), bytes.end());
    longer.push_back(0);
    EXPECT_FALSE(SarpenSerialConfig::fromBytes(longer));
}

TEST(SarpenSerialConfig, WhatThePortOpensWith) {
    struct Case {
        std::int32_t baud, parity, stopBits, timeout;
        int effBaud;
        Parity effParity;
        int effStop, effTimeout;
    };
    // The fifth and sixth rows hold values the dialog cannot save: 4800 and 0 baud open at 9600,
    // parity 3 or -1 opens without parity, stop bits 0 or 3 give two, and a negative wait becomes
    // 0.
    const Case cases[] = {
        {9600, 0, 1, 100, 9600, Parity::None, 1, 100},
        {115200, 1, 2, 5000, 115200, Parity::Odd, 2, 5000},
        {57600, 2, 1, 0, 57600, Parity::Even, 1, 0},
        {38400, 0, 1, 200, 38400, Parity::None, 1, 200},
        {4800, 3, 0, -1, 9600, Parity::None, 2, 0},
        {0, -1, 3, 99, 9600, Parity::None, 2, 99},
        // Waits beyond the dialog's longest are made as that longest.
        {9600, 0, 1, 5001, 9600, Parity::None, 1, 5000},
        {9600, 0, 1, INT32_MAX, 9600, Parity::None, 1, 5000},
        {9600, 0, 1, INT32_MIN, 9600, Parity::None, 1, 0},
    };
    for (const auto& k : cases) {
        SarpenSerialConfig c;
        c.baudRate = k.baud;
        c.parity = k.parity;
        c.stopBits = k.stopBits;
        c.timeoutMs = k.timeout;
        EXPECT_EQ(c.effectiveBaudRate(), k.effBaud) << k.baud;
        EXPECT_EQ(c.effectiveParity(), k.effParity) << k.parity;
        EXPECT_EQ(c.effectiveStopBits(), k.effStop) << k.stopBits;
        EXPECT_EQ(c.effectiveTimeoutMs(), k.effTimeout) << k.timeout;
    }
}

TEST(SerialLineSettings, LineTime) {
    // 10 bits an octet without parity, 11 with parity, 12 with parity and two stop bits.
    EXPECT_EQ((SerialLineSettings{9600, Parity::None, 1}.lineTime(96)).count(), 100'000);
    // The counts are microseconds: 256 octets of 11 bits are 2816 bits, which at 115200 bit/s take
    // 24444 µs once the fraction is dropped.
    EXPECT_EQ((SerialLineSettings{115200, Parity::Even, 1}.lineTime(256)).count(), 24'444);
    EXPECT_EQ((SerialLineSettings{19200, Parity::Odd, 2}.lineTime(16)).count(), 10'000);
}
