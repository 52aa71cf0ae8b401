#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "platform/TDateTime.h"
#include "plugins/contract/BrInterface.h"
#include "plugins/modbus/ModbusGuards.h"
#include "tests/sim/ModbusSimDevice.h"
#include "tests/sim/ModbusSimFault.h"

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

// Arguments that no request can carry fail at once with their texts, without the device lock and
// without sending: here while another thread's reset waits inside that lock for a reply that the
// device holds back. `line` is the simulator in front of `device` (RTU or Modbus/TCP); the
// object's time-out must outlast the checks by far, so the held reset cannot end on its own first.
template <class Line>
void checkRefusalsDoNotWaitForTheLine(BrInterface& iface, sim::ModbusSimDevice& device, Line& line,
                                      std::uint8_t unit) {
    std::uint8_t data[241] = {};
    struct Refusal {
        const char* name;
        std::function<bool(BrInterface&)> call;
        const char16_t* text;
    };
    std::vector<Refusal> refusals;
    for (const Operation& op : deviceOperations(data))
        refusals.push_back({op.name, [call = op.call](BrInterface& i) { return call(i, 0); }, op.badAddress});
    refusals.push_back({"ReadBlock beyond MaxBlockSize",
                        [&](BrInterface& i) { return i.ReadBlock(unit, 0, 129, data); },
                        u"Tamanho inválido do frame"});
    refusals.push_back({"WriteBlock beyond one frame",
                        [&](BrInterface& i) { return i.WriteBlock(unit, 0, data, 241); },
                        u"Tamanho inválido do frame"});

    line.ClearFrames();
    device.QueueFault(sim::ModbusSimFault::hold(60000));
    // Declared before the thread that writes them.
    std::atomic<bool> heldEnded{false};
    bool heldOk = false;
    std::thread held([&] {
        heldOk = iface.Reset(unit);
        heldEnded = true;
    });
    // The request has reached the device, so its sender holds the lock.
    if (line.WaitForFrames(1, std::chrono::seconds(10))) {
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(r.name);
            iface.lastError.set(QString());
            EXPECT_FALSE(r.call(iface));
            EXPECT_EQ(iface.lastError.get(), r.text);
        }
        EXPECT_FALSE(heldEnded) << "the refusals waited for the held request";
        EXPECT_EQ(line.Frames().size(), 1u);
    } else {
        ADD_FAILURE() << "the held request never reached the device";
    }
    device.ReleaseHeld();
    held.join();
    EXPECT_TRUE(heldOk);
}

// Register replies whose byte count is not twice the registers asked for give the plug-in's own
// text as soon as the count is there, however many registers came; a reply too short to hold the
// count, or holding fewer registers than its count says, is no valid reply. `line` is the
// simulator in front of `device`.
template <class Line>
void checkRegisterReplySizes(BrInterface& iface, sim::ModbusSimDevice& device, Line& line, std::uint8_t unit,
                             const char16_t* byteCountText) {
    using F = sim::ModbusSimFault;
    const struct {
        const char* name;
        F fault;
        const char16_t* text;
    } cases[] = {
        // The clock is six registers: a reply of 3 + 12 octets.
        {"one register fewer", F::registerCount(-1), byteCountText},
        {"no register at all", F::registerCount(-6), byteCountText},
        {"one register more", F::registerCount(1), byteCountText},
        {"cut before its byte count", F::shortBy(13), u"Resposta inválida"},
        {"its byte count without the last register", F::shortBy(2), u"Resposta inválida"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        line.ClearFrames();
        device.QueueFault(c.fault);
        iface.lastError.set(QString());
        platform::TDateTime clock = 123.0;
        EXPECT_FALSE(iface.GetClock(unit, &clock));
        EXPECT_EQ(iface.lastError.get(), c.text);
        EXPECT_EQ(clock, 123.0);
        // A reply that came is the answer: no further attempt.
        EXPECT_EQ(line.Frames().size(), 1u);
    }
}

// A controller of another kind than controller(), every field and octet of it different.
inline sim::ModbusSimUnit otherController() {
    sim::ModbusSimUnit unit;
    unit.equipId = 0x0BADF00D;
    unit.dataVersion = 7;
    unit.model = "Outro";
    unit.firmware = "9.99";
    unit.location = "Longe";
    unit.block.assign(4096, 0x77);
    unit.clock = {15, 6, 2020, 8, 30, 0};
    return unit;
}

// A reply from another unit is never taken for the one asked, whatever it holds: the line passes
// over it without a text, as over no reply at all, and takes the right one when it follows within
// the same attempt. Every device operation, on the open object: `unit` holds controller(),
// `other` another controller; `useTimeout` gives the object that reply time-out and opens it
// again; `pauseMs` is the silence between the stray reply and the right one that the line needs
// to tell them apart. `line` is the simulator in front of `device`.
template <class Line>
void checkRepliesOfAnotherUnitArePassedOver(BrInterface& iface, sim::ModbusSimDevice& device, Line& line,
                                            std::uint8_t unit, std::uint8_t other,
                                            const std::function<void(int timeoutMs)>& useTimeout,
                                            int pauseMs) {
    using F = sim::ModbusSimFault;
    std::vector<std::uint8_t> mine(4096), theirs(4096);
    for (std::size_t i = 0; i < mine.size(); ++i) {
        mine[i] = static_cast<std::uint8_t>(i * 5 + 1);
        theirs[i] = static_cast<std::uint8_t>(i * 3 + 2);
    }
    const std::vector<std::uint8_t> chunk(128, 0xC3);
    const struct Operation {
        const char* name;
        // True only with the unit asked's own answer.
        std::function<bool()> call;
        // Whether the unit asked has done what was asked; empty for a read.
        std::function<bool()> done;
    } operations[] = {
        {"identification",
         [&] {
             EQUIPINFO info;
             return iface.ReadInfo(unit, &info) && info.equipId == 0x00C0FFEEu &&
                    info.model == u"Controlador";
         },
         {}},
        // The third of four chunks, as the program reads a block of 512 octets.
        {"block read",
         [&] {
             std::vector<std::uint8_t> got(128, 0xEE);
             return iface.ReadBlock(unit, 256, 128, got.data()) &&
                    got == std::vector<std::uint8_t>(mine.begin() + 256, mine.begin() + 384);
         },
         {}},
        {"block write", [&] { return iface.WriteBlock(unit, 256, chunk.data(), 128); },
         [&] {
             const auto block = device.Unit(unit).block;
             return std::equal(chunk.begin(), chunk.end(), block.begin() + 256);
         }},
        {"clock read",
         [&] {
             platform::TDateTime clock = 0;
             return iface.GetClock(unit, &clock) && clock == dateTime(2023, 12, 31, 23, 59, 59);
         },
         {}},
        {"clock setting", [&] { return iface.SetClock(unit, dateTime(2024, 2, 29, 13, 5, 9)); },
         [&] { return device.Unit(unit).clockWritten[0] == 29; }},
        {"reset", [&] { return iface.Reset(unit); }, [&] { return device.Unit(unit).resets == 1; }},
    };
    const struct {
        const char* name;
        F fault;
        int times;
        // Long enough for the right reply to come after the pause; the shortest the settings take
        // where no reply may come.
        int timeoutMs;
        bool answered;
    } strays[] = {
        {"the right reply after it", F::otherUnitFirst(other, pauseMs), 1, 2000, true},
        {"only the other unit's, at every attempt", F::otherUnit(other), 3, 100, false},
    };
    device.UpdateUnit(other, [&](sim::ModbusSimUnit& u) { u.block = theirs; });
    for (const auto& stray : strays) {
        SCOPED_TRACE(stray.name);
        useTimeout(stray.timeoutMs);
        for (const Operation& op : operations) {
            SCOPED_TRACE(op.name);
            device.UpdateUnit(unit, [&](sim::ModbusSimUnit& u) {
                u.block = mine;
                u.clock = {31, 12, 2023, 23, 59, 59};
                u.clockWritten = {};
                u.resets = 0;
            });
            line.ClearFrames();
            device.QueueFault(stray.fault, stray.times);
            iface.lastError.set(QStringLiteral("anterior"));
            EXPECT_EQ(op.call(), stray.answered);
            if (op.done) {
                EXPECT_EQ(op.done(), stray.answered);
            }
            EXPECT_EQ(iface.lastError.get(), u"anterior");
            // One request for each attempt, and no more. On a busy machine the simulator's thread
            // may log the last request after the call that sent it gave up.
            const auto frames = static_cast<std::size_t>(stray.times);
            line.WaitForFrames(frames, std::chrono::seconds(10));
            EXPECT_EQ(line.Frames().size(), frames);
        }
        // The other unit answered from a copy of itself: nothing reached it.
        const sim::ModbusSimUnit untouched = device.Unit(other);
        EXPECT_EQ(untouched.block, theirs);
        EXPECT_EQ(untouched.resets, 0);
        EXPECT_EQ(untouched.clockWritten[0], 0);
    }
}

}  // namespace plugin_checks
