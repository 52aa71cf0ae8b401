#include <benchmark/benchmark.h>

#include "model/Equipamento.h"

// The CRC and hex text of a large block: both run on every device write and project save.
static void BM_UpdateCrc(benchmark::State& state) {
    Equipamento e;
    e.CreateBlock(static_cast<std::uint32_t>(state.range(0)));
    e.SetCrcVar(
        std::make_unique<Var::VarUnsigned>(e.GetBlock(), 0, "CRC", "0", "", "", 2, true, 0, 65535, 0));
    for (auto _ : state)
        e.UpdateCrc();
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdateCrc)->Arg(4096)->Arg(65536);

static void BM_HexRoundTrip(benchmark::State& state) {
    ObjetoDados block(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        const QString text = block.ToHex();
        block.FromHex(text);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HexRoundTrip)->Arg(4096)->Arg(65536);

BENCHMARK_MAIN();
