/*
 * Writes loopback UDP or TCP packets into a classic pcap file in memory and runs tshark over it.
 * The capture functions wrap each payload in a transport header. ethernetFrame then adds the IPv4
 * header with its checksum and the Ethernet header, and pcapFile adds the file and record headers.
 * runTshark writes the result to a temporary file and collects tshark's output.
 */
#include "tests/support/TsharkCapture.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace test_support {

namespace {

void be16(QByteArray& out, std::uint16_t v) {
    out.append(static_cast<char>(v >> 8));
    out.append(static_cast<char>(v));
}

void le32(QByteArray& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>(v >> (8 * i)));
}

void be32(QByteArray& out, std::uint32_t v) {
    be16(out, static_cast<std::uint16_t>(v >> 16));
    be16(out, static_cast<std::uint16_t>(v));
}

// An Ethernet frame carrying an IPv4 packet from 127.0.0.1 to itself.
QByteArray ethernetFrame(std::uint8_t protocol, const QByteArray& transport, std::uint16_t id) {
    QByteArray ip;
    ip.append("\x45\x00", 2);
    be16(ip, static_cast<std::uint16_t>(20 + transport.size()));
    be16(ip, id);
    ip.append("\x00\x00\x40", 3);
    ip.append(static_cast<char>(protocol));
    ip.append("\x00\x00\x7F\x00\x00\x01\x7F\x00\x00\x01", 10);
    std::uint32_t sum = 0;
    // Internet checksum over the 20-octet header while octets 10 and 11 are still zero: 16-bit
    // words are added, carries are folded back in (0x1ABCD becomes 0xABCE), and the complement
    // goes into those two octets.
    for (int i = 0; i < ip.size(); i += 2) {
        sum += (static_cast<std::uint8_t>(ip[i]) << 8) | static_cast<std::uint8_t>(ip[i + 1]);
    }
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    ip[10] = static_cast<char>(~sum >> 8);
    ip[11] = static_cast<char>(~sum);

    // Twelve zero octets fill both hardware addresses ahead of the type field.
    QByteArray frame(12, '\0');
    frame.append("\x08\x00", 2);
    return frame + ip + transport;
}

QByteArray pcapFile(const std::vector<QByteArray>& frames) {
    QByteArray file;
    le32(file, 0xA1B2C3D4);
    file.append("\x02\x00\x04\x00", 4);  // version 2.4
    le32(file, 0);
    le32(file, 0);
    le32(file, 65535);
    le32(file, 1);  // Ethernet
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Each record's timestamp is its index in seconds. Both lengths are the full frame size,
        // so no frame is cut.
        le32(file, static_cast<std::uint32_t>(i));
        le32(file, 0);
        le32(file, static_cast<std::uint32_t>(frames[i].size()));
        le32(file, static_cast<std::uint32_t>(frames[i].size()));
        file += frames[i];
    }
    return file;
}

QByteArray bytes(const std::vector<std::uint8_t>& payload) {
    return QByteArray(reinterpret_cast<const char*>(payload.data()), static_cast<qsizetype>(payload.size()));
}

}  // namespace

QString tsharkPath() {
    // Empty when no tshark is on the search path.
    return QStandardPaths::findExecutable(QStringLiteral("tshark"));
}

QByteArray udpCapture(const std::vector<std::vector<std::uint8_t>>& payloads, std::uint16_t srcPort,
                      std::uint16_t dstPort) {
    std::vector<QByteArray> frames;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        QByteArray udp;
        be16(udp, srcPort);
        be16(udp, dstPort);
        be16(udp, static_cast<std::uint16_t>(8 + payloads[i].size()));
        // A zero UDP checksum means none is given, so it need not be computed.
        be16(udp, 0);
        frames.push_back(ethernetFrame(17, udp + bytes(payloads[i]), static_cast<std::uint16_t>(i)));
    }
    return pcapFile(frames);
}

QByteArray tcpCapture(const std::vector<std::vector<std::uint8_t>>& payloads, std::uint16_t srcPort,
                      std::uint16_t dstPort) {
    std::vector<QByteArray> frames;
    // Sequence numbers run on from 1 by each payload's size: payloads of 10 and 5 octets start at
    // 1 and 11, so tshark sees one continuous stream.
    std::uint32_t seq = 1;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        QByteArray tcp;
        be16(tcp, srcPort);
        be16(tcp, dstPort);
        be32(tcp, seq);
        be32(tcp, 1);
        tcp.append("\x50\x18\xFF\xFF\x00\x00\x00\x00", 8);  // PSH ACK
        frames.push_back(ethernetFrame(6, tcp + bytes(payloads[i]), static_cast<std::uint16_t>(i)));
        seq += static_cast<std::uint32_t>(payloads[i].size());
    }
    return pcapFile(frames);
}

TsharkResult runTshark(const QByteArray& capture, const QStringList& args) {
    TsharkResult result;
    QTemporaryDir dir;
    // Any failure before tshark finishes returns the result as it was first constructed.
    if (!dir.isValid()) return result;
    QFile file(dir.filePath(QStringLiteral("frames.pcap")));
    if (!file.open(QIODevice::WriteOnly) || file.write(capture) != capture.size()) return result;
    file.close();

    QProcess tshark;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Home and configuration folders inside the temporary folder keep the user's tshark settings
    // out of the run.
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("WIRESHARK_CONFIG_DIR"), dir.filePath(QStringLiteral("wireshark")));
    // The sanitizers' runtime is not meant for tshark.
    env.remove(QStringLiteral("LD_PRELOAD"));
    tshark.setProcessEnvironment(env);
    tshark.setWorkingDirectory(dir.path());
    // -n turns off name resolution and -r reads the capture; the caller's arguments follow.
    tshark.start(tsharkPath(),
                 QStringList{QStringLiteral("-n"), QStringLiteral("-r"), file.fileName()} + args);
    if (!tshark.waitForFinished(120'000)) return result;
    result.output = tshark.readAllStandardOutput();
    result.errors = tshark.readAllStandardError();
    // Success needs a normal exit with code 0; output and errors are kept either way.
    result.ok = tshark.exitStatus() == QProcess::NormalExit && tshark.exitCode() == 0;
    return result;
}

}  // namespace test_support
