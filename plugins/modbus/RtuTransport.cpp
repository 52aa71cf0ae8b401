/*
 * Runs Modbus RTU exchanges over one serial port opened from the settings block. Open resolves the
 * COM number to a device path and keeps the line settings and time-out. Transact frames the
 * request, then in each attempt pauses, purges, writes and hands the rest of the attempt's window
 * to readReply. readReply reads frames until one passes the CRC check and comes from the unit
 * asked. The port, the line settings and the time-out are shared, and lock_ guards them.
 */
#include "plugins/modbus/RtuTransport.h"

#include <algorithm>
#include <array>
#include <thread>

#include "plugins/modbus/RtuFrame.h"
#include "plugins/modbus/SerialPortPath.h"

namespace modbus {

namespace {

// Rounds up, so 4166 µs of line time counts as 5 ms and the reply window is never shortened.
std::chrono::milliseconds ceilMs(std::chrono::microseconds t) {
    return std::chrono::ceil<std::chrono::milliseconds>(t);
}

}  // namespace

bool RtuTransport::readReply(std::span<const std::uint8_t> request, std::chrono::milliseconds window,
                             ModbusReply& reply, QString& error) {
    using Clock = std::chrono::steady_clock;
    // One deadline for the whole call: passing over another unit's frame does not restart the
    // window.
    const auto end = Clock::now() + window;
    for (;;) {
        // Another unit's frame leaves the rest of the window to the one asked.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left <= std::chrono::milliseconds::zero()) return false;
        std::array<std::uint8_t, kMaxRtuFrame> received{};
        const auto got = port_->ReadFrame(received, left, kFrameGap);
        // -1 means the port itself failed; 0 means no octet came in what was left of the window.
        if (got < 0) {
            error = QStringLiteral("Timeout");
            return false;
        }
        if (got == 0) return false;
        const auto answer = std::span(received).first(static_cast<std::size_t>(got));
        // A damaged frame ends the attempt instead of reading on for another frame.
        if (!rtuFrameIntact(answer)) {
            error = QStringLiteral("Erro de CRC");
            return false;
        }
        const auto message = answer.first(answer.size() - kCrcSize);
        // A frame that fromAskedUnit does not accept is skipped, and the loop reads again with the
        // time that remains.
        if (!fromAskedUnit(request, message)) continue;
        std::copy(message.begin(), message.end(), reply.data.begin());
        reply.size = message.size();
        return true;
    }
}

RtuTransport::RtuTransport(QString programFolder) : programFolder_(std::move(programFolder)) {}

RtuTransport::~RtuTransport() = default;

bool RtuTransport::Open(const SarpenSerialConfig& config, QString& error) {
    std::lock_guard guard(lock_);
    // An open port is not reconfigured: new settings take effect only after Close and a new Open.
    if (port_) return true;
    const auto settings = SerialLineSettings::from(config);
    const QString path = serialPortPath(programFolder_, config.comPort);
    switch (SerialPort::Open(path, settings, port_)) {
        case SerialPort::OpenStatus::Ok:
            break;
        case SerialPort::OpenStatus::CannotOpen:
            error = QStringLiteral("Porta COM inválida!");
            return false;
        case SerialPort::OpenStatus::CannotConfigure:
            error = QStringLiteral("Erro ajustando parâmetros da porta COM");
            return false;
    }
    // Set only after the port opened, so a failed Open leaves the previous values in place.
    line_ = settings;
    timeout_ = std::chrono::milliseconds(config.effectiveTimeoutMs());
    return true;
}

void RtuTransport::Close() {
    std::lock_guard guard(lock_);
    port_.reset();
}

bool RtuTransport::IsOpen() const {
    std::lock_guard guard(lock_);
    return port_ != nullptr;
}

bool RtuTransport::Transact(std::span<const std::uint8_t> request, int attempts, ModbusReply& reply,
                            QString& error) {
    std::array<std::uint8_t, kMaxMessage + kCrcSize> frame{};
    const std::size_t n = buildRtuFrame(request, frame);
    // A request too long for the frame buffer fails with no text and nothing sent.
    if (n == 0) return false;
    const auto sent = std::span(frame).first(n);

    std::lock_guard guard(lock_);
    if (!port_) return false;
    // write() returns once the octets are queued, not sent: the reply's time starts when the
    // request has left the line, as it does where a write waits for the transmitter.
    const auto sending = ceilMs(line_.lineTime(n));
    // Example: at 19200 baud with no parity and 1 stop bit an octet takes 10 bits, so an 8-octet
    // frame takes 4166 µs, which rounds up to 5 ms; with a 200 ms time-out the window is 200 + 256
    // + 5 = 461 ms.
    const auto replyLimit = timeout_ + kReplyAllowance + sending;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::this_thread::sleep_for(kPause);
        // Drops late octets of an earlier exchange, so they cannot be read as this reply.
        port_->Purge();
        if (!port_->Write(sent, replyLimit)) continue;
        if (readReply(request, replyLimit, reply, error)) return true;
    }
    // After the last attempt, error holds whatever text a failed attempt left, or its earlier
    // value.
    return false;
}

}  // namespace modbus
