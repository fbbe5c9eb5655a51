// Throughput and latency of the webhook server on 127.0.0.1: signed webhooks of
// 200 B, 10 KiB and 1 MiB over 1 to 64 keep-alive connections, answered 200 OK,
// beside the cost of the signature check alone on the same bodies (the floor
// below which the server cannot go). Every run is bounded in requests and time.
//
//   build/bench/server/WebhookServerBench [--benchmark_filter=...]

#include "core/foundation/EventLog.h"
#include "core/server/WebhookServer.h"
#include "core/util/DescriptorTable.h"

#include "BenchServer.h"
#include "LoadClient.h"
#include "SignatureCosts.h"
#include "WebhookBodies.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Ostrel;
using namespace BenchSupport;

namespace {

quint16 s_port = 0;

const qsizetype sizes[] = {200, 10 * 1024, 1024 * 1024};
const int connectionCounts[] = {1, 4, 16, 64};

void verifySignature(benchmark::State &state, qsizetype size)
{
    signatureCheckCost(state, webhookBody(size), benchSecret);
}

// The same HMAC-SHA256 through OpenSSL, for comparison with the check above.
void opensslHmac(benchmark::State &state, qsizetype size)
{
    opensslHmacCost(state, webhookBody(size), benchSecret);
}

void signedWebhooks(benchmark::State &state, qsizetype size, int connections)
{
    const QByteArray request = signedWebhookRequest("/webhook/bench001", webhookBody(size));
    const qint64 maxRequests = size >= 1024 * 1024 ? 3000 : 200000;
    for (auto _ : state) {
        const LoadResult result = runLoad(s_port, request, 200, connections, std::chrono::milliseconds(1500), maxRequests);
        reportLoad(state, result);
        state.SetBytesProcessed(result.ok * request.size());
    }
}

QString sizeName(qsizetype size)
{
    return size >= 1024 * 1024 ? QStringLiteral("1MiB") : size >= 1024 ? QStringLiteral("10KiB") : QStringLiteral("200B");
}

} // namespace

int main(int argc, char **argv)
{
    // As the application starts, before any thread.
    Ostrel::DescriptorTable::reserve();
    QCoreApplication app(argc, argv);
    QTemporaryDir logs;
    EventLog log(logs.path());
    WebhookServer server(0, benchTarget, log);

    if (!startServer(server))
        return 1;
    s_port = server.port();

    for (const qsizetype size : sizes) {
        benchmark::RegisterBenchmark(QString(QStringLiteral("SignatureCheck/") + sizeName(size)).toStdString().c_str(),
                                     [size](benchmark::State &state) { verifySignature(state, size); });
        benchmark::RegisterBenchmark(QString(QStringLiteral("OpenSslHmac/") + sizeName(size)).toStdString().c_str(),
                                     [size](benchmark::State &state) { opensslHmac(state, size); });
    }
    for (const qsizetype size : sizes) {
        for (const int connections : connectionCounts) {
            const QString name = QStringLiteral("SignedWebhook/%1/connections:%2").arg(sizeName(size)).arg(connections);
            registerLoadRun(name,
                            [size, connections](benchmark::State &state) { signedWebhooks(state, size, connections); });
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.stop();
    return 0;
}
