#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

// A figure and its floor timed in pairs within one run, each first in every other pair, so that
// neither gains from the order or from what the machine does meanwhile; per transfer, the wall
// time and the CPU of both.
struct PairedRun {
    double figureMs = 0, floorMs = 0, figureCpuMs = 0, floorCpuMs = 0;
    double ratio() const { return figureMs / floorMs; }
    double cpuRatio() const { return figureCpuMs / floorCpuMs; }
};

inline double msOf(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}
// The CPU of the whole process: the client's, when what it talks to runs in another process.
inline double processCpuMs() {
    return msOf(CLOCK_PROCESS_CPUTIME_ID);
}
// The CPU of the calling thread: the client's, when it does all of an exchange on that thread.
inline double threadCpuMs() {
    return msOf(CLOCK_THREAD_CPUTIME_ID);
}

// Times `pairs` pairs of figure() and floor(), each returning whether its transfer worked, into
// one run (per transfer). False, with the benchmark skipped, when a transfer fails.
template <class Figure, class Floor>
bool TimePairs(benchmark::State& state, int pairs, double (*cpuMs)(), Figure&& figure, Floor&& floor,
               PairedRun& run) {
    for (int pair = 0; pair < pairs; ++pair) {
        for (const bool figureTurn : {pair % 2 == 0, pair % 2 != 0}) {
            const auto wall = std::chrono::steady_clock::now();
            const double cpu = cpuMs();
            if (!(figureTurn ? figure() : floor())) {
                state.SkipWithError("transfer failed");
                return false;
            }
            const double wallMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
            (figureTurn ? run.figureMs : run.floorMs) += wallMs;
            (figureTurn ? run.figureCpuMs : run.floorCpuMs) += cpuMs() - cpu;
        }
    }
    for (double* f : {&run.figureMs, &run.floorMs, &run.figureCpuMs, &run.floorCpuMs})
        *f /= pairs;
    state.SetIterationTime(run.figureMs / 1e3);
    state.counters["figure_ms"] = run.figureMs;
    state.counters["floor_ms"] = run.floorMs;
    state.counters["ratio"] = run.ratio();
    state.counters["figure_cpu_ms"] = run.figureCpuMs;
    state.counters["floor_cpu_ms"] = run.floorCpuMs;
    state.counters["cpu_ratio"] = run.cpuRatio();
    return true;
}

inline double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Every run, then the verdict on the medians of the runs: the wall ratio at most wallGoal and the
// CPU ratio at most cpuGoal.
inline void PrintPairedRuns(const std::string& figure, const std::string& floor,
                            const std::vector<PairedRun>& runs, double wallGoal, double cpuGoal) {
    if (runs.empty()) return;
    std::printf("run  %9s ms  %9s ms  ratio  %9s CPU ms  %9s CPU ms  CPU ratio\n", figure.c_str(),
                floor.c_str(), figure.c_str(), floor.c_str());
    std::vector<double> ratios, cpuRatios;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const PairedRun& r = runs[i];
        std::printf("%3zu  %12.3f  %12.3f  %5.2f  %16.3f  %16.3f  %9.2f\n", i + 1, r.figureMs, r.floorMs,
                    r.ratio(), r.figureCpuMs, r.floorCpuMs, r.cpuRatio());
        ratios.push_back(r.ratio());
        cpuRatios.push_back(r.cpuRatio());
    }
    const double ratio = medianOf(ratios);
    const double cpu = medianOf(cpuRatios);
    const bool holds = ratio <= wallGoal && cpu <= cpuGoal;
    std::printf("median ratio %.2f (at most %.2f), median CPU ratio %.2f (at most %.2f): %s\n", ratio,
                wallGoal, cpu, cpuGoal, holds ? "holds" : "DOES NOT HOLD");
}
