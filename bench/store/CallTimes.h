#pragma once

// Per-call times of a benchmark loop, reported as the 50th, 95th and 99th
// percentiles (microseconds) beside Google Benchmark's mean: a lookup that runs
// once per customer message is judged by its slow calls, not its average.
//
// Each call is timed twice: on the wall clock (p50_us, p95_us, p99_us), and on
// the calling thread's CPU clock (cpu_p50_us, ...), which leaves out the time
// the thread waited for a core. On a machine shared with other work the wall
// figures carry that waiting; the CPU figures are the cost of the call itself.
//
// The first call of a lookup fills its caches (the in-memory full-text copy,
// the stored questions' features); warmUp runs it once before the loop and
// reports its wall time as first_us.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace OstrelBench {

class CallTimes
{
public:
    using Clock = std::chrono::steady_clock;

    template<class Call>
    void warmUp(Call &&call)
    {
        const Clock::time_point start = Clock::now();
        call();
        m_first = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }

    // Times one call of the loop body.
    template<class Call>
    void time(Call &&call)
    {
        const double cpuStart = threadCpuMicros();
        const Clock::time_point start = Clock::now();
        call();
        m_wall.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        m_cpu.push_back(threadCpuMicros() - cpuStart);
    }

    void report(benchmark::State &state)
    {
        if (m_first >= 0)
            state.counters["first_us"] = m_first;
        percentiles(state, m_wall, "");
        percentiles(state, m_cpu, "cpu_");
        state.counters["calls"] = double(m_wall.size());
    }

private:
    static double threadCpuMicros()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
    }

    // Nearest rank.
    static void percentiles(benchmark::State &state, std::vector<double> values, const std::string &prefix)
    {
        if (values.empty())
            return;
        std::sort(values.begin(), values.end());
        const auto rank = [&](double share) {
            const auto index = std::size_t(std::ceil(share * double(values.size()))) - 1;
            return values.at(std::min(index, values.size() - 1));
        };
        state.counters[prefix + "p50_us"] = rank(0.50);
        state.counters[prefix + "p95_us"] = rank(0.95);
        state.counters[prefix + "p99_us"] = rank(0.99);
    }

    double m_first = -1;
    std::vector<double> m_wall;
    std::vector<double> m_cpu;
};

} // namespace OstrelBench
