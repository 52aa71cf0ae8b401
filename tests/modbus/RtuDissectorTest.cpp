#include <gtest/gtest.h>

#include <QStringList>
#include <array>
#include <vector>

#include "plugins/modbus/ModbusPdu.h"
#include "plugins/modbus/RtuFrame.h"
#include "tests/support/TsharkCapture.h"

using namespace modbus;
using Bytes = std::vector<std::uint8_t>;

namespace {

template <typename Encode>
Bytes frameOf(Encode encode) {
    std::array<std::uint8_t, kMaxMessage> message{};
    const std::size_t n = encode(std::span(message));
    Bytes frame(n + kCrcSize);
    frame.resize(buildRtuFrame(std::span(message).first(n), frame));
    return frame;
}

}  // namespace

// Our request frames as an independent Modbus dissector reads them: unit, function, the
// standard functions' fields, and a CRC that it finds correct.
TEST(RtuDissector, RequestFramesReadAsModbusRtu) {
    if (test_support::tsharkPath().isEmpty()) GTEST_SKIP() << "tshark is not installed";

    const Bytes data(128, 0x0A);
    const std::uint16_t clock[] = {29, 2, 2024, 13, 5, 9, 0xC35A};
    // The 4-octet identification frame is below the dissector's minimum and is left out.
    const std::vector<Bytes> frames = {
        frameOf([](auto o) { return encodeReadBlock(o, 1, 0x80, 128); }),
        frameOf([&](auto o) { return encodeWriteBlock(o, 2, 0x1000, data); }),
        frameOf([](auto o) { return encodeReset(o, 247, 0x5A3CC3A5); }),
        frameOf([](auto o) { return encodeReadRegisters(o, 17, 500, 6); }),
        frameOf([&](auto o) { return encodeWriteRegisters(o, 255, 600, clock); }),
    };
    // Each frame travels as a UDP datagram to port 5020, which tshark is told to read as Modbus RTU.
    const auto run = test_support::runTshark(
        test_support::udpCapture(frames, 40000, 5020),
        {QStringLiteral("-o"), QStringLiteral("mbrtu.crc_verification:TRUE"), QStringLiteral("-d"),
         QStringLiteral("udp.port==5020,mbrtu"), QStringLiteral("-T"), QStringLiteral("fields"),
         QStringLiteral("-e"), QStringLiteral("mbrtu.unit_id"), QStringLiteral("-e"),
         QStringLiteral("mbrtu.crc16.status"), QStringLiteral("-e"), QStringLiteral("modbus.func_code"),
         QStringLiteral("-e"), QStringLiteral("modbus.reference_num"), QStringLiteral("-e"),
         QStringLiteral("modbus.word_cnt"), QStringLiteral("-e"), QStringLiteral("modbus.regval_uint16")});
    ASSERT_TRUE(run.ok) << run.errors.toStdString();
    const QStringList lines = QString::fromUtf8(run.output).split(u'\n', Qt::SkipEmptyParts);
    // unit, CRC status (1: good), function, reference, word count, register values
    const QStringList expected = {
        QStringLiteral("1\t1\t102\t\t\t"),
        QStringLiteral("2\t1\t103\t\t\t"),
        QStringLiteral("247\t1\t104\t\t\t"),
        QStringLiteral("17\t1\t3\t500\t6\t"),
        QStringLiteral("255\t1\t16\t600\t7\t29,2,2024,13,5,9,50010"),
    };
    EXPECT_EQ(lines, expected);
}
