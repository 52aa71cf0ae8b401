// Modbus/TCP replies: the MBAP headers of a gateway's stream, read as the TCP line reads them
// (replies to other transactions passed over, a length that cannot fit ends the stream), then the
// reply decoders of every request of the request layer. A choice bit puts a header of the right
// length and transaction in front of the bytes, so the decoders behind it see them too.
// Input: one octet of choices, the transaction awaited (two octets), kRequestChoices octets of the
// request's, then the stream.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/ModbusRequestRun.h"
#include "plugins/modbus/MbapFrame.h"

namespace {

class MbapStreamLine final : public modbus::ModbusLine {
public:
    MbapStreamLine(std::vector<std::uint8_t> stream, std::uint16_t transactionId)
        : stream_(std::move(stream)), transactionId_(transactionId) {}

    bool Transact(std::span<const std::uint8_t>, int, modbus::ModbusReply& reply, QString&) override {
        std::span<const std::uint8_t> rest(stream_);
        for (;;) {
            const auto header = modbus::decodeMbapHeader(rest);
            if (!header) return false;
            if (!modbus::mbapLengthFits(*header)) return false;
            rest = rest.subspan(modbus::kMbapHeaderSize);
            if (rest.size() < header->length) return false;
            const auto message = rest.first(header->length);
            rest = rest.subspan(header->length);
            if (header->transactionId != transactionId_) continue;
            return fuzz::TakeReply(message, reply);
        }
    }

private:
    std::vector<std::uint8_t> stream_;
    std::uint16_t transactionId_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t choice = in.Byte();
    const std::uint16_t transactionId = in.Word();
    fuzz::Input requestChoices = in.Take(fuzz::kRequestChoices);
    const auto rest = in.Rest();

    std::vector<std::uint8_t> stream;
    if ((choice & 1) && !rest.empty()) {
        // The bytes as one message under a header that announces them.
        const auto message = rest.first(std::min(rest.size(), modbus::kMaxMessage));
        stream.resize(modbus::kMbapHeaderSize + message.size());
        if (modbus::encodeMbapFrame(stream, transactionId, message) != stream.size()) std::abort();
        const auto header = modbus::decodeMbapHeader(stream);
        if (!header || header->transactionId != transactionId || header->protocolId != 0 ||
            header->length != message.size() || !modbus::mbapLengthFits(*header))
            std::abort();
    } else {
        stream.assign(rest.begin(), rest.end());
    }
    MbapStreamLine line(std::move(stream), transactionId);
    fuzz::RunModbusRequest(line, requestChoices);
    return 0;
}
