#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/BlockTransfer.h"
#include "bench/PairedRuns.h"
#include "plugins/contract/PluginPackage.h"
#include "plugins/modbus/ModbusGuards.h"
#include "plugins/modbus/ModbusRequests.h"
#include "plugins/modbus/TcpTransport.h"
#include "tests/sim/ModbusTcpSim.h"
#include "tests/support/InterruptingSignal.h"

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

// The Modbus/TCP gateway plug-in as the program loads it (Tolvik.bpl from the build's program
// folder), open on the simulated gateway.
struct LoadedTolvik {
    // Empty, with the benchmark skipped, when the plug-in is not built or does not open.
    static std::unique_ptr<LoadedTolvik> Open(benchmark::State& state, std::uint16_t port, bool keep,
                                              int timeoutMs = modbus::TolvikConfig{}.timeoutMs) {
        if (!QFile::exists(QStringLiteral(RURI_PLUGIN_DIR "/Tolvik.bpl"))) {
            state.SkipWithError("Tolvik.bpl not built");
            return nullptr;
        }
        auto loaded = std::make_unique<LoadedTolvik>();
        modbus::TolvikConfig config;
        config.gatewayIp = sim::ModbusTcpSim::kAddress;
        config.tcpPort = port;
        config.keepConnection = keep ? 1 : 0;
        config.timeoutMs = timeoutMs;
        const auto bytes = config.toBytes();
        InterfaceConfigs cfg{std::span<const std::uint8_t>(bytes)};
        if (!loaded->iface->SetConfigs(&cfg) || !loaded->iface->Open()) {
            state.SkipWithError("cannot open");
            return nullptr;
        }
        return loaded;
    }
    ~LoadedTolvik() { iface->Close(); }

    const PluginPackage package{QStringLiteral(RURI_PLUGIN_DIR "/Tolvik.bpl")};
    const BrInterfacePtr iface = package.CreateInterface();
};

// The bare client of the floor: blocking sockets, requests framed by hand; with keep, one
// connection for all, otherwise one a round trip.
class BareTcpClient {
public:
    BareTcpClient(std::uint16_t port, bool keep)
        : port_(port), keep_(keep), fd_(keep ? connectTo(port) : -1) {}
    ~BareTcpClient() {
        if (fd_ >= 0) ::close(fd_);
    }

    // The same 64 round trips, of the same sizes, as a 4 KiB write and read. Write: request
    // 8 + data, reply 6. Read: request 8, reply 6 + data. Each behind its header.
    bool Transfer() {
        for (int at = 0; at < kBlock; at += kChunk)
            if (!roundTrip(0x67, at, kChunk, 6)) return false;
        for (int at = 0; at < kBlock; at += kChunk)
            if (!roundTrip(0x66, at, 0, 6 + kChunk)) return false;
        return true;
    }

private:
    bool roundTrip(std::uint8_t function, int offset, int requestData, std::size_t reply) {
        if (!keep_) fd_ = connectTo(port_);
        const bool ok = fd_ >= 0 && sendAll(fd_, request(++id_, function, offset, requestData)) &&
                        receiveAll(fd_, 6 + reply);
        if (!keep_ && fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        return ok;
    }

    std::uint16_t port_;
    bool keep_;
    int fd_;
    std::uint16_t id_ = 0;
};

std::vector<PairedRun> tolvikRuns;

// How late the waits of one stored time-out ended, the worst of their starts, in milliseconds
// (below 0: early).
struct AttemptEnds {
    std::int32_t storedMs = 0;
    int timeOutMs = 0;  // what the plug-in waits for that stored value
    double silentMs = 0, stalledMs = 0, signalsMs = 0, barePollMs = 0;
    bool stalled = false;  // whether the time-out outlasts the stall's pieces
};
std::vector<AttemptEnds> attemptEnds;
// Starts of each way to wait, half a second apart.
constexpr int kWaitStarts = 4;

double lateMs(std::chrono::steady_clock::duration waited, std::chrono::milliseconds timeOut) {
    return std::chrono::duration<double, std::milli>(waited - timeOut).count();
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

    std::vector<std::uint8_t> data = PatternBlock(kBlock);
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
    BareTcpClient bare(gateway.sim.Port(), state.range(0) != 0);
    for (auto _ : state)
        if (!bare.Transfer()) return state.SkipWithError("round trip failed");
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
    const auto tolvik = LoadedTolvik::Open(state, gateway.sim.Port(), state.range(0) != 0);
    if (!tolvik) return;
    if (!WriteReadBlockLoop(state, *tolvik->iface, kUnit, kBlock, kChunk)) return;
    state.counters["exchanges"] = 2 * kChunks;
}
BENCHMARK(BM_TolvikBlockWriteRead)
    ->ArgName("keep")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What the user waits for: a 4 KiB block written and read back through the loaded Tolvik plug-in
// over a kept connection, beside its floor, the same round trips on a bare blocking socket to the
// same simulated gateway. Each run times 100 pairs taken in turn; the CPU is the client thread's
// (the plug-in does all of an exchange on the calling thread; the gateway's threads do not count).
static void BM_TolvikBesideBareTcp(benchmark::State& state) {
    Gateway gateway;
    const auto tolvik = LoadedTolvik::Open(state, gateway.sim.Port(), true);
    if (!tolvik) return;
    BareTcpClient bare(gateway.sim.Port(), true);
    std::vector<std::uint8_t> data = PatternBlock(kBlock);
    const auto figure = [&] { return WriteReadBlock(*tolvik->iface, kUnit, data, kChunk); };
    const auto floor = [&] { return bare.Transfer(); };
    // Not timed: both connections made, every path warm.
    if (!figure() || !floor()) return state.SkipWithError("transfer failed");
    PairedRun run;
    for (auto _ : state)
        if (!TimePairs(state, 100, threadCpuMs, figure, floor, run)) return;
    tolvikRuns.push_back(run);
}
BENCHMARK(BM_TolvikBesideBareTcp)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);

// How late an attempt without a reply ends through the loaded Tolvik plug-in, at the stored
// time-outs that matter (the dialog's shortest, the default, long ones, the dialog's longest and
// the largest a block can hold), beside how late a bare poll() of the same length on a silent
// connection ends in the same run. Three ways to get no reply: a silent device, a gateway that
// stalls inside a reply's header (only where the time-out outlasts its pieces: the simulator
// answers nothing else meanwhile), and a silent device while signals interrupt the wait. Each
// runs from four starts half a second apart, in parallel: a socket time-out ends late by an
// amount set by when the wait began. The request's next attempt is answered, so a request's
// wait is its first attempt's. Goal: every attempt within 50 ms of its time-out.
static void BM_TolvikAttemptEnd(benchmark::State& state) {
    const auto stored = static_cast<std::int32_t>(state.range(0));
    modbus::TolvikConfig config;
    config.timeoutMs = stored;
    const std::chrono::milliseconds timeOut(config.effectiveTimeoutMs());
    enum class Wait { Silence, StalledHeader, Signals, BarePoll };
    const test_support::InterruptingSignal signal;
    // Four pauses between the five octets of the header that come.
    const bool stalls = timeOut > 4 * sim::ModbusTcpSim::kPiecePause;
    for (auto _ : state) {
        AttemptEnds ends{stored, static_cast<int>(timeOut.count())};
        ends.stalled = stalls;
        std::mutex lock;
        std::vector<std::thread> lines;
        for (Wait wait : {Wait::Silence, Wait::StalledHeader, Wait::Signals, Wait::BarePoll}) {
            if (wait == Wait::StalledHeader && !stalls) continue;
            for (int i = 0; i < kWaitStarts; ++i) {
                lines.emplace_back([&, wait, i] {
                    Gateway gateway;
                    std::unique_ptr<LoadedTolvik> tolvik;
                    if (wait != Wait::BarePoll) {
                        std::lock_guard guard(lock);  // the state is shared
                        tolvik = LoadedTolvik::Open(state, gateway.sim.Port(), true, stored);
                        if (!tolvik) return;
                    }
                    if (wait == Wait::StalledHeader)
                        gateway.sim.QueueFault(sim::ModbusTcpFault::StallInHeader);
                    else
                        gateway.device.QueueFault(sim::ModbusSimFault::silence());
                    std::this_thread::sleep_for(i * std::chrono::milliseconds(512));
                    std::thread signaller;
                    if (wait == Wait::Signals) {
                        signaller = std::thread([waiting = pthread_self()] {
                            for (int k = 0; k < 3; ++k) {
                                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                                pthread_kill(waiting, test_support::InterruptingSignal::kSignal);
                            }
                        });
                    }
                    const auto start = std::chrono::steady_clock::now();
                    bool answered = true;
                    if (tolvik) {
                        EQUIPINFO info;
                        answered = tolvik->iface->ReadInfo(kUnit, &info);
                    } else {
                        const int fd = connectTo(gateway.sim.Port());
                        pollfd p{fd, POLLIN, 0};
                        answered = fd >= 0 && poll(&p, 1, static_cast<int>(timeOut.count())) == 0;
                        if (fd >= 0) ::close(fd);
                    }
                    const double late = lateMs(std::chrono::steady_clock::now() - start, timeOut);
                    if (signaller.joinable()) signaller.join();
                    std::lock_guard guard(lock);
                    if (!answered) state.SkipWithError("the attempt after the wait failed");
                    double& worst = wait == Wait::Silence         ? ends.silentMs
                                    : wait == Wait::StalledHeader ? ends.stalledMs
                                    : wait == Wait::Signals       ? ends.signalsMs
                                                                  : ends.barePollMs;
                    // Early counts as much as late.
                    if (std::abs(late) > std::abs(worst)) worst = late;
                });
            }
        }
        for (auto& t : lines)
            t.join();
        state.counters["silent_late_ms"] = ends.silentMs;
        if (stalls) state.counters["stalled_late_ms"] = ends.stalledMs;
        state.counters["signals_late_ms"] = ends.signalsMs;
        state.counters["bare_poll_late_ms"] = ends.barePollMs;
        attemptEnds.push_back(ends);
    }
}
BENCHMARK(BM_TolvikAttemptEnd)
    ->ArgName("stored_ms")
    ->Arg(100)
    ->Arg(3000)
    ->Arg(20000)
    ->Arg(30000)
    ->Arg(INT32_MAX)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void ReportTolvikAttemptEnds() {
    if (attemptEnds.empty()) return;
    std::printf(
        "\nTolvik attempts without a reply, ms past the time-out (worst of %d starts), beside a bare "
        "poll():\n",
        kWaitStarts);
    std::printf("%11s  %9s  %8s  %8s  %8s  %9s\n", "stored ms", "waits ms", "silent", "stalled", "signals",
                "bare poll");
    double worst = 0;
    for (const AttemptEnds& e : attemptEnds) {
        char stalled[16] = "-";
        if (e.stalled) std::snprintf(stalled, sizeof stalled, "%.1f", e.stalledMs);
        std::printf("%11d  %9d  %8.1f  %8s  %8.1f  %9.1f\n", e.storedMs, e.timeOutMs, e.silentMs, stalled,
                    e.signalsMs, e.barePollMs);
        for (double late : {e.silentMs, e.stalledMs, e.signalsMs})
            worst = std::max(worst, std::abs(late));
    }
    std::printf("worst %.1f ms from the time-out (at most 50): %s\n", worst,
                worst <= 50 ? "holds" : "DOES NOT HOLD");
}

void ReportTolvikBesideBare() {
    if (tolvikRuns.empty()) return;
    std::printf(
        "\nTolvik beside bare blocking TCP, per 4 KiB write and read (64 round trips, kept connection):\n");
    PrintPairedRuns("Tolvik", "bare", tolvikRuns, 1.10, 1.10);
}
