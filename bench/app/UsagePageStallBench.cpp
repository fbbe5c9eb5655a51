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
// "Stall" is the longest single event the GUI thread handled (QApplication's
// notify, timed at its outermost level; the stores' and the pool's threads
// pass through notify too and are left out): `max_stall_ms` on the wall clock,
// `max_stall_cpu_ms` the most CPU time of the GUI thread in one event, which a
// loaded machine does not inflate by waiting for a core. Goal under 16 ms
// each. The wall time of the whole case is reported beside it. With
// VORSK_STALL_TRACE_MS=N every event of N ms or more is listed, with the
// first widgets it painted and how many in all, under a line where each case's
// events begin.

#include "app/model/AppModel.h"
#include "app/pages/Usage/UsagePage.h"
#include "app/ui/Appearance.h"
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
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include <time.h>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::UsagePage;

namespace {

const char16_t *const kinds[] = {u"received", u"replied", u"faq", u"generated", u"greeting", u"handoff", u"noAnswer",
                                 u"viaReply", u"pushAuto", u"pushManual", u"pushNotify", u"elapsedMs", u"elapsedCount"};

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

class TimedApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        // The stores' and the pool's threads deliver events of their own
        // through here too: only the GUI thread's count.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (m_depth++ > 0) {
            if (m_traceNs > 0 && event->type() == QEvent::Paint) {
                const QRect r = static_cast<QPaintEvent *>(event)->rect();
                m_paints << QStringLiteral("%1 \"%2\" %3×%4")
                                .arg(QString::fromLatin1(receiver->metaObject()->className()), receiver->objectName())
                                .arg(r.width())
                                .arg(r.height());
            }
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        QElapsedTimer timer;
        timer.start();
        const qint64 cpuBefore = threadCpuNs();
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        const qint64 took = timer.nsecsElapsed();
        const qint64 cpu = threadCpuNs() - cpuBefore;
        m_longest = std::max(m_longest, took);
        m_longestCpu = std::max(m_longestCpu, cpu);
        if (m_traceNs > 0 && took >= m_traceNs) {
            // The first widgets painted (each paints its children after it)
            // and how many there were in all.
            const qsizetype listed = std::min<qsizetype>(m_paints.size(), 6);
            QString painted = m_paints.mid(0, listed).join(QStringLiteral(", "));
            if (m_paints.size() > listed)
                painted += QStringLiteral(" and %1 more").arg(m_paints.size() - listed);
            qInfo("%.2f ms (cpu %.2f ms): %s \"%s\", event type %d%s%s", double(took) / 1e6, double(cpu) / 1e6,
                  receiver->metaObject()->className(), qPrintable(receiver->objectName()), int(event->type()),
                  m_paints.isEmpty() ? "" : ", painted: ", qPrintable(painted));
        }
        m_paints.clear();
        return handled;
    }
    void resetLongest()
    {
        if (m_traceNs > 0)
            qInfo("-- a case's events from here");
        m_longest = 0;
        m_longestCpu = 0;
    }
    double longestMs() const { return double(m_longest) / 1e6; }
    double longestCpuMs() const { return double(m_longestCpu) / 1e6; }

private:
    int m_depth = 0;
    // With VORSK_STALL_TRACE_MS=N, every event of N ms or more is listed with
    // the widgets it painted.
    QStringList m_paints;
    qint64 m_longest = 0;
    qint64 m_longestCpu = 0;
    qint64 m_traceNs = qEnvironmentVariableIntValue("VORSK_STALL_TRACE_MS") * 1000000LL;
};

TimedApplication *application()
{
    return static_cast<TimedApplication *>(QCoreApplication::instance());
}

struct Shop
{
    QTemporaryDir home;
    LineAccount account{QStringLiteral("b3ec0001"), QStringLiteral("測試店"), 0, Instant::fromReferenceSeconds(700000000)};
    std::unique_ptr<AppModel> model;
    std::unique_ptr<UsagePage> page;

    Shop()
    {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
        qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
        QDir().mkpath(AppPaths::accountDirectory(account.id));
        const QJsonArray accounts{account.toJson()};
        (void)Files::writeAtomically(AppPaths::accountsFile(), QJsonDocument(accounts).toJson());
        GlobalSettings global;
        global.autoCheckUpdates = false;
        global.keepAwake = false;
        global.healthCheckIntervalSeconds = 3600;
        global.cloudflaredPath = home.path() + QStringLiteral("/no-such-cloudflared");
        global.modelServerURL = QStringLiteral("http://127.0.0.1:9/v1");
        (void)Files::writeAtomically(AppPaths::settingsFile(), Json::pretty(global.toJson()));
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
        application()->resetLongest();
        QElapsedTimer wall;
        wall.start();
        s.page->setPeriod(periods[round++ % 4]);
        Shop::settle([&] { return s.quiet(); });
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        longest = std::max(longest, application()->longestMs());
        longestCpu = std::max(longestCpu, application()->longestCpuMs());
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
        application()->resetLongest();
        QElapsedTimer wall;
        wall.start();
        rt.reloadStats();
        Shop::settle([&] { return s.page->readings() > before && s.quiet(); });
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        longest = std::max(longest, application()->longestMs());
        longestCpu = std::max(longestCpu, application()->longestCpuMs());
    }
    state.counters["max_stall_ms"] = longest;
    state.counters["max_stall_cpu_ms"] = longestCpu;
}
BENCHMARK(statsChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    OstrelApp::Appearance::shared().installOnApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shopHolder().reset();
    return 0;
}
