// A whole search of a Modbus RTU line at 115200 bit/s with three controllers present, through the
// search dialog and the loaded Sarpen plug-in: from the start of the search to its end report,
// the identification of the three running beside it. The floor is what the line itself costs:
// for each of the 253 addresses one attempt (the pause, the request on the line and the whole
// reply window), except that the three that answer cost their reply and the silence ending it
// instead of the window.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/search/TJanelaBuscaEquips.h"
#include "bench/SarpenLine.h"
#include "platform/HandOver.h"
#include "plugins/modbus/RtuTransport.h"

namespace {

constexpr int kBaud = 115200;
constexpr int kTimeoutMs = 100;  // the shortest the settings take
constexpr int kAddresses = 253;
constexpr std::uint32_t kId = 7;
const int kPresent[] = {17, 90, 201};

double lineMs(std::size_t octets) {
    return octets * 10.0 * 1000.0 / kBaud;
}

// The three controllers on the line; the sizes of their replies are noted for the floor.
class Line : public bench_support::SarpenLine {
public:
    Line()
        : SarpenLine(kBaud, kTimeoutMs, kId, 64, [](sim::ModbusSimDevice& device) {
              for (const int a : kPresent) {
                  sim::ModbusSimUnit unit;
                  unit.equipId = kId;
                  unit.dataVersion = 1;
                  unit.model = "Controlador";
                  unit.location = "Sala";
                  unit.block.assign(64, 0);
                  device.AddUnit(static_cast<std::uint8_t>(a), unit);
              }
          }) {
        sim->SetTrace([this](char direction, std::span<const std::uint8_t> frame) {
            if (direction != '>' || frame.empty()) return;
            std::lock_guard lock(mutex_);
            replyOctets_[frame[0]] = frame.size();
        });
    }

    ~Line() { sim->SetTrace({}); }  // the trace uses members that go before the line does

    // What the line costs the search, from the transport's own timings.
    double floorMs() {
        using modbus::RtuTransport;
        const double pause = static_cast<double>(RtuTransport::kPause.count());
        const std::size_t request = 2 + 2;  // unit, function, CRC
        const double window = kTimeoutMs + static_cast<double>(RtuTransport::kReplyAllowance.count());
        double total = kAddresses * (pause + lineMs(request) + window);
        std::lock_guard lock(mutex_);
        for (const int a : kPresent) {
            total -= window;
            total += lineMs(replyOctets_[static_cast<std::uint8_t>(a)]) +
                     static_cast<double>(RtuTransport::kFrameGap.count());
        }
        return total;
    }

private:
    std::mutex mutex_;
    std::map<std::uint8_t, std::size_t> replyOctets_;
};

}  // namespace

static void BM_RtuSearch253(benchmark::State& state) {
    Line line;
    if (!line.opened) return state.SkipWithError("cannot open the pty");
    for (auto _ : state) {
        TJanelaBuscaEquips dialog(nullptr, &line.rede);
        dialog.setUpdatesEnabled(false);
        const auto start = std::chrono::steady_clock::now();
        dialog.show();  // starts the search
        platform::waitServing([&] { return !dialog.Searching(); });
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (dialog.RowCount() != 3) return state.SkipWithError("the three controllers were not all found");
    }
    state.counters["floor_ms"] = line.floorMs();
}
BENCHMARK(BM_RtuSearch253)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
