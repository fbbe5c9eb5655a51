// The permanent observers of the model: the event-log mirror, the ten-second
// job loop, sleep and wake, and the network path. They run from the model's
// creation to its end, whether or not the service runs.

#include "app/jobs/NetworkWatch.h"
#include "app/jobs/SleepWatch.h"
#include "app/model/AppModel.h"

#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>
#include <QUuid>

#include <QCoro/QCoroFuture>

namespace OstrelApp {

using namespace Ostrel;

namespace {

constexpr std::chrono::milliseconds jobPeriod{10000};
constexpr int logWindow = 500;
constexpr qint64 longSleepSeconds = 120;
const QString powerCategory = QStringLiteral("power");
const QString networkCategory = QStringLiteral("network");

// Ticks one after the other for as long as the model exists: a tick is awaited
// to its end before the next wait begins, so two ticks never overlap. The model
// sets `ended` and interrupts the wait as it goes, so the loop ends with it; the
// flag is read before anything touches the model, since the model's own
// destructor is still running when the wait ends.
QCoro::Task<> jobLoop(QPointer<AppModel> model, std::shared_ptr<JobClock> clock, std::shared_ptr<const bool> ended)
{
    for (;;) {
        co_await clock->wait(jobPeriod);
        if (*ended || !model)
            co_return;
        co_await model->runJobTick();
        if (*ended || !model)
            co_return;
    }
}

} // namespace

void AppModel::startObservers()
{
    if (m_observersStarted)
        return;
    m_observersStarted = true;

    // The context object ends the subscription with the model.
    connect(&m_log, &EventLog::entryLogged, this, [this](const LogEntry &entry) {
        m_logs.append(entry);
        if (m_logs.size() > logWindow)
            m_logs.erase(m_logs.begin(), m_logs.begin() + (m_logs.size() - logWindow));
        markChanged(Aspect::Logs);
    });

    jobLoop(this, m_jobClock, m_jobLoopEnded);

    auto sleep = std::make_unique<SleepWatch>(m_options.sleepBus.value_or(QDBusConnection::systemBus()));
    connect(sleep.get(), &SleepWatch::sleeping, this, &AppModel::systemWillSleep);
    connect(sleep.get(), &SleepWatch::woke, this, [this] { systemDidWake(); });
    m_sleepWatch = std::move(sleep);

    if (m_options.watchNetwork) {
        auto network = std::make_unique<NetworkWatch>();
        connect(network.get(), &NetworkWatch::pathChanged, this, [this](bool usable) { networkPathChanged(usable); });
        network->start();
        m_networkWatch = std::move(network);
    }
}

QCoro::Task<> AppModel::runJobTick()
{
    QPointer<AppModel> self(this);

    // The published state, in one step. The latest inbound time is read on a
    // worker: the processor's transaction may hold an account's database.
    QList<std::shared_ptr<Ostrel::KnowledgeStore>> stores;
    for (AccountRuntime *rt : std::as_const(m_runtimes)) {
        rt->reloadStats();
        rt->reloadConversations();
        stores.append(rt->store());
    }
    QFuture<std::optional<QDateTime>> reading = QtConcurrent::run([stores] {
        std::optional<QDateTime> latest;
        for (const std::shared_ptr<Ostrel::KnowledgeStore> &store : stores) {
            if (const std::optional<QDateTime> inbound = store->lastInboundAt()) {
                if (!latest || *inbound > *latest)
                    latest = inbound;
            }
        }
        return latest;
    });
    const std::optional<QDateTime> latestInbound = co_await reading;
    if (!self)
        co_return;
    refreshModelAvailability();
    applyPowerState();
    assign(m_lastInboundAt, latestInbound, Aspect::Inbound);

    // The jobs, each to its end before the next.
    pruneAccountsIfDue();
    co_await checkModelAlert();
    if (!self)
        co_return;
    co_await runDigestIfDue();
    if (!self)
        co_return;
    co_await refreshQuotasIfDue(false);
    if (!self)
        co_return;
    co_await runRemindersIfDue();
    if (!self)
        co_return;
    co_await runBroadcastsIfDue();
    if (!self)
        co_return;
    co_await checkForUpdatesIfDue();
    if (!self)
        co_return;

    for (AccountRuntime *rt : std::as_const(m_runtimes)) {
        if (const MessageProcessor *processor = rt->processor())
            rt->setQueueDepth(processor->queueDepth());
    }
    if (const std::shared_ptr<HealthChecker> health = m_health)
        assign(m_lastHealth, health->lastResult(), Aspect::Health);
}

void AppModel::systemWillSleep()
{
    m_sleptAt = m_jobClock->now();
    m_log.warning(powerCategory, QStringLiteral("系統進入睡眠，期間不會回覆 LINE 訊息"));
}

QCoro::Task<> AppModel::systemDidWake()
{
    QPointer<AppModel> self(this);
    // The wait of the job loop that spans the sleep is over now.
    QMetaObject::invokeMethod(m_jobClock.get(), &JobClock::interrupt, Qt::QueuedConnection);

    const QDateTime now = m_jobClock->now();
    const qint64 slept = m_sleptAt ? std::max<qint64>(0, m_sleptAt->secsTo(now)) : 0;
    m_sleptAt.reset();
    const QString minutes = QString::number(slept / 60);
    m_log.info(powerCategory, QStringLiteral("系統喚醒（睡了 ") + minutes + QStringLiteral(" 分鐘），立即健康檢查"));

    if (const std::shared_ptr<HealthChecker> health = m_health) {
        const QString trigger = QStringLiteral("喚醒");
        co_await health->checkNow(trigger);
        if (!self)
            co_return;
        assign(m_lastHealth, health->lastResult(), Aspect::Health);
    }

    if (!m_isServiceRunning || slept <= longSleepSeconds || m_keepAwakeActive)
        co_return;
    const QString title = QStringLiteral("電腦剛才睡眠了 ") + minutes + QStringLiteral(" 分鐘");
    notify(title, QStringLiteral("這段期間 LINE 訊息沒有自動回覆。要避免再發生，請在選單列或「系統」頁打開「保持喚醒」。"));
    const QString kind = QStringLiteral("slept");
    const QString body = QStringLiteral("這段期間 LINE 訊息沒有自動回覆。怎麼做：打開Vorsk，在選單列或「系統」頁把「保持喚醒」打開；"
                                        "若是筆電，請接電源並保持螢幕打開。");
    co_await sendAlert(kind, title, body, AlertSwitch::TunnelDown, nullptr, false);
}

QCoro::Task<> AppModel::networkPathChanged(bool usable)
{
    if (usable == m_lastPathSatisfied)
        co_return;
    m_lastPathSatisfied = usable;
    if (!usable) {
        m_log.info(networkCategory, QStringLiteral("網路中斷"));
        co_return;
    }
    m_log.info(networkCategory, QStringLiteral("網路恢復，立即健康檢查"));
    QPointer<AppModel> self(this);
    if (const std::shared_ptr<HealthChecker> health = m_health) {
        const QString trigger = QStringLiteral("網路變動");
        co_await health->checkNow(trigger);
        if (!self)
            co_return;
        assign(m_lastHealth, health->lastResult(), Aspect::Health);
    }
}

} // namespace OstrelApp
