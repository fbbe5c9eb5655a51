// Webhook intake at line rate, with the durable intake on: signed webhooks of
// 565 B, 10 KiB and 1 MiB over 16 and 64 keep-alive connections on 127.0.0.1,
// each answered 200 only once its events are committed to the account's
// journal, driven by our own epoll load generator (RateLoad). Beside it, in the
// same run and with the same load: a Node.js `http` server with the same
// promise (durable-node-peer.js: each verified body appended to a log file and
// answered after an fdatasync that covers it), a bare one that only checks the
// signature (bare-node-peer.js), both when node is installed, and the
// HMAC-SHA256 of the same bodies on one core, the floor below which no intake
// can go. Then 100,000 accepted events and the resident memory after them.
// For Vorsk, the journal's syncs of its log in the run: how many, the bodies
// answered per sync and the mean time of one. For each server, the bytes it
// gave the disk a request (`disk_KB/req`: the kernel's count of the file pages
// it dirtied, so a page written over before it reached the disk counts once);
// Vorsk's are the journal's log and checkpoints and the processor's database.
// Each of Vorsk's runs has an account of its own, idle until the run with its
// bodies' files filled ahead, and stopped and removed after it: no run has the
// processor of an earlier one working off its backlog beside it, a peer's
// run included.
//
//   taskset -c 0-3 build-rel/bench/server/IntakeRateBench [--run_seconds=3] [--journal_in_memory]
//       [--journal_only] [--blocking_intake] [--slow_sync_ms=N] [--benchmark_filter=...]
//
// --slow_sync_ms: every sync of Vorsk's journal log and of the durable peer's
// log takes that much longer (a sleep after it), as on a slow disk.
//
// Under taskset the Node peer inherits the same cores; both servers share them
// with the load generator (2 threads).

#include "core/foundation/EventLog.h"
#include "core/server/WebhookServer.h"
#include "core/store/WriteAheadLog.h"
#include "core/util/DescriptorTable.h"

#include "bench/support/ProcessStats.h"

#include "BenchServer.h"
#include "IntakeAccount.h"
#include "RateLoad.h"
#include "SignatureCosts.h"
#include "WebhookBodies.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <sched.h>

using namespace Ostrel;
using namespace BenchSupport;

namespace {

constexpr int loadThreads = 2;
const qsizetype sizes[] = {565, 10 * 1024, 1024 * 1024};
const int connectionCounts[] = {16, 64};

std::chrono::milliseconds s_runTime{3000};
quint16 s_port = 0;
quint16 s_nodePort = 0;
qint64 s_nodePid = 0;
quint16 s_durablePort = 0;
qint64 s_durablePid = 0;
// --slow_sync_ms.
int s_slowSyncMs = 0;
// The journal's syncs of its log and their time, over the whole process.
std::atomic<qint64> s_syncs{0};
std::atomic<qint64> s_syncMicros{0};

enum class Peer { BareNode, DurableNode, Vorsk };
// The account the server's intake writes to, read on the network threads.
std::atomic<IntakeAccount *> s_account{nullptr};
std::unique_ptr<IntakeAccount> s_accountOwned;
bool s_journalInMemory = false;
// Whether the current account's bodies' files were filled ahead before its run.
bool s_accountFilled = false;
// --journal_only: the intake writes to the journal itself and no processor
// works the events off (nor syncs its database before the journal's marks).
bool s_journalOnly = false;
// --blocking_intake: the intake that holds a worker thread until its commit,
// instead of the one that answers later.
bool s_blockingIntake = false;

// A new account for the next of Vorsk's runs, in place of the one before (its
// processor stopped and its files removed first): with the journal's syncs
// counted, its processor started, and its bodies' files filled ahead, as an
// account's journal does after a quiet second, so that no run (a peer's
// included) has the zeros' writes beside it.
void renewAccount()
{
    s_account.store(nullptr);
    s_accountOwned.reset();
    s_accountOwned = std::make_unique<IntakeAccount>(s_journalInMemory);
    IntakeAccount &account = *s_accountOwned;
    account.journal().setLogSync([](int fd) {
        const auto start = std::chrono::steady_clock::now();
        const int failure = WriteAheadLog::sync(fd);
        if (s_slowSyncMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(s_slowSyncMs));
        s_syncMicros.fetch_add(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
        s_syncs.fetch_add(1);
        return failure;
    });
    if (!s_journalOnly)
        account.startProcessor();
    s_accountFilled = !s_journalInMemory && account.awaitBodiesFilled(std::chrono::seconds(30));
    s_account.store(&account);
}

QString sizeName(qsizetype size)
{
    if (size >= 1024 * 1024)
        return QStringLiteral("1MiB");
    return size >= 1024 ? QStringLiteral("10KiB") : QStringLiteral("565B");
}

// The body of a run. Up to 10 KiB: one text event padded to the size. 1 MiB: the
// same event of 565 B, with the rest in a member of the body that the decoding
// skips, so the journal writes one ordinary event and the run measures the
// intake of a large body rather than the disk's speed for 1 MiB texts.
QByteArray bodyOf(qsizetype size)
{
    if (size <= 64 * 1024)
        return webhookBody(size);
    const QByteArray event = webhookBody(565);
    const QByteArray head = R"({"padding":")";
    const QByteArray tail = R"(",)";
    const QByteArray rest = event.mid(1); // after its "{"
    return head + QByteArray(size - head.size() - tail.size() - rest.size(), 'x') + tail + rest;
}

// HMAC-SHA256 through OpenSSL on one thread: the floor.
void hmacFloor(benchmark::State &state, qsizetype size)
{
    opensslHmacCost(state, bodyOf(size), benchSecret);
    state.counters["bodies/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The server's own signature check of the same bodies, on one thread.
void signatureCheck(benchmark::State &state, qsizetype size)
{
    signatureCheckCost(state, bodyOf(size), benchSecret);
    state.counters["bodies/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void intake(benchmark::State &state, Peer peer, qsizetype size, int connections)
{
    const bool node = peer != Peer::Vorsk;
    const quint16 port = peer == Peer::BareNode ? s_nodePort : peer == Peer::DurableNode ? s_durablePort : s_port;
    const QByteArray request = signedWebhookRequest("/webhook/bench001", bodyOf(size));
    for (auto _ : state) {
        const qint64 pid = peer == Peer::BareNode ? s_nodePid : peer == Peer::DurableNode ? s_durablePid : 0;
        const double cpuBefore = cpuSeconds(pid);
        const double writtenBefore = storageWrittenBytes(pid);
        const qint64 syncsBefore = s_syncs.load();
        const qint64 syncMicrosBefore = s_syncMicros.load();
        const RateResult result = driveLoad(port, request, 200, connections, loadThreads, s_runTime, 10'000'000);
        double serverCpu = cpuSeconds(pid) - cpuBefore;
        const double written = storageWrittenBytes(pid) - writtenBefore;
        if (!node)
            serverCpu -= result.clientCpuSeconds; // the load threads run in this process
        reportLoad(state, result);
        if (!node) {
            const qint64 syncs = s_syncs.load() - syncsBefore;
            state.counters["syncs"] = double(syncs);
            state.counters["bodies/sync"] = syncs > 0 ? double(result.ok) / double(syncs) : 0;
            state.counters["sync_us"] = syncs > 0 ? double(s_syncMicros.load() - syncMicrosBefore) / double(syncs) : 0;
        }
        state.counters["MiB/s"] = result.perSecond() * double(request.size()) / (1024.0 * 1024.0);
        state.counters["cpu_us/req"] = result.ok > 0 ? serverCpu * 1e6 / double(result.ok) : 0;
        state.counters["disk_KB/req"] = result.ok > 0 ? written / 1000.0 / double(result.ok) : 0;
        state.counters["load_cpu_us/req"] = result.ok > 0 ? result.clientCpuSeconds * 1e6 / double(result.ok) : 0;
        state.counters["rss_MiB"] = residentMiB(pid);
        if (!node)
            state.counters["filled_ahead"] = s_accountFilled ? 1 : 0;
    }
    if (!node)
        renewAccount();
}

void backlog(benchmark::State &state)
{
    const QByteArray request = signedWebhookRequest("/webhook/bench001", bodyOf(565));
    for (auto _ : state) {
        const RateResult result = driveLoad(s_port, request, 200, 16, loadThreads, std::chrono::minutes(5), 100000);
        reportBacklog(state, result, s_account.load()->journal());
    }
}

int cpusAllowed()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// Starts a Node peer (the script in this folder, with its arguments after the
// port and the secret) and returns its port and process, or 0 without node.
std::pair<quint16, qint64> startNode(QProcess &node, const char *script, const QStringList &more = {})
{
    QString program = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (program.isEmpty() && QFileInfo::exists(QStringLiteral("/usr/bin/node")))
        program = QStringLiteral("/usr/bin/node");
    const QString path = QStringLiteral(VORSK_BENCH_SERVER_DIR "/") + QString::fromLatin1(script);
    if (program.isEmpty() || !QFileInfo::exists(path))
        return {0, 0};
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    node.start(program, QStringList{path, QStringLiteral("0"), benchSecret} + more);
    if (!node.waitForStarted(10000))
        return {0, 0};
    while (!node.canReadLine()) {
        if (!node.waitForReadyRead(10000))
            return {0, 0};
    }
    return {quint16(node.readLine().trimmed().toUInt()), node.processId()};
}

} // namespace

int main(int argc, char **argv)
{
    // As the application starts, before any thread.
    Ostrel::DescriptorTable::reserve();
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--run_seconds=", 14) == 0)
            s_runTime = std::chrono::milliseconds(qint64(std::atof(argv[i] + 14) * 1000));
        else if (std::strcmp(argv[i], "--journal_in_memory") == 0)
            s_journalInMemory = true; // the same journal without its file, so without the wait for the disk
        else if (std::strcmp(argv[i], "--journal_only") == 0)
            s_journalOnly = true;
        else if (std::strcmp(argv[i], "--blocking_intake") == 0)
            s_blockingIntake = true;
        else if (std::strncmp(argv[i], "--slow_sync_ms=", 15) == 0)
            s_slowSyncMs = std::atoi(argv[i] + 15);
        else
            args.push_back(argv[i]);
    }
    argc = int(args.size());
    argv = args.data();

    QCoreApplication app(argc, argv);
    // The server's own log outlives the accounts it writes to.
    QTemporaryDir logDir;
    QDir().mkpath(logDir.filePath(QStringLiteral("logs")));
    EventLog serverLog(logDir.filePath(QStringLiteral("logs")));
    renewAccount();
    const bool filled = s_accountFilled;

    WebhookServer server(
        0,
        [](const std::optional<QString> &account) {
            std::optional<WebhookTarget> target = benchTarget(account);
            if (!target || !s_account.load()) // none between two runs
                return std::optional<WebhookTarget>{};
            if (s_blockingIntake) {
                target->intake = s_journalOnly ? s_account.load()->journalIntake() : s_account.load()->processorIntake();
            } else {
                // As the application's keychain cache gives it once read.
                target->cachedSecret = [] { return std::optional<std::optional<QString>>(benchSecret); };
                target->intakeThen =
                    s_journalOnly ? s_account.load()->journalIntakeThen() : s_account.load()->processorIntakeThen();
            }
            return target;
        },
        serverLog);
    if (!startServer(server))
        return 1;
    s_port = server.port();

    QProcess node;
    std::tie(s_nodePort, s_nodePid) = startNode(node, "bare-node-peer.js");
    // The durable peer's log beside the journal, on the same disk.
    QTemporaryDir durableDir;
    QProcess durable;
    std::tie(s_durablePort, s_durablePid) =
        startNode(durable, "durable-node-peer.js",
                  {durableDir.filePath(QStringLiteral("peer.log")), QString::number(s_slowSyncMs)});
    benchmark::AddCustomContext("cpus_allowed", std::to_string(cpusAllowed()));
    benchmark::AddCustomContext("journal", s_journalInMemory ? "in memory" : "file, synced by the journal");
    benchmark::AddCustomContext("intake", std::string(s_journalOnly ? "journal only, no processor" : "processor's enqueue")
                                              + (s_blockingIntake ? ", blocking" : ", answers later"));
    benchmark::AddCustomContext("node_peer", s_nodePort != 0 ? "bare-node-peer.js" : "absent");
    benchmark::AddCustomContext("durable_peer", s_durablePort != 0 ? "durable-node-peer.js" : "absent");
    benchmark::AddCustomContext("slow_sync_ms", std::to_string(s_slowSyncMs));
    benchmark::AddCustomContext("bodies_files", filled ? "filled ahead before each of vorsk's runs (filled_ahead)"
                                                       : "not filled ahead");

    for (const qsizetype size : sizes) {
        const QString floorName = QStringLiteral("HmacFloor/") + sizeName(size);
        benchmark::RegisterBenchmark(floorName.toStdString().c_str(),
                                     [=](benchmark::State &state) { hmacFloor(state, size); });
        const QString checkName = QStringLiteral("SignatureCheck/") + sizeName(size);
        benchmark::RegisterBenchmark(checkName.toStdString().c_str(),
                                     [=](benchmark::State &state) { signatureCheck(state, size); });
    }
    // Interleaved: each case runs against the bare peer, the durable peer, then Vorsk.
    for (const qsizetype size : sizes) {
        for (const int connections : connectionCounts) {
            for (const Peer peer : {Peer::BareNode, Peer::DurableNode, Peer::Vorsk}) {
                if ((peer == Peer::BareNode && s_nodePort == 0) || (peer == Peer::DurableNode && s_durablePort == 0))
                    continue;
                const QString name = QStringLiteral("Intake/%1/%2/connections:%3")
                                         .arg(peer == Peer::BareNode      ? QStringLiteral("node")
                                              : peer == Peer::DurableNode ? QStringLiteral("durable-node")
                                                                          : QStringLiteral("vorsk"))
                                         .arg(sizeName(size))
                                         .arg(connections);
                registerLoadRun(name, [=](benchmark::State &state) { intake(state, peer, size, connections); });
            }
        }
    }
    registerLoadRun(QStringLiteral("Backlog/100000events"), backlog);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (QProcess *peer : {&node, &durable}) {
        if (peer->state() != QProcess::NotRunning) {
            peer->kill();
            peer->waitForFinished(5000);
        }
    }
    server.stop();
    s_account.store(nullptr);
    s_accountOwned.reset();
    return 0;
}
