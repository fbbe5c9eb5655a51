// Intake with the durable journal: signed webhooks of 565 B and 10 KiB over 1
// to 64 keep-alive connections, each answered 200 only once its events are on
// disk (WAL, group commit, one sync of the log per batch), beside the same server handing
// the events over in memory (how intake worked before the journal). Then
// 100,000 accepted events into an account whose processor cannot keep up, and
// the process's resident memory after them: the backlog waits on disk.
//
//   build/bench/server/JournalIntakeBench [--benchmark_filter=...]

#include "core/server/WebhookServer.h"
#include "core/util/DescriptorTable.h"

#include "BenchServer.h"
#include "IntakeAccount.h"
#include "LoadClient.h"
#include "WebhookBodies.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>

using namespace Ostrel;
using namespace BenchSupport;

namespace {

quint16 s_port = 0;
std::atomic<bool> s_journalOn{true};
IntakeAccount *s_account = nullptr;

const qsizetype sizes[] = {565, 10 * 1024};
const int connectionCounts[] = {1, 16, 64};

void signedWebhooks(benchmark::State &state, qsizetype size, int connections, bool journal)
{
    s_journalOn = journal;
    const QByteArray request = signedWebhookRequest("/webhook/bench001", webhookBody(size));
    for (auto _ : state) {
        const LoadResult result = runLoad(s_port, request, 200, connections, std::chrono::milliseconds(2000), 200000);
        reportLoad(state, result);
    }
}

void backlog(benchmark::State &state)
{
    s_journalOn = true;
    const QByteArray request = signedWebhookRequest("/webhook/bench001", webhookBody(565));
    for (auto _ : state) {
        const LoadResult result = runLoad(s_port, request, 200, 16, std::chrono::minutes(5), 100000);
        reportBacklog(state, result, s_account->journal());
    }
}

QString sizeName(qsizetype size)
{
    return size >= 1024 ? QStringLiteral("10KiB") : QStringLiteral("565B");
}

} // namespace

int main(int argc, char **argv)
{
    // As the application starts, before any thread.
    Ostrel::DescriptorTable::reserve();
    QCoreApplication app(argc, argv);
    IntakeAccount account;
    s_account = &account;
    account.startProcessor();

    WebhookServer server(
        0,
        [](const std::optional<QString> &account) {
            std::optional<WebhookTarget> target = benchTarget(account);
            if (target && s_journalOn)
                target->intake = s_account->processorIntake();
            return target;
        },
        account.log());
    if (!startServer(server))
        return 1;
    s_port = server.port();

    for (const bool journal : {false, true}) {
        for (const qsizetype size : sizes) {
            for (const int connections : connectionCounts) {
                const QString name = QStringLiteral("Intake/%1/%2/connections:%3")
                                         .arg(journal ? QStringLiteral("journal") : QStringLiteral("memory"))
                                         .arg(sizeName(size))
                                         .arg(connections);
                registerLoadRun(name,
                                [=](benchmark::State &state) { signedWebhooks(state, size, connections, journal); });
            }
        }
    }
    registerLoadRun(QStringLiteral("Backlog/100000events"), backlog);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.stop();
    return 0;
}
