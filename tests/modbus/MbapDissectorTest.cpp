#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <array>
#include <vector>

#include "plugins/modbus/MbapFrame.h"
#include "plugins/modbus/ModbusPdu.h"

using namespace modbus;
using Bytes = std::vector<std::uint8_t>;

namespace {

void le16(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void le32(Bytes& out, std::uint32_t v) {
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}
void be16(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void be32(Bytes& out, std::uint32_t v) {
    be16(out, v >> 16);
    be16(out, v & 0xFFFF);
}

// A capture file with each frame as one TCP segment to port 502 of one connection (checksums
// 0, which the dissector does not verify).
QByteArray capture(const std::vector<Bytes>& frames) {
    Bytes out;
    le32(out, 0xA1B2C3D4);
    le16(out, 2);
    le16(out, 4);
    le32(out, 0);
    le32(out, 0);
    le32(out, 65535);
    le32(out, 1);  // Ethernet
    std::uint32_t seq = 1;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        Bytes packet(12, 0);
        be16(packet, 0x0800);
        packet.insert(packet.end(), {0x45, 0});
        be16(packet, 20 + 20 + static_cast<unsigned>(f.size()));
        be16(packet, static_cast<unsigned>(i));
        packet.insert(packet.end(), {0x40, 0, 64, 6, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1});
        be16(packet, 40000);
        be16(packet, 502);
        be32(packet, seq);
        be32(packet, 1);
        packet.insert(packet.end(), {0x50, 0x18, 0xFF, 0xFF, 0, 0, 0, 0});  // PSH ACK
        packet.insert(packet.end(), f.begin(), f.end());
        seq += static_cast<std::uint32_t>(f.size());
        le32(out, static_cast<std::uint32_t>(i));
        le32(out, 0);
        le32(out, static_cast<std::uint32_t>(packet.size()));
        le32(out, static_cast<std::uint32_t>(packet.size()));
        out.insert(out.end(), packet.begin(), packet.end());
    }
    return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size()));
}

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
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty()) GTEST_SKIP() << "tshark is not installed";

    const Bytes data(240, 0x0A);
    const std::uint16_t clock[] = {29, 2, 2024, 13, 5, 9, 0xC35A};
    const std::vector<Bytes> frames = {
        frameOf(7, [](auto o) { return encodeIdentify(o, 1); }),
        frameOf(0xFFFF, [](auto o) { return encodeReadBlock(o, 2, 0x80, 128); }),
        frameOf(0, [&](auto o) { return encodeWriteBlock(o, 3, 0x1000, data); }),
        frameOf(1, [](auto o) { return encodeReadRegisters(o, 17, 500, 6); }),
        frameOf(2, [&](auto o) { return encodeWriteRegisters(o, 255, 600, clock); }),
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("frames.pcap")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(capture(frames));
    file.close();

    QProcess p;
    p.start(tshark, {QStringLiteral("-r"), file.fileName(),
                     QStringLiteral("-o"), QStringLiteral("tcp.desegment_tcp_streams:FALSE"),
                     QStringLiteral("-T"), QStringLiteral("fields"),
                     QStringLiteral("-e"), QStringLiteral("mbtcp.trans_id"),
                     QStringLiteral("-e"), QStringLiteral("mbtcp.prot_id"),
                     QStringLiteral("-e"), QStringLiteral("mbtcp.len"),
                     QStringLiteral("-e"), QStringLiteral("mbtcp.unit_id"),
                     QStringLiteral("-e"), QStringLiteral("modbus.func_code"),
                     QStringLiteral("-e"), QStringLiteral("modbus.reference_num"),
                     QStringLiteral("-e"), QStringLiteral("modbus.word_cnt")});
    ASSERT_TRUE(p.waitForFinished(60'000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // transaction, protocol, length, unit, function, reference, word count
    const QStringList expected = {
        QStringLiteral("7\t0\t2\t1\t105\t\t"),       QStringLiteral("65535\t0\t8\t2\t102\t\t"),
        QStringLiteral("0\t0\t248\t3\t103\t\t"),     QStringLiteral("1\t0\t6\t17\t3\t500\t6"),
        QStringLiteral("2\t0\t21\t255\t16\t600\t7"),
    };
    EXPECT_EQ(lines, expected);
}
