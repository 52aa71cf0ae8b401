// Modbus RTU replies: the frame check of the serial line, then the reply decoders of every
// request of the request layer. A random frame seldom carries its right CRC, so a choice bit
// appends it, and the decoders behind the check see the bytes too.
// Input: one octet of choices, kRequestChoices octets of the request's, then the frame.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/ModbusRequestRun.h"
#include "plugins/modbus/RtuFrame.h"

namespace {

// What the RTU line does with one received frame: the serial port hands over at most
// kMaxRtuFrame octets; a frame whose CRC fails is no reply.
class RtuFrameLine final : public modbus::ModbusLine {
public:
    explicit RtuFrameLine(std::vector<std::uint8_t> frame) : frame_(std::move(frame)) {}

    bool Transact(std::span<const std::uint8_t>, int, modbus::ModbusReply& reply, QString& error) override {
        const auto answer = std::span(frame_).first(std::min(frame_.size(), modbus::kMaxRtuFrame));
        if (!modbus::rtuFrameIntact(answer)) {
            error = QStringLiteral("Erro de CRC");
            return false;
        }
        return fuzz::TakeReply(answer.first(answer.size() - modbus::kCrcSize), reply);
    }

private:
    std::vector<std::uint8_t> frame_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t choice = in.Byte();
    fuzz::Input requestChoices = in.Take(fuzz::kRequestChoices);
    const auto rest = in.Rest();

    std::vector<std::uint8_t> frame(rest.begin(), rest.end());
    if (choice & 1) {
        // The message with its CRC appended, as an intact frame of a device would be.
        const auto message = rest.first(std::min(rest.size(), modbus::kMaxRtuFrame - modbus::kCrcSize));
        frame.assign(message.size() + modbus::kCrcSize, 0);
        if (modbus::buildRtuFrame(message, frame) != frame.size()) std::abort();
        if (!modbus::rtuFrameIntact(frame)) std::abort();
    }
    RtuFrameLine line(std::move(frame));
    fuzz::RunModbusRequest(line, requestChoices);
    return 0;
}
