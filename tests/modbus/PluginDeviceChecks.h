#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/TDateTime.h"
#include "plugins/contract/BrInterface.h"
#include "plugins/modbus/ModbusGuards.h"
#include "tests/sim/ModbusSimDevice.h"

// What both Modbus plug-ins must do end to end, whatever line they are on.
namespace plugin_checks {

inline platform::TDateTime dateTime(int y, int mo, int d, int h, int mi, int s) {
    return *platform::tryEncodeDateTime({y, mo, d}, {h, mi, s, 0});
}

// A simulated controller with every identification field set and a 4 KiB block.
inline sim::ModbusSimUnit controller() {
    sim::ModbusSimUnit unit;
    unit.equipId = 0x00C0FFEE;
    unit.dataVersion = 0x00010002;
    unit.extra = 0xDEADBEEF;
    unit.model = "Controlador";
    unit.firmware = "2.10";
    unit.location =
        "Sala t\xE9"
        "cnica";  // Windows-1252
    unit.block.assign(4096, 0);
    return unit;
}

// Identification, a whole block written and read in chunks of MaxBlockSize (as the program
// moves a configuration), reset, and the clock set and read, on the open object.
inline void checkDeviceOperations(BrInterface& iface, sim::ModbusSimDevice& device, std::uint8_t unit) {
    EQUIPINFO info;
    ASSERT_TRUE(iface.ReadInfo(unit, &info));
    EXPECT_EQ(info.equipId, 0x00C0FFEEu);
    EXPECT_EQ(info.dataVersion, 2);
    EXPECT_EQ(info.extra, 0xDEADBEEFu);
    EXPECT_EQ(info.model, u"Controlador");
    EXPECT_EQ(info.firmware, u"2.10");
    EXPECT_EQ(info.location, u"Sala técnica");

    std::vector<std::uint8_t> written(4096);
    for (std::size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const int chunk = iface.MaxBlockSize();
    for (int at = 0; at < 4096; at += chunk) {
        ASSERT_TRUE(iface.WriteBlock(unit, at, written.data() + at, chunk)) << at;
    }
    EXPECT_EQ(device.Unit(unit).block, written);
    std::vector<std::uint8_t> read(4096, 0xEE);
    for (int at = 0; at < 4096; at += chunk) {
        ASSERT_TRUE(iface.ReadBlock(unit, at, chunk, read.data() + at)) << at;
    }
    EXPECT_EQ(read, written);

    EXPECT_TRUE(iface.Reset(unit));
    EXPECT_EQ(device.Unit(unit).resets, 1);

    // The milliseconds are dropped.
    ASSERT_TRUE(iface.SetClock(unit, dateTime(2024, 2, 29, 13, 5, 9) + 0.4 / 86400));
    const std::array<std::uint16_t, 7> registers{29, 2, 2024, 13, 5, 9, modbus::kClockGuard};
    EXPECT_EQ(device.Unit(unit).clockWritten, registers);
    device.UpdateUnit(unit, [](sim::ModbusSimUnit& u) { u.clock = {31, 12, 2023, 23, 59, 59}; });
    platform::TDateTime clock = 0;
    ASSERT_TRUE(iface.GetClock(unit, &clock));
    EXPECT_EQ(clock, dateTime(2023, 12, 31, 23, 59, 59));
    EXPECT_TRUE(iface.lastError.get().isEmpty());
}

// Every device operation with the text it leaves for an address outside 1..255; they read or write
// eight octets of `data`.
struct Operation {
    const char* name;
    std::function<bool(BrInterface&, int)> call;
    const char16_t* badAddress;
};

inline std::vector<Operation> deviceOperations(std::uint8_t* data) {
    return {
        {"ReadInfo",
         [](BrInterface& i, int a) {
             EQUIPINFO info;
             return i.ReadInfo(a, &info);
         },
         u"Endereço inválido!"},
        {"ReadBlock", [data](BrInterface& i, int a) { return i.ReadBlock(a, 0, 8, data); },
         u"Endereço inválido!"},
        {"WriteBlock", [data](BrInterface& i, int a) { return i.WriteBlock(a, 0, data, 8); },
         u"Endereço inválido!"},
        {"Reset", [](BrInterface& i, int a) { return i.Reset(a); }, u"Endereço inválido"},
        {"GetClock",
         [](BrInterface& i, int a) {
             platform::TDateTime t = 0;
             return i.GetClock(a, &t);
         },
         u"Endereço inválido"},
        {"SetClock", [](BrInterface& i, int a) { return i.SetClock(a, 45000.5); }, u"Endereço inválido"},
    };
}

}  // namespace plugin_checks
