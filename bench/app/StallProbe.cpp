/*
 * Measures how long the GUI thread is held by one event, and sets up a throw-away home for the
 * application under test. Events enter through notify, which times the outermost one and keeps the
 * largest wall and CPU figures until resetLongest clears them. The counters have no lock, because
 * only the GUI thread gets as far as touching them. prepareHome has to run before an application
 * model is built, since it writes the accounts and settings that model starts from.
 */
#include "StallProbe.h"

#include "core/foundation/AppPaths.h"
#include "core/settings/GlobalSettings.h"
#include "core/util/Files.h"
#include "core/util/Json.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QThread>

#include <time.h>

namespace StallBench {

namespace {

// The clock belongs to the calling thread, so two readings can be subtracted only when both were
// taken on the same thread.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

bool StallProbe::notify(QObject *receiver, QEvent *event)
{
    // The stores' and the pool's threads deliver events of their own
    // through here too: only the GUI thread's count.
    if (QThread::currentThread() != thread())
        return QApplication::notify(receiver, event);
    // A nested event is delivered untimed, because its time is already part of the outer event's.
    // The depth goes back down after each delivery; otherwise no later event would count as
    // outermost.
    if (m_depth++ > 0) {
        // Noted before delivery, so a parent stands in the list ahead of the children it paints.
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
    // The two maxima are kept apart and may come from different events: one that waited 20 ms on 1
    // ms of CPU raises only the first if another used 5 ms of CPU.
    m_longest = std::max(m_longest, took);
    m_longestCpu = std::max(m_longestCpu, cpu);
    if (m_traceNs > 0 && took >= m_traceNs) {
        // The first widgets painted (each paints its children after it)
        // and how many there were in all.
        const qsizetype listed = std::min<qsizetype>(m_paints.size(), 6);
        // With nine paints, six are listed and "and 3 more" follows.
        QString painted = m_paints.mid(0, listed).join(QStringLiteral(", "));
        if (m_paints.size() > listed)
            painted += QStringLiteral(" and %1 more").arg(m_paints.size() - listed);
        qInfo("%.2f ms (cpu %.2f ms): %s \"%s\", event type %d%s%s", double(took) / 1e6, double(cpu) / 1e6,
              receiver->metaObject()->className(), qPrintable(receiver->objectName()), int(event->type()),
              m_paints.isEmpty() ? "" : ", painted: ", qPrintable(painted));
    }
    // Cleared after every outermost event, short ones too, so that a listed event names only its
    // own paints.
    m_paints.clear();
    return handled;
}

void StallProbe::resetLongest()
{
    if (m_traceNs > 0)
        qInfo("-- a case's events from here");
    m_longest = 0;
    m_longestCpu = 0;
}

StallProbe *probe()
{
    // The cast is unchecked: it holds only in a program whose application object is a StallProbe.
    return static_cast<StallProbe *>(QCoreApplication::instance());
}

void prepareHome(const QTemporaryDir &home, const Ostrel::LineAccount &account)
{
    using namespace Ostrel;
    // The variables are set before the paths below are asked for, so that the files land in the
    // temporary home.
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
}

} // namespace StallBench
