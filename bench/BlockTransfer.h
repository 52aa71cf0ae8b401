#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "plugins/contract/BrInterface.h"

// Writes data to the device at offset 0 and reads it back through an interface object, in pieces
// of `chunk` octets as the operations engine moves them. False when a piece fails.
inline bool WriteReadBlock(BrInterface& iface, int address, std::vector<std::uint8_t>& data, int chunk) {
    const int block = static_cast<int>(data.size());
    for (int at = 0; at < block; at += chunk)
        if (!iface.WriteBlock(address, at, data.data() + at, chunk)) return false;
    for (int at = 0; at < block; at += chunk)
        if (!iface.ReadBlock(address, at, chunk, data.data() + at)) return false;
    return true;
}

// A block's worth of octets that differ from their neighbours.
inline std::vector<std::uint8_t> PatternBlock(int block) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(block));
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return data;
}

// One iteration writes a whole block to the device and reads it back through an interface
// object, in pieces of `chunk` octets as the operations engine moves them; counts the octets
// moved per second. False (and the benchmark skipped with the reason) when a piece fails.
inline bool WriteReadBlockLoop(benchmark::State& state, BrInterface& iface, int address, int block,
                               int chunk) {
    std::vector<std::uint8_t> data = PatternBlock(block);
    for (auto _ : state) {
        if (!WriteReadBlock(iface, address, data, chunk)) {
            state.SkipWithError("transfer failed");
            return false;
        }
    }
    state.counters["bytes"] = benchmark::Counter(2.0 * block * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
    return true;
}
