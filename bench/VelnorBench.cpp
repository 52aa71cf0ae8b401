// A 4 KiB data block written and read back in 128-octet pieces through the BACnet/IP plug-in as
// the program loads it (Velnor.bpl from the build's program folder), beside its floor: the same
// 64 round trips of the same sizes framed by hand on a plain blocking UDP socket. Both talk to one
// simulated device that runs in a process of its own, so that the process CPU measured here is
// the client's alone, while another process started here keeps all cores but one busy (the one
// left is what the client, its listener thread and the device share, as on a working PC).
//
// Five runs (repetitions); each times pairs of transfers, the plug-in's and the floor's taken in
// turn, and gives per transfer the wall time and the process CPU of both and their ratios. The
// last lines give every run and the verdict on the medians of the five: the time ratio at most
// 1.2 and the CPU ratio (the plug-in's CPU per transfer beside the bare client's) at most 1.3.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/bench --target bench_velnor
//   build/bench/bench/bench_velnor                # --load=0 runs without the load process
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BlockTransfer.h"
#include "bench/PairedRuns.h"
#include "plugins/bacnet/VelnorConfig.h"
#include "plugins/contract/PluginPackage.h"
#include "tests/sim/BacnetDeviceSim.h"

namespace {

constexpr int kBlock = 4096;
constexpr int kChunk = 128;
constexpr std::uint32_t kInstance = 1234;
constexpr std::uint32_t kDeviceIp = 0x7F000002;  // 127.0.0.2
constexpr int kRuns = 5;
constexpr int kPairsPerRun = 60;

// The port the plug-in's socket gets on 127.0.0.1; the simulated device takes it on 127.0.0.2.
std::uint16_t port = 0;

std::uint16_t freePort() {
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> ports(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto candidate = static_cast<std::uint16_t>(ports(pick));
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(candidate);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
        ::close(fd);
        if (free) return candidate;
    }
    return 0;
}

// Children are started before this process has any thread, and die with it.
pid_t startChild(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    body();
    _exit(0);
}

// The simulated device with a 4 KiB File 0, until the parent closes the pipe.
pid_t startDevice() {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = startChild([&] {
        ::close(ready[0]);
        sim::BacnetSimIdentity id;
        id.instance = kInstance;
        id.file.assign(kBlock, 0);
        sim::BacnetSimDevice device(id);
        sim::BacnetDeviceSim node(device, {kDeviceIp, port, 0x7FFFFFFF, 0});
        const char up = 1;
        (void)!::write(ready[1], &up, 1);
        for (;;)
            pause();  // ended by the parent's SIGKILL or its death
    });
    ::close(ready[1]);
    char up = 0;
    const bool started = ::read(ready[0], &up, 1) == 1;
    ::close(ready[0]);
    return started ? pid : -1;
}

// The threads of the load: every core but one, none on a single core.
unsigned loadThreads() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return cores - 1;
}

// One process whose threads spin on all cores but one.
pid_t startLoad() {
    if (loadThreads() == 0) return -1;
    return startChild([] {
        std::vector<std::thread> spinners;
        for (unsigned i = 0; i < loadThreads(); ++i) {
            spinners.emplace_back([] {
                volatile std::uint64_t n = 0;
                for (;;)
                    n = n + 1;
            });
        }
        for (auto& t : spinners)
            t.join();
    });
}

// An AtomicReadFile or AtomicWriteFile of one chunk, framed by hand as the plug-in frames it.
std::vector<std::uint8_t> request(std::uint8_t invokeId, bool write, int offset) {
    const std::uint8_t head[] = {0x81,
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
                                 static_cast<std::uint8_t>(offset),
                                 static_cast<std::uint8_t>(write ? 0x65 : 0x21),
                                 kChunk};
    // The header, the chunk's octets when writing, and the closing tag.
    const std::size_t size = sizeof head + (write ? kChunk : 0) + 1;
    std::vector<std::uint8_t> f(size, 0x5A);
    std::copy(std::begin(head), std::end(head), f.begin());
    f[2] = static_cast<std::uint8_t>(size >> 8);
    f[3] = static_cast<std::uint8_t>(size);
    f[size - 1] = 0x0F;
    return f;
}

// The floor: a blocking UDP socket that sends a request and waits for its reply.
class BareClient {
public:
    BareClient() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        to_.sin_family = AF_INET;
        to_.sin_port = htons(port);
        to_.sin_addr.s_addr = htonl(kDeviceIp);
    }
    ~BareClient() { ::close(fd_); }

    bool Transfer() {
        for (const bool write : {true, false})
            for (int at = 0; at < kBlock; at += kChunk)
                if (!roundTrip(write, at)) return false;
        return true;
    }

private:
    bool roundTrip(bool write, int offset) {
        const auto f = request(++invokeId_, write, offset);
        if (::sendto(fd_, f.data(), f.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) < 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        std::uint8_t reply[600];
        return ::poll(&p, 1, 3000) == 1 && ::recv(fd_, reply, sizeof reply, 0) > 0;
    }

    int fd_;
    sockaddr_in to_{};
    std::uint8_t invokeId_ = 0;
};

std::vector<PairedRun> runs;

}  // namespace

static void BM_VelnorBesideBareUdp(benchmark::State& state) {
    if (!QFile::exists(QStringLiteral(RURI_PLUGIN_DIR "/Velnor.bpl")))
        return state.SkipWithError("Velnor.bpl not built");
    const PluginPackage package(QStringLiteral(RURI_PLUGIN_DIR "/Velnor.bpl"));
    const BrInterfacePtr iface = package.CreateInterface();
    VelnorConfig config;
    config.udpPort = port;
    config.SetInterfaceText(QStringLiteral("127.0.0.1"));
    const auto bytes = config.toBytes();
    InterfaceConfigs cfg{std::span<const std::uint8_t>(bytes)};
    if (!iface->SetConfigs(&cfg) || !iface->Open()) return state.SkipWithError("cannot open");
    BareClient bare;
    std::vector<std::uint8_t> data = PatternBlock(kBlock);
    const auto figure = [&] { return WriteReadBlock(*iface, static_cast<int>(kInstance), data, kChunk); };
    const auto floor = [&] { return bare.Transfer(); };

    // Not timed: the device bound, every path warm.
    if (!figure() || !floor()) return state.SkipWithError("transfer failed");

    PairedRun run;
    for (auto _ : state)
        if (!TimePairs(state, kPairsPerRun, processCpuMs, figure, floor, run)) return;
    runs.push_back(run);
    iface->Close();
}
BENCHMARK(BM_VelnorBesideBareUdp)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kRuns);

int main(int argc, char** argv) {
    bool load = true;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--load=0") == 0) {
            load = false;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());

    port = freePort();
    const pid_t device = startDevice();
    if (port == 0 || device < 0) {
        std::fprintf(stderr, "cannot start the simulated device\n");
        return 1;
    }
    const pid_t loader = load ? startLoad() : -1;

    int status = 0;
    {
        // The interface object lives on a GUI thread as in the program.
        QCoreApplication app(count, args.data());
        benchmark::Initialize(&count, args.data());
        if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
            status = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
    }
    for (const pid_t child : {loader, device}) {
        if (child <= 0) continue;
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    if (status != 0 || runs.empty()) return status;

    if (load) {
        std::printf(
            "\nwith %u of %u cores loaded by another process, per 4 KiB write and read (64 round trips):\n",
            loadThreads(), std::max(1u, std::thread::hardware_concurrency()));
    } else {
        std::printf("\nwithout load, per 4 KiB write and read (64 round trips):\n");
    }
    PrintPairedRuns("Velnor", "bare", runs, 1.2, 1.3);
    return 0;
}
