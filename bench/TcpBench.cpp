#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bench/BlockTransfer.h"
#include "plugins/contract/PluginPackage.h"
#include "plugins/modbus/ModbusGuards.h"
#include "plugins/modbus/ModbusRequests.h"
#include "plugins/modbus/TcpTransport.h"
#include "tests/sim/ModbusTcpSim.h"

namespace {

constexpr int kBlock = 4096;
constexpr std::uint8_t kUnit = 1;
constexpr int kChunk = modbus::kMaxBlockSize;
constexpr int kChunks = kBlock / kChunk;

// A simulated gateway in front of one device with a 4 KiB block.
struct Gateway {
    Gateway() {
        sim::ModbusSimUnit unit;
        unit.block.assign(kBlock, 0);
        device.AddUnit(kUnit, unit);
    }
    sim::ModbusSimDevice device{modbus::kResetGuard, modbus::kClockGuard};
    sim::ModbusTcpSim sim{device};
};

int connectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(sim::ModbusTcpSim::kAddress);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t k = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (k <= 0) return false;
        sent += static_cast<std::size_t>(k);
    }
    return true;
}

bool receiveAll(int fd, std::size_t n) {
    std::uint8_t buf[512];
    while (n > 0) {
        const ssize_t k = ::recv(fd, buf, std::min(n, sizeof buf), 0);
        if (k <= 0) return false;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

// A block request of the same size as the program's, framed by hand.
std::vector<std::uint8_t> request(std::uint16_t id, std::uint8_t function, int offset, int data) {
    const int length = 8 + data;
    std::vector<std::uint8_t> f(14 + static_cast<std::size_t>(data), 0x5A);
    const auto put = [&](std::size_t at, unsigned v, int octets) {
        for (int i = 0; i < octets; ++i)
            f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (octets - 1 - i)));
    };
    put(0, id, 2);
    put(2, 0, 2);
    put(4, static_cast<unsigned>(length), 2);
    f[6] = kUnit;
    f[7] = function;
    put(8, static_cast<unsigned>(offset), 4);
    put(12, kChunk, 2);
    return f;
}

}  // namespace

// A whole 4 KiB data block written and read back in 128-octet chunks through the Modbus/TCP line
// and the request layer, against the simulated gateway on loopback; argument: connection kept.
static void BM_TcpBlockWriteRead(benchmark::State& state) {
    Gateway gateway;
    modbus::TolvikConfig config;
    config.gatewayIp = sim::ModbusTcpSim::kAddress;
    config.tcpPort = gateway.sim.Port();
    config.keepConnection = static_cast<std::uint8_t>(state.range(0));
    modbus::TcpTransport transport;
    QString error;
    transport.Open(config, error);
    modbus::ModbusRequests requests(transport, modbus::Dialect::Tolvik);

    std::vector<std::uint8_t> data(kBlock);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13 + 1);
    for (auto _ : state) {
        for (int at = 0; at < kBlock; at += kChunk)
            if (!requests.WriteBlock(kUnit, at, data.data() + at, kChunk, error))
                return state.SkipWithError("write failed");
        for (int at = 0; at < kBlock; at += kChunk)
            if (!requests.ReadBlock(kUnit, at, kChunk, data.data() + at, error))
                return state.SkipWithError("read failed");
    }
    state.counters["exchanges"] = 2 * kChunks;
    state.counters["bytes"] = benchmark::Counter(2.0 * kBlock * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TcpBlockWriteRead)
    ->ArgName("keep")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: the same 64 round trips of the same sizes with the simulated gateway, framed by hand
// on a plain blocking socket; argument: connection kept (otherwise one connection a round trip).
static void BM_TcpBareRoundTrips(benchmark::State& state) {
    Gateway gateway;
    const bool keep = state.range(0) != 0;
    const std::uint16_t port = gateway.sim.Port();
    int fd = keep ? connectTo(port) : -1;
    std::uint16_t id = 0;
    // Write: request 8 + data, reply 6. Read: request 8, reply 6 + data. Each behind its header.
    const auto roundTrip = [&](std::uint8_t function, int offset, int requestData, std::size_t reply) {
        if (!keep) fd = connectTo(port);
        const bool ok =
            fd >= 0 && sendAll(fd, request(++id, function, offset, requestData)) && receiveAll(fd, 6 + reply);
        if (!keep && fd >= 0) ::close(fd);
        return ok;
    };
    for (auto _ : state) {
        for (int at = 0; at < kBlock; at += kChunk)
            if (!roundTrip(0x67, at, kChunk, 6)) return state.SkipWithError("round trip failed");
        for (int at = 0; at < kBlock; at += kChunk)
            if (!roundTrip(0x66, at, 0, 6 + kChunk)) return state.SkipWithError("round trip failed");
    }
    if (keep && fd >= 0) ::close(fd);
    state.counters["exchanges"] = 2 * kChunks;
}
BENCHMARK(BM_TcpBareRoundTrips)
    ->ArgName("keep")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same transfer through the Modbus/TCP gateway plug-in as the program loads it (Tolvik.bpl
// from the build's program folder); argument: connection kept.
static void BM_TolvikBlockWriteRead(benchmark::State& state) {
    Gateway gateway;
    if (!QFile::exists(QStringLiteral(RURI_PLUGIN_DIR "/Tolvik.bpl")))
        return state.SkipWithError("Tolvik.bpl not built");
    const PluginPackage package(QStringLiteral(RURI_PLUGIN_DIR "/Tolvik.bpl"));
    const BrInterfacePtr iface = package.CreateInterface();
    modbus::TolvikConfig config;
    config.gatewayIp = sim::ModbusTcpSim::kAddress;
    config.tcpPort = gateway.sim.Port();
    config.keepConnection = static_cast<std::uint8_t>(state.range(0));
    const auto bytes = config.toBytes();
    auto block = InterfaceConfigs::NewBlock(modbus::TolvikConfig::kSize);
    std::copy(bytes.begin(), bytes.end(), block.get());
    InterfaceConfigs cfg(std::move(block), modbus::TolvikConfig::kSize);
    if (!iface->SetConfigs(&cfg) || !iface->Open()) return state.SkipWithError("cannot open");

    if (!WriteReadBlockLoop(state, *iface, kUnit, kBlock, kChunk)) return;
    state.counters["exchanges"] = 2 * kChunks;
    iface->Close();
}
BENCHMARK(BM_TolvikBlockWriteRead)
    ->ArgName("keep")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

namespace {

// The client's own CPU: the plug-in does all of an exchange on the calling thread, and the
// simulated gateway's threads are not counted.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct TolvikRun {
    double tolvikMs = 0, bareMs = 0, tolvikCpuMs = 0, bareCpuMs = 0;
    double ratio() const { return tolvikMs / bareMs; }
    double cpuRatio() const { return tolvikCpuMs / bareCpuMs; }
};
std::vector<TolvikRun> tolvikRuns;

constexpr int kTolvikPairsPerRun = 100;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The bare client of the floor: one blocking socket, requests framed by hand.
class BareTcpClient {
public:
    explicit BareTcpClient(std::uint16_t port) : fd_(connectTo(port)) {}
    ~BareTcpClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Connected() const { return fd_ >= 0; }

    // The same 64 round trips, of the same sizes, as the plug-in's 4 KiB write and read.
    bool Transfer() {
        for (int at = 0; at < kBlock; at += kChunk)
            if (!sendAll(fd_, request(++id_, 0x67, at, kChunk)) || !receiveAll(fd_, 6 + 6)) return false;
        for (int at = 0; at < kBlock; at += kChunk)
            if (!sendAll(fd_, request(++id_, 0x66, at, 0)) || !receiveAll(fd_, 6 + 6 + kChunk)) return false;
        return true;
    }

private:
    int fd_;
    std::uint16_t id_ = 0;
};

bool tolvikTransfer(BrInterface& iface, std::vector<std::uint8_t>& data) {
    for (int at = 0; at < kBlock; at += kChunk)
        if (!iface.WriteBlock(kUnit, at, data.data() + at, kChunk)) return false;
    for (int at = 0; at < kBlock; at += kChunk)
        if (!iface.ReadBlock(kUnit, at, kChunk, data.data() + at)) return false;
    return true;
}

}  // namespace

// What the user waits for: a 4 KiB block written and read back through the loaded Tolvik plug-in
// over a kept connection, beside its floor, the same round trips on a bare blocking socket to the
// same simulated gateway. Each run times 100 pairs, the two taken in turn (each first in every
// other pair), and gives per transfer the wall time and the client thread's CPU of both.
static void BM_TolvikBesideBareTcp(benchmark::State& state) {
    Gateway gateway;
    if (!QFile::exists(QStringLiteral(RURI_PLUGIN_DIR "/Tolvik.bpl")))
        return state.SkipWithError("Tolvik.bpl not built");
    const PluginPackage package(QStringLiteral(RURI_PLUGIN_DIR "/Tolvik.bpl"));
    const BrInterfacePtr iface = package.CreateInterface();
    modbus::TolvikConfig config;
    config.gatewayIp = sim::ModbusTcpSim::kAddress;
    config.tcpPort = gateway.sim.Port();
    config.keepConnection = 1;
    const auto bytes = config.toBytes();
    InterfaceConfigs cfg{std::span<const std::uint8_t>(bytes)};
    if (!iface->SetConfigs(&cfg) || !iface->Open()) return state.SkipWithError("cannot open");
    BareTcpClient bare(gateway.sim.Port());
    if (!bare.Connected()) return state.SkipWithError("cannot connect");
    std::vector<std::uint8_t> data(kBlock);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13 + 1);

    // Not timed: both connections made, every path warm.
    if (!tolvikTransfer(*iface, data) || !bare.Transfer()) return state.SkipWithError("transfer failed");

    TolvikRun run;
    for (auto _ : state) {
        for (int pair = 0; pair < kTolvikPairsPerRun; ++pair) {
            for (const bool tolvikTurn : {pair % 2 == 0, pair % 2 != 0}) {
                const double wall = wallMs();
                const double cpu = threadCpuMs();
                if (!(tolvikTurn ? tolvikTransfer(*iface, data) : bare.Transfer()))
                    return state.SkipWithError("transfer failed");
                (tolvikTurn ? run.tolvikMs : run.bareMs) += wallMs() - wall;
                (tolvikTurn ? run.tolvikCpuMs : run.bareCpuMs) += threadCpuMs() - cpu;
            }
        }
        state.SetIterationTime(run.tolvikMs / 1e3);
    }
    for (double* figure : {&run.tolvikMs, &run.bareMs, &run.tolvikCpuMs, &run.bareCpuMs})
        *figure /= kTolvikPairsPerRun;
    tolvikRuns.push_back(run);
    state.counters["tolvik_ms"] = run.tolvikMs;
    state.counters["bare_ms"] = run.bareMs;
    state.counters["ratio"] = run.ratio();
    state.counters["cpu_ratio"] = run.cpuRatio();
    iface->Close();
}
BENCHMARK(BM_TolvikBesideBareTcp)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);

void ReportTolvikBesideBare() {
    if (tolvikRuns.empty()) return;
    std::printf(
        "\nTolvik beside bare blocking TCP, per 4 KiB write and read (64 round trips, kept connection):\n");
    std::printf("run  Tolvik ms  bare ms  ratio  Tolvik CPU ms  bare CPU ms  CPU ratio\n");
    std::vector<double> ratios, cpuRatios;
    for (std::size_t i = 0; i < tolvikRuns.size(); ++i) {
        const TolvikRun& r = tolvikRuns[i];
        std::printf("%3zu  %9.3f  %7.3f  %5.2f  %13.3f  %11.3f  %9.2f\n", i + 1, r.tolvikMs, r.bareMs,
                    r.ratio(), r.tolvikCpuMs, r.bareCpuMs, r.cpuRatio());
        ratios.push_back(r.ratio());
        cpuRatios.push_back(r.cpuRatio());
    }
    const double medianRatio = median(ratios);
    const double medianCpu = median(cpuRatios);
    const bool holds = medianRatio <= 1.10 && medianCpu <= 1.10;
    std::printf("median ratio %.2f (at most 1.10), median CPU ratio %.2f (at most 1.10): %s\n", medianRatio,
                medianCpu, holds ? "holds" : "DOES NOT HOLD");
}
