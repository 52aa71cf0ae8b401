/*
 * Runs one operation of the Modbus request layer, chosen from the front of a fuzz input, over a
 * line the target supplies, and gives such lines a helper that copies a reply into the reply
 * buffer. The first octet picks the operation (low three bits), the dialect (top bit) and search
 * mode (bit 0x40); the second is the device address. Later octets give offsets, counts and start
 * registers as each case reads them. Counts are bounded by the layer's maxima.
 */
#include "fuzz/ModbusRequestRun.h"

#include <QString>
#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "plugins/modbus/ModbusRequests.h"

namespace fuzz {

bool TakeReply(std::span<const std::uint8_t> message, modbus::ModbusReply& reply) {
    // An oversized message aborts, so the fuzzer reports it as a crash instead of copying past the
    // buffer.
    if (message.size() > reply.data.size()) std::abort();
    std::copy(message.begin(), message.end(), reply.data.begin());
    reply.size = message.size();
    return true;
}

void RunModbusRequest(modbus::ModbusLine& line, Input& in) {
    using modbus::ModbusRequests;
    const std::uint8_t choice = in.Byte();
    const int address = in.Byte();
    ModbusRequests requests(line, (choice & 0x80) ? modbus::Dialect::Tolvik : modbus::Dialect::Sarpen);
    requests.SetSearching((choice & 0x40) != 0);
    QString error;
    // Only the low three bits choose the case: choice 0xC5 gives case 5 (WriteRegisters) with the
    // Tolvik dialect and searching on.
    switch (choice % 8) {
        case 0: {
            modbus::ModbusIdentification info;
            requests.ReadInfo(address, info, error);
            break;
        }
        case 1: {
            const auto offset = static_cast<int>(in.Long());
            // The count runs from 0 to kMaxBlockSize, so an empty read is tried too.
            const int count = in.Byte() % (modbus::kMaxBlockSize + 1);
            // Exactly as large as asked for, so a copy past it is caught.
            std::vector<std::uint8_t> dst(static_cast<std::size_t>(count));
            requests.ReadBlock(address, offset, count, dst.data(), error);
            break;
        }
        case 2: {
            const auto offset = static_cast<int>(in.Long());
            const int count = in.Byte() % (modbus::kMaxWriteBlock + 1);
            const std::vector<std::uint8_t> src(static_cast<std::size_t>(count), 0x5A);
            requests.WriteBlock(address, offset, src.data(), count, error);
            break;
        }
        case 3:
            requests.Reset(address, error);
            break;
        case 4: {
            const std::uint16_t start = in.Word();
            // One plus the remainder keeps at least one register: 1 to kMaxReadRegisters.
            std::vector<std::uint16_t> values(1 + in.Byte() % modbus::kMaxReadRegisters);
            requests.ReadRegisters(address, start, values, error);
            break;
        }
        case 5: {
            const std::uint16_t start = in.Word();
            const std::vector<std::uint16_t> values(1 + in.Byte() % modbus::kMaxWriteRegisters, 0x1234);
            requests.WriteRegisters(address, start, values, error);
            break;
        }
        case 6: {
            platform::TDateTime clock = 0;
            try {
                requests.GetClock(address, clock, error);
            } catch (const std::runtime_error&) {
                // Registers that form no date or time: the one failure that is thrown.
            }
            break;
        }
        default:
            requests.SetClock(address, 46000.5, error);
            break;
    }
}

}  // namespace fuzz
