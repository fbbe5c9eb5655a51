// The longest stall of the GUI thread's event loop on the usage page of a busy
// shop: a year of hourly counters (thirteen kinds in every hour, 113,880 hour
// rows and their 4,745 day rows) in the account's database file. Two cases:
//
//   periodSwitch   the period picked anew (today, week, month, year in turn),
//                  up to the new report shown and painted: the reading on its
//                  thread, then the tiles, the chart card, the reply mix and
//                  highlights and the table, each in a turn of its own;
//   statsChange    a processed message counted and today's counters read
//                  again, up to the page's report read and shown again.
//
// "Stall" is the longest single event the GUI thread handled, as
// `StallBench::StallProbe` times it: `max_stall_ms` on the wall clock,
// `max_stall_cpu_ms` the most CPU time of the GUI thread in one event. Goal
// under 16 ms each. The wall time of the whole case is reported beside it.
// VORSK_STALL_TRACE_MS=N lists every event of N ms or more.

#include "app/model/AppModel.h"
#include "app/pages/Usage/UsagePage.h"
#include "app/ui/Appearance.h"
#include "StallProbe.h"
#include "core/foundation/AppPaths.h"
#include "core/foundation/LineAccount.h"
#include "core/settings/GlobalSettings.h"
#include "core/store/KnowledgeStore.h"
#include "core/store/SqlConnection.h"
#include "core/util/Files.h"
#include "core/util/Instant.h"
#include "core/util/Json.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <memory>


using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::UsagePage;

namespace {

const char16_t *const kinds[] = {u"received", u"replied", u"faq", u"generated", u"greeting", u"handoff", u"noAnswer",
                                 u"viaReply", u"pushAuto", u"pushManual", u"pushNotify", u"elapsedMs", u"elapsedCount"};

struct Shop
{
    QTemporaryDir home;
    LineAccount account{QStringLiteral("b3ec0001"), QStringLiteral("測試店"), 0, Instant::fromReferenceSeconds(700000000)};
    std::unique_ptr<AppModel> model;
    std::unique_ptr<UsagePage> page;

    Shop()
    {
        StallBench::prepareHome(home, account);
        fill();
        OstrelApp::AppModelOptions options;
        options.watchNetwork = false;
        model = std::make_unique<AppModel>(std::move(options));
        settle([&] { return model->credentialsApplied(); });
        if (!model->runtime(account.id) || model->currentId() != account.id)
            qFatal("the shop's account was not opened");
        page = std::make_unique<UsagePage>(*model);
        page->resize(1000, 1500);
        page->show();
        settle([&] { return quiet(); });
    }

    // A year of every hour, in one transaction, as the counters grew.
    void fill()
    {
        auto opened = KnowledgeStore::open(AppPaths::accountDirectory(account.id) + QStringLiteral("/ostrel.sqlite"));
        if (!opened)
            qFatal("cannot open the store");
        auto store = std::move(*opened);
        const auto filled = store->dbQueue().write([&](SqlConnection &db) {
            SqlStatement hour = db.prepare(QStringLiteral("INSERT INTO stat_hour(hour, kind, count) VALUES (?, ?, ?)"));
            SqlStatement day = db.prepare(QStringLiteral("INSERT INTO stat_event(day, kind, count) VALUES (?, ?, ?)"));
            const QDate today = QDate::currentDate();
            for (int d = 0; d < 365; ++d) {
                const QDate date = today.addDays(-d);
                const QString dayKey = date.toString(QStringLiteral("yyyy-MM-dd"));
                for (const char16_t *kind : kinds) {
                    qint64 sum = 0;
                    for (int h = 0; h < 24; ++h) {
                        const qint64 n = (d * 7 + h * 3) % 11 + 1;
                        sum += n;
                        hour.reset();
                        hour.bindAll(QString(dayKey + QStringLiteral(" %1").arg(h, 2, 10, QLatin1Char('0'))),
                                     QString::fromUtf16(kind), n);
                        hour.run();
                    }
                    day.reset();
                    day.bindAll(dayKey, QString::fromUtf16(kind), sum);
                    day.run();
                }
            }
        });
        if (!filled)
            qFatal("cannot fill the store");
    }

    bool quiet() const
    {
        for (const AccountRuntime *rt : model->runtimes()) {
            if (rt->readsInFlight() > 0)
                return false;
        }
        return page && !page->isReading() && !page->isBuilding() && page->report().has_value();
    }

    template<class Done>
    static void settle(Done done)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > 60000)
                qFatal("the page did not settle");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // What the last part's change still has to lay out and paint belongs
        // to this case, not to the next one.
        QElapsedTimer trailing;
        trailing.start();
        while (trailing.elapsed() < 30)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

std::unique_ptr<Shop> &shopHolder()
{
    static std::unique_ptr<Shop> instance;
    return instance;
}

Shop &shop()
{
    if (!shopHolder())
        shopHolder() = std::make_unique<Shop>();
    return *shopHolder();
}

void periodSwitch(benchmark::State &state)
{
    Shop &s = shop();
    const UsagePeriod periods[] = {UsagePeriod::Week, UsagePeriod::Month, UsagePeriod::Year, UsagePeriod::Today};
    int round = 0;
    double longest = 0;
    double longestCpu = 0;
    for (auto _ : state) {
        StallBench::probe()->resetLongest();
        QElapsedTimer wall;
        wall.start();
        s.page->setPeriod(periods[round++ % 4]);
        Shop::settle([&] { return s.quiet(); });
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        longest = std::max(longest, StallBench::probe()->longestMs());
        longestCpu = std::max(longestCpu, StallBench::probe()->longestCpuMs());
    }
    state.counters["max_stall_ms"] = longest;
    state.counters["max_stall_cpu_ms"] = longestCpu;
}
BENCHMARK(periodSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

void statsChange(benchmark::State &state)
{
    Shop &s = shop();
    s.page->setPeriod(UsagePeriod::Year);
    Shop::settle([&] { return s.quiet(); });
    AccountRuntime &rt = *s.model->runtime(s.account.id);
    double longest = 0;
    double longestCpu = 0;
    for (auto _ : state) {
        rt.store()->increment(QStringLiteral("received"), 1, QDateTime::currentDateTime());
        const int before = s.page->readings();
        StallBench::probe()->resetLongest();
        QElapsedTimer wall;
        wall.start();
        rt.reloadStats();
        Shop::settle([&] { return s.page->readings() > before && s.quiet(); });
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        longest = std::max(longest, StallBench::probe()->longestMs());
        longestCpu = std::max(longestCpu, StallBench::probe()->longestCpuMs());
    }
    state.counters["max_stall_ms"] = longest;
    state.counters["max_stall_cpu_ms"] = longestCpu;
}
BENCHMARK(statsChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    StallBench::StallProbe app(argc, argv);
    OstrelApp::Appearance::shared().installOnApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shopHolder().reset();
    return 0;
}
