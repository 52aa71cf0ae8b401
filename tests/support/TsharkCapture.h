#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>
#include <vector>

// An independent dissector for protocol tests: frames are written into a capture file as UDP
// datagrams on 127.0.0.1 and read back by tshark. tshark never captures on a live interface.
namespace test_support {

// The tshark executable, or an empty text where it is not installed.
QString tsharkPath();

// A pcap file holding each payload as an Ethernet/IPv4/UDP frame from 127.0.0.1:srcPort to
// 127.0.0.1:dstPort (UDP checksum 0, which IPv4 allows).
QByteArray udpCapture(const std::vector<std::vector<std::uint8_t>>& payloads, std::uint16_t srcPort,
                      std::uint16_t dstPort);

// The same with each payload as one TCP segment of a single connection (PSH ACK, checksum 0).
QByteArray tcpCapture(const std::vector<std::vector<std::uint8_t>>& payloads, std::uint16_t srcPort,
                      std::uint16_t dstPort);

struct TsharkResult {
    bool ok = false;  // tshark ran and exited with 0
    QByteArray output;
    QByteArray errors;
};

// Runs `tshark -n -r <capture> args...` with a configuration folder of its own, so that no user
// setting changes the dissection and nothing is written to the user's files.
TsharkResult runTshark(const QByteArray& capture, const QStringList& args);

}  // namespace test_support
