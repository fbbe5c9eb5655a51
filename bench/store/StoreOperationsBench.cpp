// Speed of the store's per-customer and broadcast operations at a large shop's
// sizes: customerSummaries over 10,000 customers with 100 broadcasts of 10,000
// recipients each, planning, marking and counting 100,000 recipients, and a year
// of hourly counters in a usage report. Real database files in a throw-away folder.

#include "bench/store/CallTimes.h"
#include "core/store/KnowledgeStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Ostrel;
using OstrelBench::CallTimes;

namespace {

// The first call creates the folder, and the QTemporaryDir removes it with its contents at exit.
// The static stores further down finish their own construction after this folder exists, so C++
// destroys them first and the databases are closed before their files go.
QString benchFolder()
{
    static QTemporaryDir folder;
    return folder.path();
}

// The name alone picks the file, so opening the same name twice reaches the same database with the
// rows left in it. Benchmarks that must not share rows therefore need different names. A failed
// open ends the whole process, since no figure could be measured.
std::shared_ptr<KnowledgeStore> openStore(const QString &name)
{
    auto opened = KnowledgeStore::open(QDir(benchFolder()).filePath(name + QStringLiteral(".sqlite")));
    if (!opened)
        qFatal("cannot open the benchmark database: %s", qPrintable(opened.error().message));
    return std::move(opened).value();
}

// Pads the number in hexadecimal to 32 digits after the U: 255 becomes U, thirty zeros and ff. The
// fixed width keeps the ids unique and makes their text order the same as their numeric order.
QString userId(int i)
{
    return QStringLiteral("U%1").arg(i, 32, 16, QLatin1Char('0'));
}

QStringList userIds(int count)
{
    QStringList ids;
    ids.reserve(count);
    for (int i = 0; i < count; ++i)
        ids.append(userId(i));
    return ids;
}

// 10,000 customers with profiles, some notes and bookings, and 100 broadcasts
// that each reached all of them.
std::shared_ptr<KnowledgeStore> crowdedStore()
{
    // Filling runs once per process, however often Google Benchmark calls the function that asks
    // for this store. Later calls only copy the pointer.
    static std::shared_ptr<KnowledgeStore> store = [] {
        auto made = openStore(QStringLiteral("crowded"));
        const QStringList customers = userIds(10000);
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-200);
        // The customer rows go in as plain SQL inside one write call rather than through the
        // store's own methods. The customer loop thus makes one trip through the queue instead of
        // one for each row.
        const auto filled = made->dbQueue().write([&](SqlConnection &db) {
            for (int i = 0; i < customers.size(); ++i) {
                // Customers appear one minute apart, so number 9,999 is first seen just under
                // seven days after the start. Adding 30 days for the last activity still ends
                // about 163 days ago, which keeps every customer date in the past.
                const QDateTime seen = start.addSecs(qint64(i) * 60);
                db.prepare(QStringLiteral("INSERT INTO customer_state(userId, firstSeenAt, lastActiveAt) VALUES (?, ?, ?)"))
                    .bindAll(customers.at(i), seen, seen.addDays(30))
                    .run();
                db.prepare(QStringLiteral("INSERT INTO user_profile(userId, displayName, updatedAt) VALUES (?, ?, ?)"))
                    .bindAll(customers.at(i), QStringLiteral("顧客 %1").arg(i), seen)
                    .run();
                // Every tenth customer gets a booking, 1,000 in all. Multiples of 20 are confirmed
                // and the others pending, so 0 is confirmed, 10 pending, 20 confirmed, which gives
                // 500 of each.
                if (i % 10 == 0) {
                    db.prepare(QStringLiteral("INSERT INTO booking(userId, date, time, people, status, createdAt) "
                                              "VALUES (?, '2024-06-01', '18:00', 2, ?, ?)"))
                        .bindAll(customers.at(i), i % 20 == 0 ? QStringLiteral("confirmed") : QStringLiteral("pending"),
                                 seen)
                        .run();
                }
            }
        });
        if (!filled)
            qFatal("cannot fill the customers");
        // Steps of seven tag 1,429 customers, and because seven is odd the two tags alternate: 0
        // gets 常客, 7 gets VIP, 14 gets 常客 again.
        for (int i = 0; i < customers.size(); i += 7)
            made->setTag(i % 2 ? QStringLiteral("VIP") : QStringLiteral("常客"), {customers.at(i)}, true);
        // Plans before it marks, because marking works on the recipients a plan has put there. The
        // hundred rounds leave a million recipient entries, with send times one day apart from 200
        // to 101 days ago.
        for (int b = 0; b < 100; ++b) {
            const QString id = QStringLiteral("b%1").arg(b);
            if (!made->planRecipients(id, customers, {}))
                qFatal("cannot plan a broadcast");
            (void)made->markRecipients(id, customers, BroadcastRecipient::Status::Sent, QString(), start.addDays(b));
        }
        return made;
    }();
    return store;
}

void customerSummaries(benchmark::State &state)
{
    // Fetched ahead of the loop, so the long fill on first use is not counted in any round.
    auto store = crowdedStore();
    CallTimes times;
    for (auto _ : state) {
        times.time([&] {
            auto summaries = store->customerSummaries();
            // Keeps the compiler from dropping a result that nothing else reads.
            benchmark::DoNotOptimize(summaries);
        });
    }
    times.report(state);
}
BENCHMARK(customerSummaries)->Unit(benchmark::kMillisecond);

// Built on first use and shared by reference, so the benchmarks do not format 100,000 strings
// again for each run.
const QStringList &hundredThousand()
{
    static const QStringList ids = userIds(100000);
    return ids;
}

// A new plan of 100,000 recipients, re-planned each round over the same rows.
void planRecipients(benchmark::State &state)
{
    // The file outlives this function, so when Google Benchmark runs it again even the first round
    // meets the rows of the earlier run.
    auto store = openStore(QStringLiteral("plan"));
    const QStringList &ids = hundredThousand();
    const QStringList send = ids.mid(0, 90000);
    const QStringList hold = ids.mid(90000);
    CallTimes times;
    for (auto _ : state) {
        times.time([&] {
            if (!store->planRecipients(QStringLiteral("big"), send, hold))
                state.SkipWithError("plan failed");
        });
    }
    times.report(state);
}
BENCHMARK(planRecipients)->Unit(benchmark::kMillisecond);

// The first plan of a broadcast: 100,000 new rows each round, each round for
// another broadcast beside the ones planned before. Google Benchmark runs this
// function several times over the same file, so the rounds are counted across
// those runs: a broadcast planned in an earlier run would be a re-plan.
void planNewRecipients(benchmark::State &state)
{
    auto store = openStore(QStringLiteral("plan-new"));
    const QStringList &ids = hundredThousand();
    const QStringList send = ids.mid(0, 90000);
    const QStringList hold = ids.mid(90000);
    CallTimes times;
    static int round = 0;
    for (auto _ : state) {
        // Named outside the timed closure, so formatting the id is not part of the call time. Each
        // round leaves another 100,000 recipients in the file for the next one to work beside.
        const QString broadcastId = QStringLiteral("new-%1").arg(round++);
        times.time([&] {
            if (!store->planRecipients(broadcastId, send, hold))
                state.SkipWithError("plan failed");
        });
    }
    times.report(state);
}
BENCHMARK(planNewRecipients)->Unit(benchmark::kMillisecond);

// Marking batches of 500 (LINE's multicast size) among 100,000 rows.
void markRecipients(benchmark::State &state)
{
    auto store = openStore(QStringLiteral("mark"));
    const QStringList &ids = hundredThousand();
    if (!store->planRecipients(QStringLiteral("big"), ids, {}))
        qFatal("cannot plan");
    // Walks the list in 200 batches and then wraps: 99,500 plus 500 modulo 100,000 is 0. From then
    // on the rounds mark rows that are already marked as sent. The list length must stay a
    // multiple of 500 for the batches to remain full.
    qsizetype offset = 0;
    for (auto _ : state) {
        // Slicing the batch, setting its key and marking it all fall inside the measured round, so
        // the figure is for the pair of store calls and not for marking alone.
        const QStringList batch = ids.mid(offset, 500);
        (void)store->setBatchKey(QStringLiteral("big"), batch, QStringLiteral("key"));
        (void)store->markRecipients(QStringLiteral("big"), batch, BroadcastRecipient::Status::Sent, QString(),
                              QDateTime::currentDateTimeUtc());
        offset = (offset + 500) % ids.size();
    }
}
BENCHMARK(markRecipients)->Unit(benchmark::kMillisecond);

void recipientCounts(benchmark::State &state)
{
    auto store = openStore(QStringLiteral("count"));
    const QStringList &ids = hundredThousand();
    // On a fresh file this gives the count a mix to work through: 30,000 sent, 50,000 planned but
    // not yet marked, and 20,000 held back.
    if (!store->planRecipients(QStringLiteral("big"), ids.mid(0, 80000), ids.mid(80000)))
        qFatal("cannot plan");
    (void)store->markRecipients(QStringLiteral("big"), ids.mid(0, 30000), BroadcastRecipient::Status::Sent, QString(),
                          QDateTime::currentDateTimeUtc());
    for (auto _ : state) {
        auto counts = store->recipientCounts(QStringLiteral("big"));
        benchmark::DoNotOptimize(counts);
    }
}
BENCHMARK(recipientCounts)->Unit(benchmark::kMillisecond);

// Two years of hourly counters of the usual kinds.
std::shared_ptr<KnowledgeStore> countedStore()
{
    static std::shared_ptr<KnowledgeStore> store = [] {
        auto made = openStore(QStringLiteral("usage"));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QStringList kinds = {QStringLiteral("received"), QStringLiteral("replied"), QStringLiteral("faq"),
                                   QStringLiteral("generated"), QStringLiteral("viaReply"),
                                   QStringLiteral("elapsedMs"), QStringLiteral("elapsedCount")};
        const auto filled = made->dbQueue().write([&](SqlConnection &db) {
            // Goes back hour by hour from now through 732 days, which is 17,568 hours. With seven
            // kinds that makes 122,976 upserts into each of the two tables.
            for (int h = 0; h < 2 * 366 * 24; ++h) {
                const QDateTime at = now.addSecs(-qint64(h) * 3600);
                for (const QString &kind : kinds) {
                    db.prepare(QStringLiteral("INSERT INTO stat_hour(hour, kind, count) VALUES (?, ?, ?) "
                                              "ON CONFLICT(hour, kind) DO UPDATE SET count = count + excluded.count"))
                        .bindAll(KnowledgeStore::hourKey(at), kind, qint64(h % 7 + 1))
                        .run();
                    // Many hours share one day key, so here the conflict branch does the summing.
                    // The counts cycle from 1 to 7; hours 0 to 23, if they fell on one day, would
                    // add up to 3 × 28 + 1 + 2 + 3 = 90 for each kind.
                    db.prepare(QStringLiteral("INSERT INTO stat_event(day, kind, count) VALUES (?, ?, ?) "
                                              "ON CONFLICT(day, kind) DO UPDATE SET count = count + excluded.count"))
                        .bindAll(KnowledgeStore::dayKey(at), kind, qint64(h % 7 + 1))
                        .run();
                }
            }
        });
        if (!filled)
            qFatal("cannot fill the counters");
        return made;
    }();
    return store;
}

void usageReport(benchmark::State &state)
{
    auto store = countedStore();
    // The benchmark argument is the period cast to int at registration, and is cast back here.
    // Each registered period is reported as a separate benchmark over the same filled store.
    const UsagePeriod period = UsagePeriod(state.range(0));
    for (auto _ : state) {
        auto report = store->usageReport(period, QDateTime::currentDateTimeUtc());
        if (!report)
            qFatal("cannot read the counters");
        benchmark::DoNotOptimize(report);
    }
}
BENCHMARK(usageReport)
    ->Arg(int(UsagePeriod::Today))
    ->Arg(int(UsagePeriod::Month))
    ->Arg(int(UsagePeriod::Year))
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Keep the event log of the migrations out of the user's own folders.
    QTemporaryDir home;
    // Both variables are set before the application object exists and before any store is opened,
    // since the benchmarks open their databases only once they run. Setting them later could let a
    // path be worked out from the user's real home.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    QCoreApplication app(argc, argv);
    // Takes the flags it knows out of argv, so whatever is left counts as unrecognized and ends
    // the program with 1 before any database is filled.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
