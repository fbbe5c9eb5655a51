// A bounded flood against the webhook server on 127.0.0.1: steady valid traffic
// first alone, then mixed with bad signatures, unknown accounts, oversize
// bodies, garbage and slow-header connections. Prints the valid requests'
// latency in both phases, what the attackers got back, the server process's
// memory and file descriptors, and how many warning lines reached its log.
//
// The server runs in a child process, so that its memory and descriptors are
// measured apart from the load generator's. Every loop ends by count and time.
//
//   build/bench/server/WebhookFloodBench

#include "core/foundation/EventLog.h"
#include "core/server/WebhookServer.h"
#include "core/util/DescriptorTable.h"

#include "LoadClient.h"
#include "WebhookBodies.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace Ostrel;
using namespace BenchSupport;
using Clock = std::chrono::steady_clock;

namespace {

// Both phases use the same number of valid connections, so a difference between their latency rows
// comes from the added traffic and not from a changed valid load.
constexpr auto baselineTime = std::chrono::milliseconds(2000);
constexpr auto floodTime = std::chrono::milliseconds(5000);
constexpr int validConnections = 4;
constexpr int slowConnections = 100;

// The child: serves until the stop pipe closes, then flushes its log.
int serve(int portOut, int stopIn, const QString &logDir)
{
    // As the application starts, before any thread.
    Ostrel::DescriptorTable::reserve();
    // QCoreApplication keeps a reference to argc and uses argv throughout its life, so these
    // locals are declared before it and outlive it.
    int argc = 1;
    char name[] = "webhook-flood-server";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    EventLog log(logDir);
    WebhookServer server(
        0,
        [](const std::optional<QString> &account) -> std::optional<WebhookTarget> {
            // An empty optional also compares unequal to the string, so a request without an
            // account is turned away like one with a wrong name.
            if (account != QStringLiteral("bench001"))
                return std::nullopt;
            // The handler finishes at once, so the figures show the cost of intake and not of work
            // done on the events.
            return WebhookTarget{fixedSecret(benchSecret), [](LineWebhookBody) -> QCoro::Task<void> { co_return; }, {}};
        },
        log);
    auto starting = [&]() -> QCoro::Task<void> {
        auto start = server.start();
        const auto result = co_await start;
        // Port 0 stands for a failed start. The parent is blocked reading this pipe, so it has to
        // be told of failure as well as success.
        const quint16 port = result.hasValue() ? server.port() : 0;
        if (::write(portOut, &port, sizeof port) != sizeof port || port == 0)
            app.exit(1);
    };
    auto task = starting();
    // Nothing is ever written to this pipe. When the last write end closes, the end of file makes
    // it readable, which ends the loop; this also happens if the parent dies.
    QSocketNotifier stop(stopIn, QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, [&] { app.quit(); });
    const int rc = app.exec();
    server.stop();
    // The parent counts warning lines once this process has ended, so what is still buffered must
    // reach the files here.
    log.flush();
    return rc;
}

struct ProcessSample
{
    qint64 rssKiB = 0;
    int fds = 0;
};

// Reads the figures from /proc, from outside the server process. A process that is already gone
// leaves both at 0.
ProcessSample sample(pid_t pid)
{
    ProcessSample s;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                s.rssKiB = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    s.fds = int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
    return s;
}

// Answers to one kind of attack, shared by all threads sending it. The lock keeps sent equal to
// the sum of the counts; sent may be read without it only after those threads are joined.
struct Tally
{
    std::mutex lock;
    std::map<int, qint64> statuses; // 0: no answer (closed, reset or refused)
    qint64 sent = 0;
    void add(std::optional<int> status)
    {
        std::lock_guard guard(lock);
        ++sent;
        ++statuses[status.value_or(0)];
    }
    QString text()
    {
        std::lock_guard guard(lock);
        QString out = QStringLiteral("%1 sent").arg(sent);
        // The map is ordered by status, so key 0 comes first, as in "12 sent, no answer: 2, 401:
        // 10".
        for (const auto &[status, count] : statuses)
            out += QStringLiteral(", %1: %2").arg(status == 0 ? QStringLiteral("no answer") : QString::number(status)).arg(count);
        return out;
    }
};

// Repeats one request until the deadline or the count, reconnecting as needed.
void attack(quint16 port, const QByteArray &request, Clock::time_point deadline, qint64 maxCount, Tally &tally)
{
    LoopbackClient client;
    // The deadline is checked only between exchanges, so a thread can overrun it by the length of
    // one exchange.
    for (qint64 i = 0; i < maxCount && Clock::now() < deadline; ++i)
        tally.add(exchange(client, port, request));
}

// Prints one row under the header that main writes, with matching column widths. The last latency
// serves as the maximum, which needs the list in ascending order; an empty list prints 0.
void printLoad(const char *phase, const LoadResult &r)
{
    std::printf("%-9s %9lld %9.0f %9.0f %9.0f %9.0f %7lld\n", phase, qint64(r.ok), r.perSecond(), r.percentile(50),
                r.percentile(99), r.latenciesUs.isEmpty() ? 0.0 : r.latenciesUs.last(), qint64(r.failed));
}

} // namespace

int main()
{
    QTemporaryDir logs;
    int portPipe[2], stopPipe[2];
    if (::pipe(portPipe) != 0 || ::pipe(stopPipe) != 0)
        return 1;
    // The fork comes before any thread or Qt application exists, as a child inherits only the
    // calling thread. The child leaves through _exit, so it never runs the destructor of logs,
    // which would delete the directory the parent still reads.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(portPipe[0]);
        ::close(stopPipe[1]);
        ::_exit(serve(portPipe[1], stopPipe[0], logs.path()));
    }
    ::close(portPipe[1]);
    ::close(stopPipe[0]);
    quint16 port = 0;
    // With the parent's own write end closed, a child that dies before reporting gives end of file
    // here instead of blocking forever.
    if (::read(portPipe[0], &port, sizeof port) != sizeof port || port == 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }

    const QByteArray valid = signedWebhookRequest("/webhook/bench001", webhookBody(10 * 1024));
    const ProcessSample before = sample(child);

    std::printf("Webhook server flood on 127.0.0.1:%u (valid traffic: %d keep-alive connections, 10 KiB signed bodies)\n\n",
                unsigned(port), validConnections);
    std::printf("%-9s %9s %9s %9s %9s %9s %7s\n", "phase", "valid", "req/s", "p50 us", "p99 us", "max us", "failed");
    printLoad("baseline", runLoad(port, valid, 200, validConnections, baselineTime, 100000));

    // Taken after the baseline has finished, so all attackers share one end time and none overlaps
    // the quiet phase.
    const auto deadline = Clock::now() + floodTime;
    Tally badSignature, unknownAccount, oversize, garbage;
    ProcessSample peak; // written by the sampler thread only, read after it is joined
    std::vector<std::thread> attackers;
    const QByteArray forged = signedWebhookRequest("/webhook/bench001", webhookBody(10 * 1024), QStringLiteral("wrong-secret"));
    const QByteArray unknown = signedWebhookRequest("/webhook/zzzz9999", webhookBody(200));
    // The header announces 2 MiB but only 64 KiB follow, so the body never becomes complete.
    const QByteArray tooLarge = "POST /webhook/bench001 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2097152\r\n\r\n"
        + QByteArray(64 * 1024, 'x');
    const QByteArray junk = "\x16\x03\x01\x02\x00 not http at all\r\n\r\n";
    for (int i = 0; i < 4; ++i)
        attackers.emplace_back([&] { attack(port, forged, deadline, 1000000, badSignature); });
    attackers.emplace_back([&] { attack(port, unknown, deadline, 1000000, unknownAccount); });
    for (int i = 0; i < 2; ++i)
        attackers.emplace_back([&] { attack(port, tooLarge, deadline, 1000000, oversize); });
    attackers.emplace_back([&] { attack(port, junk, deadline, 1000000, garbage); });
    // Slow-header connections: one byte of a head every 200 ms, never finished.
    attackers.emplace_back([&] {
        std::vector<LoopbackClient> slow(slowConnections);
        for (auto &c : slow)
            c.connect(port);
        const QByteArray head = "POST /webhook/bench001 HTTP/1.1\r\nX-Slow: ";
        // At one byte per 200 ms, 5 s allow about 25 of the 41 bytes, so each connection is still
        // inside its request line at the deadline.
        for (qsizetype i = 0; Clock::now() < deadline && i < 1000; ++i) {
            for (auto &c : slow)
                c.send(head.mid(i % head.size(), 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    attackers.emplace_back([&] {
        while (Clock::now() < deadline) {
            const ProcessSample now = sample(child);
            // Each maximum is kept separately, so the two peaks may come from different moments. A
            // spike shorter than the 50 ms pause can be missed.
            peak.rssKiB = qMax(peak.rssKiB, now.rssKiB);
            peak.fds = qMax(peak.fds, now.fds);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const LoadResult flood = runLoad(port, valid, 200, validConnections, floodTime, 1000000);
    // The attackers hold references to locals of main, and peak and the tallies are complete only
    // after this.
    for (auto &t : attackers)
        t.join();
    printLoad("flood", flood);

    // Gives the server half a second to let go of the flood's connections. The sample must precede
    // closing the stop pipe, while the process still exists.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const ProcessSample after = sample(child);
    std::printf("\nattack traffic during the flood (%lld ms)\n", qint64(floodTime.count()));
    std::printf("  bad signature     %s\n", qPrintable(badSignature.text()));
    std::printf("  unknown account   %s\n", qPrintable(unknownAccount.text()));
    std::printf("  oversize body     %s\n", qPrintable(oversize.text()));
    std::printf("  garbage           %s\n", qPrintable(garbage.text()));
    std::printf("  slow headers      %d connections, one byte every 200 ms\n", slowConnections);
    std::printf("\nserver process     %10s %10s %10s\n", "before", "peak", "after");
    std::printf("  RSS (MiB)        %10.1f %10.1f %10.1f\n", before.rssKiB / 1024.0, peak.rssKiB / 1024.0,
                after.rssKiB / 1024.0);
    std::printf("  open fds         %10d %10d %10d\n", before.fds, peak.fds, after.fds);

    ::close(stopPipe[1]); // the server stops and flushes its log
    int status = 0;
    ::waitpid(child, &status, 0);
    qint64 warnings = 0, summaries = 0;
    for (const QString &file : QDir(logs.path()).entryList({QStringLiteral("*.log")})) {
        QFile f(logs.filePath(file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.contains("[WARNING] [webhook]")) {
                // Summary lines are counted here too, so summaries is a part of warnings and not
                // an addition to it.
                ++warnings;
                if (line.contains("未逐筆記錄"))
                    ++summaries;
            }
        }
    }
    // Oversize and garbage requests are left out, so the warning count is set against forged and
    // unknown-account requests only.
    const qint64 refused = badSignature.sent + unknownAccount.sent;
    std::printf("\nwebhook warning lines in the server log: %lld (of them %lld summaries) for %lld refused requests\n",
                warnings, summaries, refused);
    // The result reflects whether the child exited by itself or was killed by a signal, not the
    // latencies measured.
    return WIFEXITED(status) ? 0 : 1;
}
