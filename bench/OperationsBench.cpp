/*
 * Line builds the simulated bus and, in rede, one equipment per unit; each benchmark makes its own
 * Line, stops if it did not open, then in every iteration reads all twenty units and writes them
 * back. BM_EngineReadWrite20 passes its operation lists to OperacoesThread, and
 * BM_DirectReadWrite20 calls transfer for each equipment.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/operations/OperacoesThread.h"
#include "app/operations/TJanelaOperacoes.h"
#include "app/tree/Rede.h"
#include "bench/SarpenLine.h"
#include "model/Equipamento.h"

// Reading and then writing (with the reset) 20 controllers of 4 KiB through the operations engine
// and the Sarpen plug-in, against the simulated line at 115200 bit/s, beside the same plug-in calls
// made directly in a loop. What the engine adds is the difference.
namespace {

constexpr int kBaud = 115200;
constexpr std::uint32_t kBlock = 4096;
constexpr int kEquipment = 20;
// The same kId is passed to SarpenLine and set as each simulated unit's equipId.
constexpr std::uint32_t kId = 7;

// Twenty controllers of kBlock octets on the line, each an equipment of the network.
class Line : public bench_support::SarpenLine {
public:
    Line()
        : SarpenLine(kBaud, 1000, kId, kBlock, [](sim::ModbusSimDevice& device) {
              for (int a = 1; a <= kEquipment; ++a) {
                  sim::ModbusSimUnit unit;
                  unit.equipId = kId;
                  unit.dataVersion = 1;
                  unit.location = "Sala";
                  // Each unit's block is filled with its own address, so unit 3 holds 4096 octets
                  // of 3 and the units' data can be told apart.
                  unit.block.assign(kBlock, static_cast<std::uint8_t>(a));
                  device.AddUnit(static_cast<std::uint8_t>(a), unit);
              }
          }) {
        for (int a = 1; a <= kEquipment; ++a) {
            auto e = std::make_unique<Equipamento>(QStringLiteral("m.eqp"));
            // Addresses 1 to 20 match the addresses given to AddUnit, so each equipment reaches
            // its own simulated unit.
            e->SetAddress(a);
            rede.equips->Add(std::move(e));
        }
    }
};

// A new dialog and thread are made for each call, and the call returns only after WaitFor, so a
// timed iteration covers two whole engine runs.
void runEngine(Line& line, Operacoes ops) {
    TJanelaOperacoes dialog(nullptr, line.rede.equips.get());
    OperacoesThread thread(false, &line.rede, line.rede.equips.get(), &ops, &dialog);
    thread.WaitFor();
}

// Reads the info first and returns false at the first call that fails. If MaxBlockSize gave 128,
// the loop would move 32 chunks, at offsets 0, 128 and so on up to 3968. A write updates the CRC
// first and ends with a reset. A read copies the buffer into the equipment and then reads the info
// again.
bool transfer(BrInterface& iface, Equipamento& e, bool write) {
    EQUIPINFO info;
    if (!iface.ReadInfo(e.GetAddress(), &info)) return false;
    const int blk = iface.MaxBlockSize();
    std::vector<std::uint8_t> buffer(kBlock);
    if (write) e.UpdateCrc();
    for (std::uint32_t at = 0; at < kBlock; at += static_cast<std::uint32_t>(blk)) {
        if (write) {
            const auto chunk = e.GetDataChunk(at, static_cast<std::uint32_t>(blk));
            if (!iface.WriteBlock(e.GetAddress(), static_cast<int>(at), chunk.get(), blk)) return false;
        } else if (!iface.ReadBlock(e.GetAddress(), static_cast<int>(at), blk, buffer.data() + at)) {
            return false;
        }
    }
    if (write) return iface.Reset(e.GetAddress());
    e.CopyDataFromBuffer(buffer);
    return iface.ReadInfo(e.GetAddress(), &info);
}

}  // namespace

static void BM_EngineReadWrite20(benchmark::State& state) {
    Line line;
    if (!line.opened) return state.SkipWithError("cannot open the pty");
    for (auto _ : state) {
        runEngine(line, {Operacao::ReadData});
        runEngine(line, {Operacao::WriteData, Operacao::ResetDevice});
    }
}
BENCHMARK(BM_EngineReadWrite20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BM_DirectReadWrite20(benchmark::State& state) {
    Line line;
    if (!line.opened) return state.SkipWithError("cannot open the pty");
    for (auto _ : state) {
        // All twenty reads run before any write, the same order as the engine's read run followed
        // by its write run.
        for (bool write : {false, true})
            for (std::uint32_t i = 0; i < line.rede.equips->Count(); ++i)
                if (!transfer(*line.rede.iface, *line.rede.equips->Get(i), write))
                    return state.SkipWithError("transfer failed");
    }
}
BENCHMARK(BM_DirectReadWrite20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
