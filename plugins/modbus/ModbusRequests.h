#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <span>

#include "platform/TDateTime.h"
#include "plugins/modbus/ModbusIdentification.h"
#include "plugins/modbus/ModbusLine.h"

namespace modbus {

// The plug-in whose texts a request uses where the two differ.
enum class Dialect { Sarpen, Tolvik };

// The device operations of both Modbus plug-ins, each one exchange on the plug-in's line.
//
// Every operation returns true on success. On failure it returns false and leaves in `error` the
// text that the plug-in puts into lastError; a failure of the line without a text leaves `error`
// as it was (and lastError keeps its old text). A successful operation may still leave the text of
// an attempt that failed before it, as lastError would. Argument checks fail before anything is
// sent. Results are written only on success. Safe to call from several threads at once: the line
// serialises the exchanges, and no state but the search flag is kept here.
class ModbusRequests {
public:
    static constexpr int kAttempts = 3;
    static constexpr int kSearchAttempts = 1;

    ModbusRequests(ModbusLine& line, Dialect dialect) : line_(line), dialect_(dialect) {}

    // While set, every exchange makes one attempt instead of three, whoever calls.
    void SetSearching(bool on) { searching_.store(on); }
    bool Searching() const { return searching_.load(); }

    bool ReadInfo(int address, ModbusIdentification& info, QString& error);
    // count octets (0..kMaxBlockSize) of the device's block from offset into dst, which holds them.
    bool ReadBlock(int address, int offset, int count, std::uint8_t* dst, QString& error);
    // count octets (0..kMaxWriteBlock) from src into the device's block at offset.
    bool WriteBlock(int address, int offset, const std::uint8_t* src, int count, QString& error);
    bool Reset(int address, QString& error);
    // Reads values.size() registers (1..125) from start.
    bool ReadRegisters(int address, std::uint16_t start, std::span<std::uint16_t> values, QString& error);
    // Writes values.size() registers (1..123) from start.
    bool WriteRegisters(int address, std::uint16_t start, std::span<const std::uint16_t> values,
                        QString& error);

    // Reads the device clock. Registers that form no date or time raise platform::ConvertError,
    // after the exchange has ended; on any other failure `out` is left alone.
    bool GetClock(int address, platform::TDateTime& out, QString& error);
    // Sets the device clock to value, to the second.
    bool SetClock(int address, platform::TDateTime value, QString& error);

private:
    bool exchange(std::span<const std::uint8_t> request, ModbusReply& reply, QString& error);
    QString replyText(ReplyStatus status, std::uint8_t function) const;

    ModbusLine& line_;
    const Dialect dialect_;
    std::atomic<bool> searching_{false};
};

}  // namespace modbus
