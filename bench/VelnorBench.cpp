#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <random>
#include <vector>

#include "bench/BlockTransfer.h"
#include "plugins/bacnet/VelnorConfig.h"
#include "plugins/contract/PluginPackage.h"
#include "tests/sim/BacnetDeviceSim.h"

namespace {

constexpr int kBlock = 4096;
constexpr int kChunk = 128;
constexpr int kChunks = kBlock / kChunk;
constexpr std::uint32_t kInstance = 1234;
constexpr std::uint32_t kDeviceIp = 0x7F000002;  // 127.0.0.2

// The port the plug-in's socket gets on 127.0.0.1; the simulated device takes it on 127.0.0.2.
std::uint16_t freePort() {
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> ports(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<std::uint16_t>(ports(pick));
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
        ::close(fd);
        if (free) return port;
    }
    return 0;
}

// One simulated device on loopback with a 4 KiB File 0.
struct Device {
    explicit Device(std::uint16_t port) : sim(device, {kDeviceIp, port, 0x7FFFFFFF, 0}) {}

    static sim::BacnetSimIdentity identity() {
        sim::BacnetSimIdentity id;
        id.instance = kInstance;
        id.file.assign(kBlock, 0);
        return id;
    }

    sim::BacnetSimDevice device{identity()};
    sim::BacnetDeviceSim sim;
};

// An AtomicReadFile or AtomicWriteFile of one chunk, framed by hand as the plug-in frames it.
std::vector<std::uint8_t> request(std::uint8_t invokeId, bool write, int offset) {
    std::vector<std::uint8_t> f = {0x81,
                                   0x0A,
                                   0,
                                   0,
                                   0x01,
                                   0x04,
                                   0x00,
                                   0x03,
                                   invokeId,
                                   static_cast<std::uint8_t>(write ? 7 : 6),
                                   0xC4,
                                   0x02,
                                   0x80,
                                   0x00,
                                   0x00,
                                   0x0E,
                                   0x32,
                                   static_cast<std::uint8_t>(offset >> 8),
                                   static_cast<std::uint8_t>(offset)};
    if (write) {
        f.insert(f.end(), {0x65, kChunk});
        f.insert(f.end(), kChunk, 0x5A);
    } else {
        f.insert(f.end(), {0x21, kChunk});
    }
    f.push_back(0x0F);
    f[2] = static_cast<std::uint8_t>(f.size() >> 8);
    f[3] = static_cast<std::uint8_t>(f.size());
    return f;
}

}  // namespace

// A whole 4 KiB data block written and read back in 128-octet pieces through the BACnet/IP
// plug-in as the program loads it (Velnor.bpl from the build's program folder), against the
// simulated device on loopback.
static void BM_VelnorBlockWriteRead(benchmark::State& state) {
    if (!QFile::exists(QStringLiteral(RURI_PLUGIN_DIR "/Velnor.bpl")))
        return state.SkipWithError("Velnor.bpl not built");
    const std::uint16_t port = freePort();
    Device device(port);
    const PluginPackage package(QStringLiteral(RURI_PLUGIN_DIR "/Velnor.bpl"));
    const BrInterfacePtr iface = package.CreateInterface();
    VelnorConfig config;
    config.udpPort = port;
    config.SetInterfaceText(QStringLiteral("127.0.0.1"));
    const auto bytes = config.toBytes();
    InterfaceConfigs cfg{std::span<const std::uint8_t>(bytes)};
    if (!iface->SetConfigs(&cfg) || !iface->Open()) return state.SkipWithError("cannot open");

    if (!WriteReadBlockLoop(state, *iface, kInstance, kBlock, kChunk)) return;
    state.counters["exchanges"] = 2 * kChunks;
    iface->Close();
}
BENCHMARK(BM_VelnorBlockWriteRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same 64 round trips of the same sizes with the same simulated device, framed by
// hand on a plain blocking UDP socket.
static void BM_VelnorBareRoundTrips(benchmark::State& state) {
    const std::uint16_t port = freePort();
    Device device(port);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(kDeviceIp);
    std::uint8_t invokeId = 0;
    const auto roundTrip = [&](bool write, int offset) {
        const auto f = request(++invokeId, write, offset);
        if (::sendto(fd, f.data(), f.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        std::uint8_t reply[600];
        return ::poll(&p, 1, 3000) == 1 && ::recv(fd, reply, sizeof reply, 0) > 0;
    };
    for (auto _ : state) {
        for (int at = 0; at < kBlock; at += kChunk)
            if (!roundTrip(true, at)) return state.SkipWithError("round trip failed");
        for (int at = 0; at < kBlock; at += kChunk)
            if (!roundTrip(false, at)) return state.SkipWithError("round trip failed");
    }
    ::close(fd);
    state.counters["exchanges"] = 2 * kChunks;
}
BENCHMARK(BM_VelnorBareRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // The interface object lives on a GUI thread as in the program.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
