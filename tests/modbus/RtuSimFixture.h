#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <thread>

#include "plugins/modbus/ModbusGuards.h"
#include "plugins/modbus/RtuTransport.h"
#include "plugins/modbus/SarpenSerialConfig.h"
#include "tests/sim/ModbusRtuSim.h"

// A simulated device on a pty, reached as COM1 of a temporary program folder.
class RtuSimFixture : public ::testing::Test {
protected:
    static constexpr std::uint8_t kUnit = 17;

    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        sim::ModbusSimUnit unit;
        unit.equipId = 0x01020304;
        unit.dataVersion = 0x00010002;
        unit.extra = 0xA0B0C0D0;
        unit.model = "Controlador";
        unit.firmware = "2.10";
        unit.location =
            "Sala t\xE9"
            "cnica";  // "Sala técnica" in Windows-1252
        unit.block.assign(4096, 0);
        device.AddUnit(kUnit, unit);
        mapCom(1, QString::fromStdString(line.SlavePath()));
        config.comPort = 1;
        // Generous, so a busy machine never turns a slow reply into a missing one; tests of
        // silence shorten it with reopen().
        config.timeoutMs = 1000;
    }

    // Interfaces/serialports.ini of the program folder: COM<n> = path.
    void mapCom(int n, const QString& path) {
        QDir(folder.path()).mkpath(QStringLiteral("Interfaces"));
        QFile ini(folder.path() + QStringLiteral("/Interfaces/serialports.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Append));
        if (ini.size() == 0) ini.write("[ports]\n");
        ini.write(QStringLiteral("COM%1=%2\n").arg(n).arg(path).toUtf8());
    }

    void open() {
        QString error;
        ASSERT_TRUE(transport.Open(config, error)) << error.toStdString();
    }

    void reopen(int timeoutMs) {
        transport.Close();
        config.timeoutMs = timeoutMs;
        open();
    }

    // Request frames seen by the device since the last call, once at least `expected` are in: on a
    // busy machine the simulator's thread may log a request after the call that sent it gave up.
    std::size_t takeFrameCount(std::size_t expected = 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (line.Frames().size() < expected && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto n = line.Frames().size();
        line.ClearFrames();
        return n;
    }

    QTemporaryDir folder;
    sim::ModbusSimDevice device{modbus::kResetGuard, modbus::kClockGuard};
    sim::ModbusRtuSim line{device};
    modbus::SarpenSerialConfig config;
    modbus::RtuTransport transport{folder.path()};
};
