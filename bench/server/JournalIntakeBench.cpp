// Intake with the durable journal: signed webhooks of 565 B and 10 KiB over 1
// to 64 keep-alive connections, each answered 200 only once its events are on
// disk (WAL, synchronous=FULL, group commit), beside the same server handing
// the events over in memory (how intake worked before the journal). Then
// 100,000 accepted events into an account whose processor cannot keep up, and
// the process's resident memory after them: the backlog waits on disk.
//
//   build/bench/server/JournalIntakeBench [--benchmark_filter=...]

#include "core/foundation/EventLog.h"
#include "core/processor/MessageProcessor.h"
#include "core/processor/WebhookJournal.h"
#include "core/server/WebhookServer.h"
#include "core/settings/GlobalSettingsStore.h"
#include "core/settings/SettingsStore.h"
#include "core/store/KnowledgeStore.h"

#include "LoadClient.h"
#include "WebhookBodies.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>

using namespace Ostrel;
using namespace BenchSupport;

namespace {

quint16 s_port = 0;
std::atomic<bool> s_journalOn{true};
std::shared_ptr<WebhookJournal> s_journal;
MessageProcessor *s_processor = nullptr;
std::atomic<qint64> s_serial{0};

const qsizetype sizes[] = {565, 10 * 1024};
const int connectionCounts[] = {1, 16, 64};

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Every request's event gets an identifier of its own, as LINE's do.
LineWebhookBody fresh(const LineWebhookBody &body)
{
    LineWebhookBody copy = body;
    for (LineEvent &event : copy.events)
        event.webhookEventId = QStringLiteral("bench-%1").arg(s_serial.fetch_add(1));
    return copy;
}

void signedWebhooks(benchmark::State &state, qsizetype size, int connections, bool journal)
{
    s_journalOn = journal;
    const QByteArray request = signedWebhookRequest("/webhook/bench001", webhookBody(size));
    for (auto _ : state) {
        const LoadResult result = runLoad(s_port, request, 200, connections, std::chrono::milliseconds(2000), 200000);
        state.SetIterationTime(result.seconds);
        state.counters["req/s"] = result.perSecond();
        state.counters["p50_us"] = result.percentile(50);
        state.counters["p99_us"] = result.percentile(99);
        state.counters["failed"] = double(result.failed);
    }
}

void backlog(benchmark::State &state)
{
    s_journalOn = true;
    const QByteArray request = signedWebhookRequest("/webhook/bench001", webhookBody(565));
    for (auto _ : state) {
        const LoadResult result = runLoad(s_port, request, 200, 16, std::chrono::minutes(5), 100000);
        state.SetIterationTime(result.seconds);
        state.counters["accepted"] = double(result.ok);
        state.counters["req/s"] = result.perSecond();
        state.counters["waiting"] = double(s_journal->waiting());
        state.counters["rss_MiB"] = double(residentKiB()) / 1024.0;
    }
}

QString sizeName(qsizetype size)
{
    return size >= 1024 ? QStringLiteral("10KiB") : QStringLiteral("565B");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("logs")));
    EventLog log(dir.filePath(QStringLiteral("logs")));

    // One account whose processor has no LINE client: it stores and counts
    // every event and sends nothing, far slower than the intake.
    auto settings = std::make_shared<SettingsStore>(dir.filePath(QStringLiteral("settings.json")));
    GlobalSettingsStore global(dir.filePath(QStringLiteral("global.json")));
    auto store = KnowledgeStore::open(dir.filePath(QStringLiteral("ostrel.sqlite"))).value();
    s_journal = WebhookJournal::open(dir.filePath(QStringLiteral("intake.sqlite"))).value();
    QThread worker;
    worker.start();
    MessageProcessor::Dependencies deps;
    deps.settings = settings;
    deps.global = &global;
    deps.store = store;
    deps.log = &log;
    deps.journal = s_journal;
    s_processor = new MessageProcessor(deps);
    s_processor->moveToThread(&worker);
    s_processor->start();

    WebhookServer server(
        0,
        [](const std::optional<QString> &account) -> std::optional<WebhookTarget> {
            if (account != QStringLiteral("bench001"))
                return std::nullopt;
            WebhookTarget target{fixedSecret(benchSecret), [](LineWebhookBody) -> QCoro::Task<void> { co_return; }, {}};
            if (s_journalOn)
                target.intake = [](const LineWebhookBody &body) { return s_processor->enqueue(fresh(body)); };
            return target;
        },
        log);

    bool started = false;
    QEventLoop loop;
    auto starting = [&]() -> QCoro::Task<void> {
        auto start = server.start();
        const auto result = co_await start;
        started = result.hasValue();
        loop.quit();
    };
    auto task = starting();
    if (!started) {
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!started) {
        std::fputs("server did not start\n", stderr);
        return 1;
    }
    s_port = server.port();

    for (const bool journal : {false, true}) {
        for (const qsizetype size : sizes) {
            for (const int connections : connectionCounts) {
                const QString name = QStringLiteral("Intake/%1/%2/connections:%3")
                                         .arg(journal ? QStringLiteral("journal") : QStringLiteral("memory"))
                                         .arg(sizeName(size))
                                         .arg(connections);
                benchmark::RegisterBenchmark(name.toStdString().c_str(), [=](benchmark::State &state) {
                    signedWebhooks(state, size, connections, journal);
                })->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::RegisterBenchmark("Backlog/100000events", backlog)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.stop();
    s_processor->stop();
    QMetaObject::invokeMethod(s_processor, [] { delete s_processor; }, Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();
    return 0;
}
