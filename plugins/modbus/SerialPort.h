#pragma once

#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "plugins/modbus/SarpenSerialConfig.h"

namespace modbus {

// Line settings of a serial port opened for Modbus RTU; always 8 data bits.
struct SerialLineSettings {
    int baudRate = 9600;  // 9600, 19200, 38400, 57600 or 115200; any other opens at 9600
    Parity parity = Parity::None;
    int stopBits = 1;  // 1 or 2

    static SerialLineSettings from(const SarpenSerialConfig& config);
    // Time that n octets take on the line: start bit, 8 data bits, parity bit, stop bits.
    std::chrono::microseconds lineTime(std::size_t octets) const;
};

// A serial port in raw mode, used by one process at a time, with millisecond deadlines on its
// reads and writes. Its calls are not serialised here: the owner holds its own lock.
class SerialPort {
public:
    enum class OpenStatus { Ok, CannotOpen, CannotConfigure };

    // Opens path for reading and writing, exclusively, and sets the line. On CannotOpen (absent,
    // not permitted, in use) and CannotConfigure (not a terminal, settings refused) nothing stays
    // open and `port` is left empty.
    static OpenStatus Open(const QString& path, const SerialLineSettings& settings,
                           std::unique_ptr<SerialPort>& port);

    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    int Descriptor() const { return fd_; }

    // Drops what waits in both directions.
    void Purge();

    // Writes all of bytes within limit; false when the port fails or the limit passes first.
    bool Write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds limit);

    // Reads one frame into buf: it ends `gap` after the last octet received, when buf is full, or
    // `total` after the call began, whichever comes first. Returns the octets read (0 when none
    // came), or -1 when the port itself fails.
    std::ptrdiff_t ReadFrame(std::span<std::uint8_t> buf, std::chrono::milliseconds total,
                             std::chrono::milliseconds gap);

private:
    explicit SerialPort(int fd) : fd_(fd) {}

    int fd_;
};

}  // namespace modbus
