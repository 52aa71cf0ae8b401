#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <mutex>

#include "plugins/modbus/ModbusLine.h"
#include "plugins/modbus/SarpenSerialConfig.h"
#include "plugins/modbus/SerialPort.h"

namespace modbus {

// Modbus RTU master on one serial port: the line of a Modbus RTU network. Open, Close and every
// exchange are serialised by one lock, so the operations engine, a search and the identification
// reads of a search share the port one request at a time.
class RtuTransport final : public ModbusLine {
public:
    // Pause before each attempt, so the devices on the line see the silence that starts a frame.
    static constexpr std::chrono::milliseconds kPause{10};
    // Silence that ends a reply frame.
    static constexpr std::chrono::milliseconds kFrameGap{30};
    // Added to the settings' time-out for the whole reply (1 ms per octet of the largest frame).
    static constexpr std::chrono::milliseconds kReplyAllowance{256};

    // programFolder holds Interfaces/serialports.ini, which may map COM numbers to devices.
    explicit RtuTransport(QString programFolder);
    ~RtuTransport() override;

    // Opens COM config.comPort with the block's line settings and time-out; true at once when
    // already open. Failures: "Porta COM inválida!" (absent, in use, number below 1) and
    // "Erro ajustando parâmetros da porta COM" (the port refuses the settings; it is closed again).
    bool Open(const SarpenSerialConfig& config, QString& error);
    // Closes the port; later exchanges fail without touching it.
    void Close();
    bool IsOpen() const;

    // RTU exchange: CRC appended; per attempt a pause, a purge, the request, then the reply frame,
    // within the attempt's reply window: frames of other units that come first are passed over.
    // Texts: "Timeout" when the port fails while reading, "Erro de CRC" for a damaged reply; a
    // failed write, no reply and a closed port end an attempt without a text.
    bool Transact(std::span<const std::uint8_t> request, int attempts, ModbusReply& reply,
                  QString& error) override;

private:
    // Reads frames until one from the unit asked, within window; false when none comes.
    bool readReply(std::span<const std::uint8_t> request, std::chrono::milliseconds window,
                   ModbusReply& reply, QString& error);

    const QString programFolder_;
    mutable std::mutex lock_;
    std::unique_ptr<SerialPort> port_;
    SerialLineSettings line_;
    std::chrono::milliseconds timeout_{0};
};

}  // namespace modbus
