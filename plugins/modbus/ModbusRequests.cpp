/*
 * Turns each device operation into one request and one exchange: check the arguments and leave a
 * text on refusal, encode into a kMaxMessage buffer, run the exchange on the line, decode the
 * reply and map a bad status to the dialect's text. Nothing is sent when an argument check fails,
 * and because the checks keep addresses and sizes inside the encoders' limits, no encoder returns
 * 0 on these paths. The clock operations are built on the register requests: six registers read
 * from one start, the same six plus a guard written at another. A failed exchange keeps the line's
 * own text in error.
 */
#include "plugins/modbus/ModbusRequests.h"

#include <array>

#include "platform/Errors.h"
#include "plugins/modbus/ModbusGuards.h"

namespace modbus {

namespace {

constexpr std::uint16_t kClockReadStart = 500;   // day, month, year, hour, minute, second
constexpr std::uint16_t kClockWriteStart = 600;  // the same six, then the clock guard
constexpr int kClockFields = 6;

// An address outside 1..255 would reach another unit through its low 8 bits (256 the broadcast
// unit 0), so it is refused before anything is sent.
bool validAddress(int address) {
    return address >= 1 && address <= 255;
}

std::uint8_t unitOf(int address) {
    // Only called after validAddress, so the cast keeps the whole value.
    return static_cast<std::uint8_t>(address);
}

QString badAddressForData() {
    return QStringLiteral("Endereço inválido!");
}

QString badAddressForCommand() {
    return QStringLiteral("Endereço inválido");
}

QString badFrameSize() {
    return QStringLiteral("Tamanho inválido do frame");
}

QString badRegisterCount() {
    return QStringLiteral("Número inválido de registros");
}

}  // namespace

bool ModbusRequests::exchange(std::span<const std::uint8_t> request, ModbusReply& reply, QString& error) {
    // The attempt count is chosen per exchange, from whether Searching() reports a search at that
    // moment.
    return line_.Transact(request, Searching() ? kSearchAttempts : kAttempts, reply, error);
}

// Ok maps to an empty text, the other statuses to the text that dialect uses: EchoMismatch on a
// WriteBlock gives the text with "!" for Sarpen and the one without for Tolvik.
QString ModbusRequests::replyText(ReplyStatus status, std::uint8_t function) const {
    switch (status) {
        case ReplyStatus::Ok:
            break;
        case ReplyStatus::Exception:
            return QStringLiteral("Device exception");
        case ReplyStatus::ByteCountMismatch:
            return dialect_ == Dialect::Sarpen ? QStringLiteral("Tamanho da resposta inválido")
                                               : QStringLiteral("Resposta com tamanho inválido");
        case ReplyStatus::EchoMismatch:
            if (function == kWriteBlock && dialect_ == Dialect::Sarpen)
                return QStringLiteral("Resposta inválida!");
            return QStringLiteral("Resposta inválida");
        case ReplyStatus::TooShort:
            return QStringLiteral("Resposta inválida");
    }
    return {};
}

bool ModbusRequests::ReadInfo(int address, ModbusIdentification& info, QString& error) {
    // Identification and block requests use the address text with "!", reset and register requests
    // the one without.
    if (!validAddress(address)) {
        error = badAddressForData();
        return false;
    }
    std::array<std::uint8_t, kMaxMessage> request{};
    const auto n = encodeIdentify(request, unitOf(address));
    ModbusReply reply;
    // On a failed exchange the line's text, if any, stays in error and info is untouched.
    if (!exchange(std::span(request).first(n), reply, error)) return false;
    const auto status = decodeIdentify(reply.bytes(), info);
    if (status != ReplyStatus::Ok) {
        error = replyText(status, kIdentify);
        return false;
    }
    return true;
}

bool ModbusRequests::ReadBlock(int address, int offset, int count, std::uint8_t* dst, QString& error) {
    if (!validAddress(address)) {
        error = badAddressForData();
        return false;
    }
    // count 0 passes: the device is asked for no data, and the reply needs only its six octets of
    // head and echo.
    if (count < 0 || count > kMaxBlockSize) {
        error = badFrameSize();
        return false;
    }
    // The offset's bits go out as a 32-bit value, and the same value is compared with the echo.
    const auto at = static_cast<std::uint32_t>(offset);
    std::array<std::uint8_t, kMaxMessage> request{};
    const auto n = encodeReadBlock(request, unitOf(address), at, static_cast<std::uint16_t>(count));
    ModbusReply reply;
    if (!exchange(std::span(request).first(n), reply, error)) return false;
    // dst is written only when every check has passed.
    const auto status = decodeReadBlock(reply.bytes(), at, std::span(dst, static_cast<std::size_t>(count)));
    if (status != ReplyStatus::Ok) {
        error = replyText(status, kReadBlock);
        return false;
    }
    return true;
}

bool ModbusRequests::WriteBlock(int address, int offset, const std::uint8_t* src, int count, QString& error) {
    if (!validAddress(address)) {
        error = badAddressForData();
        return false;
    }
    // Writes allow up to kMaxWriteBlock octets, more than the kMaxBlockSize allowed for reads.
    if (count < 0 || count > kMaxWriteBlock) {
        error = badFrameSize();
        return false;
    }
    const auto at = static_cast<std::uint32_t>(offset);
    std::array<std::uint8_t, kMaxMessage> request{};
    const auto n =
        encodeWriteBlock(request, unitOf(address), at, std::span(src, static_cast<std::size_t>(count)));
    ModbusReply reply;
    if (!exchange(std::span(request).first(n), reply, error)) return false;
    const auto status = decodeWriteBlock(reply.bytes(), at);
    if (status != ReplyStatus::Ok) {
        error = replyText(status, kWriteBlock);
        return false;
    }
    return true;
}

bool ModbusRequests::Reset(int address, QString& error) {
    if (!validAddress(address)) {
        error = badAddressForCommand();
        return false;
    }
    std::array<std::uint8_t, kMaxMessage> request{};
    // The same guard is sent and expected back in the echo.
    const auto n = encodeReset(request, unitOf(address), kResetGuard);
    ModbusReply reply;
    if (!exchange(std::span(request).first(n), reply, error)) return false;
    const auto status = decodeReset(reply.bytes(), kResetGuard);
    if (status != ReplyStatus::Ok) {
        error = replyText(status, kReset);
        return false;
    }
    return true;
}

bool ModbusRequests::ReadRegisters(int address, std::uint16_t start, std::span<std::uint16_t> values,
                                   QString& error) {
    if (!validAddress(address)) {
        error = badAddressForCommand();
        return false;
    }
    // Between 1 and kMaxReadRegisters registers; the count asked for is values.size().
    if (values.empty() || values.size() > kMaxReadRegisters) {
        error = badRegisterCount();
        return false;
    }
    std::array<std::uint8_t, kMaxMessage> request{};
    const auto n =
        encodeReadRegisters(request, unitOf(address), start, static_cast<std::uint16_t>(values.size()));
    ModbusReply reply;
    if (!exchange(std::span(request).first(n), reply, error)) return false;
    const auto status = decodeReadRegisters(reply.bytes(), values);
    if (status != ReplyStatus::Ok) {
        error = replyText(status, kReadHoldingRegisters);
        return false;
    }
    return true;
}

bool ModbusRequests::WriteRegisters(int address, std::uint16_t start, std::span<const std::uint16_t> values,
                                    QString& error) {
    if (!validAddress(address)) {
        error = badAddressForCommand();
        return false;
    }
    // At most kMaxWriteRegisters, so the seven registers of SetClock pass.
    if (values.empty() || values.size() > kMaxWriteRegisters) {
        error = badRegisterCount();
        return false;
    }
    std::array<std::uint8_t, kMaxMessage> request{};
    const auto n = encodeWriteRegisters(request, unitOf(address), start, values);
    ModbusReply reply;
    if (!exchange(std::span(request).first(n), reply, error)) return false;
    const auto status = decodeWriteRegisters(reply.bytes());
    if (status != ReplyStatus::Ok) {
        error = replyText(status, kWriteMultipleRegisters);
        return false;
    }
    return true;
}

bool ModbusRequests::GetClock(int address, platform::TDateTime& out, QString& error) {
    std::array<std::uint16_t, kClockFields> r{};
    // A failed read returns before out is touched.
    if (!ReadRegisters(address, kClockReadStart, r, error)) return false;
    // DateFields gets r[2], r[1], r[0], the registers read in day, month, year order; TimeFields
    // gets hour, minute and second with 0 for its last field.
    const platform::DateFields date{r[2], r[1], r[0]};
    const platform::TimeFields time{r[3], r[4], r[5], 0};
    // Registers that form no date are shown to the user as the conversion error, never as a
    // made-up date; the line is free again by now.
    if (!platform::isValidDate(date))
        throw platform::ConvertError(QStringLiteral("Argumento inválido para codificar data"));
    if (!platform::isValidTime(time))
        throw platform::ConvertError(QStringLiteral("Argumento inválido para codificar hora"));
    // Dereferenced only after both checks have passed.
    out = *platform::tryEncodeDateTime(date, time);
    return true;
}

bool ModbusRequests::SetClock(int address, platform::TDateTime value, QString& error) {
    // The milliseconds of value are dropped; the device gets whole seconds.
    const auto date = platform::decodeDate(value);
    const auto time = platform::decodeTime(value);
    // Seven registers from 600: the six clock fields in the same order as the read, then
    // kClockGuard.
    const std::array<std::uint16_t, kClockFields + 1> r{
        static_cast<std::uint16_t>(date.day),
        static_cast<std::uint16_t>(date.month),
        static_cast<std::uint16_t>(date.year),
        static_cast<std::uint16_t>(time.hour),
        static_cast<std::uint16_t>(time.minute),
        static_cast<std::uint16_t>(time.second),
        kClockGuard,
    };
    // Going through WriteRegisters, the clock write shares the address check and reply texts of
    // the register requests.
    return WriteRegisters(address, kClockWriteStart, r, error);
}

}  // namespace modbus
