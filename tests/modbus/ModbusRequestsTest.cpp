/*
 * Drives ModbusRequests end to end through RtuSimFixture's simulated line and device, with a
 * Sarpen and a Tolvik object on the same transport. Each test counts the frames the device saw,
 * which shows whether a request was sent and how many attempts it took. The tests cover address
 * and count refusals, identification, each dialect's texts for faulty replies, block transfer in
 * chunks, reset, the clock both ways and retries.
 */
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <vector>

#include "platform/Errors.h"
#include "plugins/modbus/ModbusRequests.h"
#include "tests/modbus/RtuSimFixture.h"

using namespace modbus;
using Bytes = std::vector<std::uint8_t>;
using F = sim::ModbusSimFault;

namespace {

// The result is dereferenced without a check, so only valid dates may be passed.
platform::TDateTime dateTime(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return *platform::tryEncodeDateTime({y, mo, d}, {h, mi, s, ms});
}

}  // namespace

class ModbusRequestsTest : public RtuSimFixture {
protected:
    // The base SetUp runs first. Units 1 and 255, the ends of the valid range, are added with a
    // 256-octet block before open() is called.
    void SetUp() override {
        RtuSimFixture::SetUp();
        sim::ModbusSimUnit edge;
        edge.block.assign(256, 0);
        device.AddUnit(1, edge);
        device.AddUnit(255, edge);
        open();
    }

    ModbusRequests sarpen{transport, Dialect::Sarpen};
    ModbusRequests tolvik{transport, Dialect::Tolvik};
};

// Every operation, as the plug-in calls it, on one address.
struct Operation {
    const char* name;
    std::function<bool(ModbusRequests&, int, QString&)> call;
    // The texts differ by operation: the first three end in "!", the rest do not.
    const char16_t* badAddress;
};

static std::vector<Operation> operations() {
    return {
        {"ReadInfo",
         [](ModbusRequests& r, int a, QString& e) {
             ModbusIdentification info;
             return r.ReadInfo(a, info, e);
         },
         u"Endereço inválido!"},
        {"ReadBlock",
         [](ModbusRequests& r, int a, QString& e) {
             std::uint8_t d[16];
             return r.ReadBlock(a, 0, 16, d, e);
         },
         u"Endereço inválido!"},
        {"WriteBlock",
         [](ModbusRequests& r, int a, QString& e) {
             const std::uint8_t d[16] = {};
             return r.WriteBlock(a, 0, d, 16, e);
         },
         u"Endereço inválido!"},
        {"Reset", [](ModbusRequests& r, int a, QString& e) { return r.Reset(a, e); }, u"Endereço inválido"},
        {"ReadRegisters",
         [](ModbusRequests& r, int a, QString& e) {
             std::uint16_t v[6];
             return r.ReadRegisters(a, 500, v, e);
         },
         u"Endereço inválido"},
        {"GetClock",
         [](ModbusRequests& r, int a, QString& e) {
             platform::TDateTime t = 0;
             return r.GetClock(a, t, e);
         },
         u"Endereço inválido"},
        {"WriteRegisters / SetClock",
         [](ModbusRequests& r, int a, QString& e) { return r.SetClock(a, 45000.5, e); },
         u"Endereço inválido"},
    };
}

// Only 1..255 reaches the line: -1 would be unit 255, 256 the broadcast unit 0 and 257 unit 1.
TEST_F(ModbusRequestsTest, Addresses) {
    for (const auto& op : operations()) {
        SCOPED_TRACE(op.name);
        // Each valid address must succeed with exactly one frame on the line.
        for (int address : {1, 255, int{kUnit}}) {
            QString error;
            EXPECT_TRUE(op.call(sarpen, address, error)) << address << " " << error.toStdString();
            EXPECT_EQ(takeFrameCount(1u), 1u);
        }
        // An invalid address fails on both dialects with the operation's own text.
        for (int address : {0, 256, 257, -1, -255}) {
            for (auto* requests : {&sarpen, &tolvik}) {
                QString error;
                EXPECT_FALSE(op.call(*requests, address, error)) << address;
                EXPECT_EQ(error, op.badAddress);
            }
        }
        // Nothing was sent: the next request is the first frame the device sees.
        QString error;
        ASSERT_TRUE(op.call(sarpen, kUnit, error));
        ASSERT_EQ(takeFrameCount(1u), 1u);
    }
}

TEST_F(ModbusRequestsTest, Counts) {
    std::uint8_t data[241] = {};
    std::uint16_t regs[126] = {};
    QString error;
    // Returns true only when the call failed, left exactly that text and sent no frame. It clears
    // the error for the next check.
    const auto refused = [&](bool result, const char16_t* text) {
        const bool ok = !result && error == text && takeFrameCount() == 0;
        error.clear();
        return ok;
    };
    // Block reads take 0 to 128 octets and block writes 0 to 240. Register reads take 1 to 125
    // registers and register writes 1 to 123.
    EXPECT_TRUE(refused(sarpen.ReadBlock(kUnit, 0, -1, data, error), u"Tamanho inválido do frame"));
    EXPECT_TRUE(refused(sarpen.ReadBlock(kUnit, 0, 129, data, error), u"Tamanho inválido do frame"));
    EXPECT_TRUE(refused(sarpen.WriteBlock(kUnit, 0, data, -1, error), u"Tamanho inválido do frame"));
    EXPECT_TRUE(refused(sarpen.WriteBlock(kUnit, 0, data, 241, error), u"Tamanho inválido do frame"));
    EXPECT_TRUE(refused(sarpen.ReadRegisters(kUnit, 500, std::span(regs).first(0), error),
                        u"Número inválido de registros"));
    EXPECT_TRUE(refused(sarpen.ReadRegisters(kUnit, 500, std::span(regs).first(126), error),
                        u"Número inválido de registros"));
    EXPECT_TRUE(refused(sarpen.WriteRegisters(kUnit, 600, std::span(regs).first(124), error),
                        u"Número inválido de registros"));
    EXPECT_TRUE(refused(sarpen.WriteRegisters(kUnit, 600, std::span(regs).first(0), error),
                        u"Número inválido de registros"));
    // The address is checked first.
    EXPECT_TRUE(refused(sarpen.ReadBlock(0, 0, 500, data, error), u"Endereço inválido!"));

    // The limits themselves are sent (the device refuses registers it does not have).
    EXPECT_TRUE(sarpen.ReadBlock(kUnit, 0, 128, data, error));
    // A read of zero octets into a null buffer is still sent.
    EXPECT_TRUE(sarpen.ReadBlock(kUnit, 0, 0, nullptr, error));
    EXPECT_TRUE(sarpen.WriteBlock(kUnit, 0, data, 240, error));
    const auto frames = line.Frames();
    ASSERT_EQ(frames.size(), 3u);
    // The 248-octet message plus 2 octets on the line.
    EXPECT_EQ(frames[2].size(), 248u + 2);
    // The device refuses registers from address 0, which gives the exception text.
    EXPECT_FALSE(sarpen.ReadRegisters(kUnit, 0, std::span(regs).first(125), error));
    EXPECT_EQ(error, u"Device exception");
    EXPECT_FALSE(sarpen.WriteRegisters(kUnit, 0, std::span(regs).first(123), error));
    EXPECT_EQ(error, u"Device exception");
    // Five frames: the three block calls and the two register calls.
    EXPECT_EQ(takeFrameCount(5u), 5u);
}

TEST_F(ModbusRequestsTest, Identification) {
    ModbusIdentification info;
    QString error;
    ASSERT_TRUE(sarpen.ReadInfo(kUnit, info, error));
    EXPECT_EQ(info.equipId, 0x01020304u);
    EXPECT_EQ(info.dataVersion, 2);
    EXPECT_EQ(info.extra, 0xA0B0C0D0u);
    EXPECT_EQ(info.model, u"Controlador");
    EXPECT_EQ(info.firmware, u"2.10");
    EXPECT_EQ(info.location, u"Sala técnica");

    // Empty texts on the device decode as empty strings.
    device.UpdateUnit(kUnit, [](sim::ModbusSimUnit& u) { u.model = u.firmware = u.location = ""; });
    ASSERT_TRUE(sarpen.ReadInfo(kUnit, info, error));
    EXPECT_TRUE(info.model.isEmpty() && info.firmware.isEmpty() && info.location.isEmpty());
}

// Each reply check, with the text of each plug-in, reached through real replies.
TEST_F(ModbusRequestsTest, ReplyTexts) {
    std::uint8_t data[4] = {};
    std::uint16_t regs[6] = {};
    using Call = std::function<bool(ModbusRequests&, QString&)>;
    const Call readInfo = [](ModbusRequests& r, QString& e) {
        ModbusIdentification i;
        return r.ReadInfo(kUnit, i, e);
    };
    const Call readBlock = [&](ModbusRequests& r, QString& e) { return r.ReadBlock(kUnit, 8, 4, data, e); };
    const Call writeBlock = [&](ModbusRequests& r, QString& e) { return r.WriteBlock(kUnit, 8, data, 4, e); };
    const Call reset = [](ModbusRequests& r, QString& e) { return r.Reset(kUnit, e); };
    const Call readRegs = [&](ModbusRequests& r, QString& e) { return r.ReadRegisters(kUnit, 500, regs, e); };
    const Call setClock = [](ModbusRequests& r, QString& e) { return r.SetClock(kUnit, 45000.5, e); };
    struct Case {
        const char* name;
        F fault;
        Call call;
        const char16_t* sarpenText;
        const char16_t* tolvikText;
    };
    // The two dialects differ only in the write-echo text and the register byte-count text.
    const Case cases[] = {
        {"exception to a block read", F::exception(2), readBlock, u"Device exception", u"Device exception"},
        {"exception to a clock setting", F::exception(4), setClock, u"Device exception", u"Device exception"},
        {"read offset echo", F::wrongEcho(), readBlock, u"Resposta inválida", u"Resposta inválida"},
        {"write offset echo", F::wrongEcho(), writeBlock, u"Resposta inválida!", u"Resposta inválida"},
        {"reset guard echo", F::wrongEcho(), reset, u"Resposta inválida", u"Resposta inválida"},
        {"register byte count", F::wrongEcho(), readRegs, u"Tamanho da resposta inválido",
         u"Resposta com tamanho inválido"},
        // Short replies never leave request octets to be read as reply fields.
        {"identification below its fields", F::shortBy(31), readInfo, u"Resposta inválida",
         u"Resposta inválida"},
        {"block read without its last octet", F::shortBy(1), readBlock, u"Resposta inválida",
         u"Resposta inválida"},
        {"write without its whole echo", F::shortBy(1), writeBlock, u"Resposta inválida",
         u"Resposta inválida"},
        {"reset without its whole echo", F::shortBy(1), reset, u"Resposta inválida", u"Resposta inválida"},
        {"registers without the last", F::shortBy(2), readRegs, u"Resposta inválida", u"Resposta inválida"},
        {"only an address octet", F::shortBy(5), setClock, u"Resposta inválida", u"Resposta inválida"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each dialect gets its own queued fault and must send exactly one frame.
        for (auto [requests, text] : {std::pair{&sarpen, c.sarpenText}, std::pair{&tolvik, c.tolvikText}}) {
            device.QueueFault(c.fault);
            QString error;
            EXPECT_FALSE(c.call(*requests, error));
            EXPECT_EQ(error, text);
            // A reply that arrived is the answer: no further attempt.
            EXPECT_EQ(takeFrameCount(1u), 1u);
        }
    }
}

// 4096 octets in chunks of kMaxBlockSize. 64 frames = 32 writes + 32 reads, which puts the chunk
// at 128.
TEST_F(ModbusRequestsTest, WholeBlockInChunks) {
    Bytes written(4096);
    for (std::size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<std::uint8_t>(i * 7 + 3);
    QString error;
    for (int offset = 0; offset < 4096; offset += kMaxBlockSize)
        ASSERT_TRUE(sarpen.WriteBlock(kUnit, offset, written.data() + offset, kMaxBlockSize, error))
            << offset;
    EXPECT_EQ(device.Unit(kUnit).block, written);

    Bytes read(4096, 0xEE);
    for (int offset = 0; offset < 4096; offset += kMaxBlockSize)
        ASSERT_TRUE(sarpen.ReadBlock(kUnit, offset, kMaxBlockSize, read.data() + offset, error)) << offset;
    EXPECT_EQ(read, written);
    EXPECT_EQ(takeFrameCount(64u), 64u);
}

TEST_F(ModbusRequestsTest, Reset) {
    QString error;
    EXPECT_TRUE(sarpen.Reset(kUnit, error));
    EXPECT_EQ(device.Unit(kUnit).resets, 1);
    const auto frame = line.Frames().at(0);
    // 8 octets: unit, function and the 4-octet guard at octets 2 to 5, plus 2 octets of the line.
    EXPECT_EQ(frame.size(), 8u);
    EXPECT_EQ(modbus::readUInt32BE(std::span(frame).subspan(2).first<4>()), kResetGuard);
}

TEST_F(ModbusRequestsTest, ClockRoundTrip) {
    QString error;
    // Milliseconds are dropped, not rounded.
    ASSERT_TRUE(sarpen.SetClock(kUnit, dateTime(2024, 2, 29, 13, 5, 9, 600), error));
    // The registers are day, month, year, hour, minute, second, then kClockGuard.
    const std::array<std::uint16_t, 7> expected{29, 2, 2024, 13, 5, 9, kClockGuard};
    EXPECT_EQ(device.Unit(kUnit).clockWritten, expected);
    platform::TDateTime t = 0;
    ASSERT_TRUE(sarpen.GetClock(kUnit, t, error));
    EXPECT_EQ(t, dateTime(2024, 2, 29, 13, 5, 9));

    // The read also handles the last second of a year.
    device.UpdateUnit(kUnit, [](sim::ModbusSimUnit& u) { u.clock = {31, 12, 2023, 23, 59, 59}; });
    ASSERT_TRUE(sarpen.GetClock(kUnit, t, error));
    EXPECT_EQ(t, dateTime(2023, 12, 31, 23, 59, 59));
}

TEST_F(ModbusRequestsTest, ClockRegistersThatFormNoDateRaise) {
    // Each set fails one rule: month 0 or 13, 31 April, 29 February in 2023, year 0 or 10000, hour
    // 24, minute 60, second 60, day 0.
    const std::array<std::uint16_t, 6> bad[] = {
        {1, 0, 2024, 0, 0, 0}, {1, 13, 2024, 0, 0, 0}, {31, 4, 2024, 0, 0, 0}, {29, 2, 2023, 0, 0, 0},
        {1, 1, 0, 0, 0, 0},    {1, 1, 2024, 24, 0, 0}, {1, 1, 2024, 0, 60, 0}, {1, 1, 2024, 0, 0, 60},
        {0, 1, 2024, 0, 0, 0}, {1, 1, 10000, 0, 0, 0},
    };
    for (const auto& clock : bad) {
        device.UpdateUnit(kUnit, [&](sim::ModbusSimUnit& u) { u.clock = clock; });
        platform::TDateTime t = 123.0;
        QString error;
        // GetClock throws ConvertError and leaves t at its old value.
        EXPECT_THROW(sarpen.GetClock(kUnit, t, error), platform::ConvertError);
        EXPECT_EQ(t, 123.0);
    }
    // The line is free again after the throw.
    QString error;
    // After a throw, a following request still succeeds.
    EXPECT_TRUE(sarpen.Reset(kUnit, error));
}

TEST_F(ModbusRequestsTest, OneAttemptWhileSearching) {
    reopen(200);
    std::uint8_t data[4];
    QString error;
    // While searching, only one attempt is made, and it uses one of the three queued silences.
    sarpen.SetSearching(true);
    device.QueueFault(F::silence(), 3);
    EXPECT_FALSE(sarpen.ReadBlock(kUnit, 0, 4, data, error));
    EXPECT_EQ(takeFrameCount(1u), 1u);
    sarpen.SetSearching(false);
    // Out of search mode, two attempts meet the remaining silences and the third is answered, so 3
    // frames.
    EXPECT_TRUE(sarpen.ReadBlock(kUnit, 0, 4, data, error));
    EXPECT_EQ(takeFrameCount(3u), 3u);
}
