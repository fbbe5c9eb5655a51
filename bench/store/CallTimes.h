#pragma once

// Per-call times of a benchmark loop, reported as the 50th, 95th and 99th
// percentiles (microseconds) beside Google Benchmark's mean: a lookup that runs
// once per customer message is judged by its slow calls, not its average.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace OstrelBench {

class CallTimes
{
public:
    using Clock = std::chrono::steady_clock;

    // Times one call of the loop body.
    template<class Call>
    void time(Call &&call)
    {
        const Clock::time_point start = Clock::now();
        call();
        m_micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }

    // p50_us, p95_us and p99_us (nearest rank) as the benchmark's counters.
    void report(benchmark::State &state)
    {
        if (m_micros.empty())
            return;
        std::sort(m_micros.begin(), m_micros.end());
        const auto rank = [&](double share) {
            const auto index = std::size_t(std::ceil(share * double(m_micros.size()))) - 1;
            return m_micros.at(std::min(index, m_micros.size() - 1));
        };
        state.counters["p50_us"] = rank(0.50);
        state.counters["p95_us"] = rank(0.95);
        state.counters["p99_us"] = rank(0.99);
        state.counters["calls"] = double(m_micros.size());
    }

private:
    std::vector<double> m_micros;
};

} // namespace OstrelBench
