/*
 * Checks the MBAP framing and the request encoders against tshark's Modbus/TCP dissector, which is
 * independent of this code. frameOf encodes each request and wraps it in an MBAP header. The five
 * frames go into one TCP capture to port 502, and tshark prints the header and function fields of
 * each frame. Those lines are compared with the expected values. The test is skipped when no
 * tshark binary is found.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <array>
#include <vector>

#include "plugins/modbus/MbapFrame.h"
#include "plugins/modbus/ModbusPdu.h"
#include "tests/support/TsharkCapture.h"

using namespace modbus;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The encoder writes into a kMaxMessage buffer and returns its length, and only those n octets are
// framed. The frame vector is then cut to the size encodeMbapFrame returns, so a refused request
// gives an empty frame.
template <typename Encode>
Bytes frameOf(std::uint16_t transactionId, Encode encode) {
    std::array<std::uint8_t, kMaxMessage> message{};
    const std::size_t n = encode(std::span(message));
    Bytes frame(kMaxMbapFrame);
    frame.resize(encodeMbapFrame(frame, transactionId, std::span(message).first(n)));
    return frame;
}

}  // namespace

// Our request frames as an independent Modbus/TCP dissector reads them: transaction, protocol,
// length and unit of the header, and the function that follows.
TEST(MbapDissector, RequestFramesReadAsModbusTcp) {
    if (test_support::tsharkPath().isEmpty()) GTEST_SKIP() << "tshark is not installed";

    // 240 octets is the largest block write. The MBAP length 248 is 1 unit + 1 function + 4 offset
    // + 2 count + 240 data.
    const Bytes data(240, 0x0A);
    // Seven registers give an MBAP length of 21: 1 unit + 1 function + 2 reference + 2 count + 1
    // byte count + 14 data.
    const std::uint16_t clock[] = {29, 2, 2024, 13, 5, 9, 0xC35A};
    const std::vector<Bytes> frames = {
        frameOf(7, [](auto o) { return encodeIdentify(o, 1); }),
        frameOf(0xFFFF, [](auto o) { return encodeReadBlock(o, 2, 0x80, 128); }),
        frameOf(0, [&](auto o) { return encodeWriteBlock(o, 3, 0x1000, data); }),
        frameOf(1, [](auto o) { return encodeReadRegisters(o, 17, 500, 6); }),
        frameOf(2, [&](auto o) { return encodeWriteRegisters(o, 255, 600, clock); }),
    };
    // One TCP connection to port 502, each frame one segment.
    const auto run = test_support::runTshark(
        test_support::tcpCapture(frames, 40000, 502),
        {QStringLiteral("-o"), QStringLiteral("tcp.desegment_tcp_streams:FALSE"), QStringLiteral("-T"),
         QStringLiteral("fields"), QStringLiteral("-e"), QStringLiteral("mbtcp.trans_id"),
         QStringLiteral("-e"), QStringLiteral("mbtcp.prot_id"), QStringLiteral("-e"),
         QStringLiteral("mbtcp.len"), QStringLiteral("-e"), QStringLiteral("mbtcp.unit_id"),
         QStringLiteral("-e"), QStringLiteral("modbus.func_code"), QStringLiteral("-e"),
         QStringLiteral("modbus.reference_num"), QStringLiteral("-e"), QStringLiteral("modbus.word_cnt")});
    ASSERT_TRUE(run.ok) << run.errors.toStdString();
    // Each frame gives one tab-separated line. The two functions outside tshark's standard set
    // leave reference and word count empty, hence the trailing tabs.
    const QStringList lines = QString::fromUtf8(run.output).split(u'\n', Qt::SkipEmptyParts);
    // transaction, protocol, length, unit, function, reference, word count
    const QStringList expected = {
        QStringLiteral("7\t0\t2\t1\t105\t\t"),       QStringLiteral("65535\t0\t8\t2\t102\t\t"),
        QStringLiteral("0\t0\t248\t3\t103\t\t"),     QStringLiteral("1\t0\t6\t17\t3\t500\t6"),
        QStringLiteral("2\t0\t21\t255\t16\t600\t7"),
    };
    EXPECT_EQ(lines, expected);
}
