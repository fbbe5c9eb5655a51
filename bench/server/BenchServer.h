#pragma once

// What the webhook server benchmarks share: their one account, the start of
// the server before any case runs, and the runs of load against it.

#include "core/server/WebhookServer.h"

#include "WebhookBodies.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <utility>

namespace BenchSupport {

// The target of the benchmarks' one account, "bench001", signed with
// benchSecret, whose events are dropped once decoded; nothing for any other
// account. Callers that take events over durably set its intake.
inline std::optional<Ostrel::WebhookTarget> benchTarget(const std::optional<QString> &account)
{
    if (account != QStringLiteral("bench001"))
        return std::nullopt;
    return Ostrel::WebhookTarget{Ostrel::fixedSecret(benchSecret),
                                 [](Ostrel::LineWebhookBody) -> QCoro::Task<void> { co_return; }, {}};
}

// Waits up to 10 s for the server to listen; says on stderr why it did not.
inline bool startServer(Ostrel::WebhookServer &server)
{
    bool started = false;
    bool answered = false;
    QEventLoop loop;
    auto starting = [&]() -> QCoro::Task<void> {
        auto start = server.start();
        const auto result = co_await start;
        answered = true;
        started = result.hasValue();
        if (!started)
            std::fprintf(stderr, "server did not start: %s\n", qPrintable(result.error().message));
        loop.quit();
    };
    auto task = starting();
    if (!answered) {
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!answered)
        std::fputs("server did not start within 10 s\n", stderr);
    return started;
}

// One run of load, timed by the load itself and reported in milliseconds.
template<class Run>
void registerLoadRun(const QString &name, Run &&run)
{
    benchmark::RegisterBenchmark(name.toStdString().c_str(), std::forward<Run>(run))
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// The figures of a run of load (a LoadResult or a RateResult): its time,
// requests answered per second, the latency's 50th, 95th and 99th percentiles
// (microseconds) and the requests that failed.
template<class Result>
void reportLoad(benchmark::State &state, const Result &result)
{
    state.SetIterationTime(result.seconds);
    state.counters["req/s"] = result.perSecond();
    state.counters["p50_us"] = result.percentile(50);
    state.counters["p95_us"] = result.percentile(95);
    state.counters["p99_us"] = result.percentile(99);
    state.counters["failed"] = double(result.failed);
}

} // namespace BenchSupport
