#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <array>
#include <vector>

#include "plugins/modbus/ModbusPdu.h"
#include "plugins/modbus/RtuFrame.h"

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

// A capture file with each frame as the payload of a UDP datagram to port 5020 (checksums 0,
// which the dissector does not verify), so that tshark can be told to read them as Modbus RTU.
QByteArray capture(const std::vector<Bytes>& frames) {
    Bytes out;
    le32(out, 0xA1B2C3D4);
    le16(out, 2);
    le16(out, 4);
    le32(out, 0);
    le32(out, 0);
    le32(out, 65535);
    le32(out, 1);  // Ethernet
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        Bytes packet(12, 0);
        be16(packet, 0x0800);
        const unsigned udpLength = 8 + static_cast<unsigned>(f.size());
        packet.insert(packet.end(), {0x45, 0});
        be16(packet, 20 + udpLength);
        be16(packet, static_cast<unsigned>(i));
        packet.insert(packet.end(), {0, 0, 64, 17, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1});
        be16(packet, 40000);
        be16(packet, 5020);
        be16(packet, udpLength);
        be16(packet, 0);
        packet.insert(packet.end(), f.begin(), f.end());
        le32(out, static_cast<std::uint32_t>(i));
        le32(out, 0);
        le32(out, static_cast<std::uint32_t>(packet.size()));
        le32(out, static_cast<std::uint32_t>(packet.size()));
        out.insert(out.end(), packet.begin(), packet.end());
    }
    return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size()));
}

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
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty()) GTEST_SKIP() << "tshark is not installed";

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
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("frames.pcap")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(capture(frames));
    file.close();

    QProcess p;
    p.start(tshark, {QStringLiteral("-r"), file.fileName(),
                     QStringLiteral("-o"), QStringLiteral("mbrtu.crc_verification:TRUE"),
                     QStringLiteral("-d"), QStringLiteral("udp.port==5020,mbrtu"),
                     QStringLiteral("-T"), QStringLiteral("fields"),
                     QStringLiteral("-e"), QStringLiteral("mbrtu.unit_id"),
                     QStringLiteral("-e"), QStringLiteral("mbrtu.crc16.status"),
                     QStringLiteral("-e"), QStringLiteral("modbus.func_code"),
                     QStringLiteral("-e"), QStringLiteral("modbus.reference_num"),
                     QStringLiteral("-e"), QStringLiteral("modbus.word_cnt"),
                     QStringLiteral("-e"), QStringLiteral("modbus.regval_uint16")});
    ASSERT_TRUE(p.waitForFinished(60'000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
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
