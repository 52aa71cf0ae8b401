#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "bench/BlockTransfer.h"
#include "plugins/contract/PluginPackage.h"
#include "plugins/modbus/ModbusGuards.h"
#include "plugins/modbus/ModbusRequests.h"
#include "plugins/modbus/RtuTransport.h"
#include "tests/sim/ModbusRtuSim.h"

namespace {

constexpr int kBaud = 115200;
constexpr int kBlock = 4096;
constexpr std::uint8_t kUnit = 1;

// What the protocol itself costs a chunk: the pause before the request, both frames on the line
// (10 bits an octet) and the silence that ends the reply.
double chunkFloorMs(int requestOctets, int replyOctets) {
    const double line = (requestOctets + replyOctets) * 10.0 * 1000.0 / kBaud;
    return static_cast<double>(modbus::RtuTransport::kPause.count()) + line +
           static_cast<double>(modbus::RtuTransport::kFrameGap.count());
}

}  // namespace

// A whole 4 KiB data block written and read back in 128-octet chunks, as the program transfers
// a configuration, against the simulated device on a pty that keeps the time of a 115200 bit/s line.
static void BM_RtuBlockWriteRead(benchmark::State& state) {
    QTemporaryDir folder;
    sim::ModbusSimDevice device(modbus::kResetGuard, modbus::kClockGuard);
    sim::ModbusSimUnit unit;
    unit.block.assign(kBlock, 0);
    device.AddUnit(kUnit, unit);
    sim::ModbusRtuSim line(device, kBaud);

    QDir(folder.path()).mkpath(QStringLiteral("Interfaces"));
    QFile ini(folder.path() + QStringLiteral("/Interfaces/serialports.ini"));
    if (!ini.open(QIODevice::WriteOnly)) return state.SkipWithError("no program folder");
    ini.write("[ports]\nCOM1=");
    ini.write(line.SlavePath().c_str());
    ini.write("\n");
    ini.close();

    modbus::SarpenSerialConfig config;
    config.baudRate = kBaud;
    modbus::RtuTransport transport(folder.path());
    QString error;
    if (!transport.Open(config, error)) return state.SkipWithError("cannot open the pty");
    modbus::ModbusRequests requests(transport, modbus::Dialect::Sarpen);

    std::vector<std::uint8_t> data(kBlock);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13 + 1);
    const int chunk = modbus::kMaxBlockSize;
    for (auto _ : state) {
        for (int at = 0; at < kBlock; at += chunk)
            if (!requests.WriteBlock(kUnit, at, data.data() + at, chunk, error))
                return state.SkipWithError("write failed");
        for (int at = 0; at < kBlock; at += chunk)
            if (!requests.ReadBlock(kUnit, at, chunk, data.data() + at, error))
                return state.SkipWithError("read failed");
    }
    // Write: request 8 + data + CRC, reply 6 + CRC. Read: request 8 + CRC, reply 6 + data + CRC.
    const int chunks = kBlock / chunk;
    const double floorMs = chunks * (chunkFloorMs(8 + chunk + 2, 6 + 2) + chunkFloorMs(8 + 2, 6 + chunk + 2));
    state.counters["floor_ms"] = floorMs;
    state.counters["bytes"] = benchmark::Counter(2.0 * kBlock * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RtuBlockWriteRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same transfer through the Modbus RTU plug-in as the program loads it: a copy of Sarpen.bpl
// in a temporary program folder, whose serialports.ini maps COM1 to the simulated line.
static void BM_SarpenBlockWriteRead(benchmark::State& state) {
    QTemporaryDir folder;
    sim::ModbusSimDevice device(modbus::kResetGuard, modbus::kClockGuard);
    sim::ModbusSimUnit unit;
    unit.block.assign(kBlock, 0);
    device.AddUnit(kUnit, unit);
    sim::ModbusRtuSim line(device, kBaud);

    QDir(folder.path()).mkpath(QStringLiteral("Interfaces"));
    const QString copy = folder.path() + QStringLiteral("/Interfaces/Sarpen.bpl");
    if (!QFile::copy(QStringLiteral(RURI_PLUGIN_DIR "/Sarpen.bpl"), copy))
        return state.SkipWithError("Sarpen.bpl not built");
    QFile ini(folder.path() + QStringLiteral("/Interfaces/serialports.ini"));
    if (!ini.open(QIODevice::WriteOnly)) return state.SkipWithError("no program folder");
    ini.write("[ports]\nCOM1=");
    ini.write(line.SlavePath().c_str());
    ini.write("\n");
    ini.close();

    const PluginPackage package(copy);
    const BrInterfacePtr iface = package.CreateInterface();
    modbus::SarpenSerialConfig config;
    config.baudRate = kBaud;
    const auto bytes = config.toBytes();
    auto block = InterfaceConfigs::NewBlock(modbus::SarpenSerialConfig::kSize);
    std::copy(bytes.begin(), bytes.end(), block.get());
    InterfaceConfigs cfg(std::move(block), modbus::SarpenSerialConfig::kSize);
    if (!iface->SetConfigs(&cfg) || !iface->Open()) return state.SkipWithError("cannot open the pty");

    const int chunk = iface->MaxBlockSize();
    if (!WriteReadBlockLoop(state, *iface, kUnit, kBlock, chunk)) return;
    const int chunks = kBlock / chunk;
    const double floorMs = chunks * (chunkFloorMs(8 + chunk + 2, 6 + 2) + chunkFloorMs(8 + 2, 6 + chunk + 2));
    state.counters["floor_ms"] = floorMs;
    iface->Close();
}
BENCHMARK(BM_SarpenBlockWriteRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// TcpBench.cpp: the runs of BM_TolvikBesideBareTcp, each beside its floor, and the verdict; how
// late the attempts of BM_TolvikAttemptEnd ended, beside a bare poll(), and the verdict.
void ReportTolvikBesideBare();
void ReportTolvikAttemptEnds();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReportTolvikBesideBare();
    ReportTolvikAttemptEnds();
    return 0;
}
