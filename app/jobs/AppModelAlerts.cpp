// Owner alerts pushed to the shop owners' own LINE accounts, the model
// availability alert and the hourly quota check.

#include "app/model/AppModel.h"
#include "app/ui/DateTimeFormat.h"

#include <QLocale>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const QString alertCategory = QStringLiteral("alert");
// The interval itself is not yet due: a check 3600 s after the last is skipped, one at 3601 s
// runs.
constexpr qint64 quotaCheckIntervalSeconds = 3600;

} // namespace

// Reads the switch of one alert kind; the account's overall `enabled` is tested separately by the
// callers.
bool AppModel::alertSwitchOn(const AlertSettings &alerts, AlertSwitch setting)
{
    switch (setting) {
    case AlertSwitch::TunnelDown:
        return alerts.tunnelDown;
    case AlertSwitch::ModelUnavailable:
        return alerts.modelUnavailable;
    case AlertSwitch::WebhookFailed:
        return alerts.webhookFailed;
    case AlertSwitch::Quota:
        return alerts.quota;
    }
    return false;
}

QString AppModel::stampedText(const QString &title, const QString &body) const
{
    return QStringLiteral("【") + title + QStringLiteral("】\n") + body + u'\n'
           + DateTimeFormat::dateTime(QDateTime::currentDateTime());
}

// Sends one alert to the owners of each account that wants it, or of `only` when given. Cooldown
// times are kept by `kind`, not by account, so an alert about one account needs that account's id
// in its kind.
QCoro::Task<> AppModel::sendAlert(QString kind, QString title, QString body, AlertSwitch setting, AccountRuntime *only,
                                  bool bypassCooldown)
{
    // While the service is stopped, only kinds that begin with "quota" go out; renaming those
    // kinds would silence them here.
    if (!m_isServiceRunning && !kind.startsWith(u"quota"))
        co_return;
    QPointer<AppModel> self(this);

    // Guarded pointers, because an account can be deleted while an earlier one's push is awaited.
    QList<QPointer<AccountRuntime>> targets;
    std::optional<int> cooldownMinutes;
    const QList<AccountRuntime *> candidates = only ? QList<AccountRuntime *>{only} : m_runtimes;
    for (AccountRuntime *rt : candidates) {
        const AlertSettings &alerts = rt->settings().alerts;
        if (!rt->hasCredentials() || !alerts.enabled || !alertSwitchOn(alerts, setting))
            continue;
        targets.append(rt);
        // The shortest cooldown among the targets counts for them all: 30 and 10 minutes give 10.
        cooldownMinutes = std::min(cooldownMinutes.value_or(alerts.cooldownMinutes), alerts.cooldownMinutes);
    }
    if (targets.isEmpty())
        co_return;

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // With a cooldown of 10 minutes, a repeat after 599 s is dropped and one after 600 s goes out.
    // A bypassing alert skips this test but still records its time below.
    if (!bypassCooldown) {
        const auto last = m_lastAlertAt.constFind(kind);
        if (last != m_lastAlertAt.constEnd() && last->secsTo(now) < qint64(*cooldownMinutes) * 60)
            co_return;
    }
    // Before any push: failed pushes start the cooldown too.
    m_lastAlertAt.insert(kind, now);

    const QString text = stampedText(title, body);
    int pushed = 0;
    for (const QPointer<AccountRuntime> &rt : targets) {
        if (!rt)
            continue;
        const QString failureLabel = QStringLiteral("通知推播失敗：");
        pushed += co_await pushToOwners(rt.data(), text, failureLabel);
        if (!self)
            co_return;
    }
    // Nothing is logged here when no push succeeded; pushToOwners has already logged each failure.
    if (pushed > 0)
        m_log.info(alertCategory, QStringLiteral("已推播異常通知「%1」給 %2 位").arg(title).arg(pushed));
}

// Pushes the text to the account's owners one after another and returns how many pushes succeeded.
// A failed push is logged and the next owner is still tried.
QCoro::Task<int> AppModel::pushToOwners(AccountRuntime *runtime, QString text, QString failureLabel)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(runtime);
    if (!rt)
        co_return 0;
    // Kept by the loop, so a push in flight outlives a deleted account.
    const std::shared_ptr<LineClient> line = rt->line();
    // Copied now, so that a failure can still be logged by name if the account is deleted during
    // the push.
    const QString name = rt->account().name;
    int pushed = 0;
    for (const QString &owner : rt->settings().notifyUserIdList()) {
        // Named arguments: g++ 12 mishandles braced temporaries inside co_await.
        const QStringList texts{text};
        const QList<QuickReply> noButtons;
        const auto sent = co_await line->push(owner, texts, noButtons, QUuid::createUuid());
        if (!self)
            co_return pushed;
        if (sent) {
            ++pushed;
            // The push counts in the result even if the account has gone meanwhile; only its own
            // statistics are then skipped.
            if (rt) {
                // Counted on the account's writer, off the GUI thread.
                QFuture<void> counting = QtConcurrent::run(
                    &writer(rt->accountId()), [store = rt->store(), at = QDateTime::currentDateTime()] {
                        store->increment(QStringLiteral("pushNotify"), 1, at);
                    });
                co_await counting;
                if (gone(self))
                    co_return pushed;
            }
        } else {
            m_log.warning(alertCategory, u'[' + name + QStringLiteral("] ") + failureLabel + sent.error().errorDescription());
        }
        if (!rt)
            break;
    }
    co_return pushed;
}

// Alerts on changes, not on states: unavailable, unavailable, available gives one alert and one
// recovery notice. A first check that finds the model available sends nothing.
QCoro::Task<> AppModel::checkModelAlert()
{
    const ModelAvailability availability = m_modelAvailability;
    if (!availability.isAvailable()) {
        if (m_modelWasUnavailable)
            co_return;
        // Set before the await, so a check that runs during the push does not send the alert
        // again.
        m_modelWasUnavailable = true;
        const QString kind = QStringLiteral("model");
        const QString title = QStringLiteral("AI 模型暫時不可用，顧客只會收到固定訊息");
        const QString body = QStringLiteral("怎麼做：確認本機的模型伺服器已啟動，並到Vorsk「系統」頁檢查模型伺服器的位址；"
                                            "若伺服器正在載入模型，等它跑完就會自動恢復。（狀態：")
                             + availability.reason() + QStringLiteral("）");
        // Subject to the cooldown: if the model fails again soon after recovering, this alert may
        // be dropped, yet the flag stays set and the recovery is still announced.
        co_await sendAlert(kind, title, body, AlertSwitch::ModelUnavailable, nullptr, false);
        co_return;
    }
    if (!m_modelWasUnavailable)
        co_return;
    m_modelWasUnavailable = false;
    const QString kind = QStringLiteral("modelUp");
    const QString title = QStringLiteral("AI 模型已恢復");
    const QString body = QStringLiteral("自動回覆恢復正常，不用做任何事。");
    // The recovery has a kind of its own and bypasses the cooldown, so the recent failure alert
    // cannot hold it back.
    co_await sendAlert(kind, title, body, AlertSwitch::ModelUnavailable, nullptr, true);
}

QCoro::Task<> AppModel::refreshQuotasIfDue(bool force)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!force && m_lastQuotaCheck.isValid() && m_lastQuotaCheck.secsTo(now) <= quotaCheckIntervalSeconds)
        co_return;
    // Recorded before any request, so failed reads also wait for the next interval, and an
    // unforced call during this round returns at once.
    m_lastQuotaCheck = now;
    QPointer<AppModel> self(this);

    QList<QPointer<AccountRuntime>> accounts;
    for (AccountRuntime *rt : std::as_const(m_runtimes)) {
        if (rt->hasCredentials())
            accounts.append(rt);
    }
    for (const QPointer<AccountRuntime> &rt : accounts) {
        if (!rt)
            continue;
        const std::shared_ptr<LineClient> line = rt->line();
        const auto read = co_await line->quota();
        if (!self)
            co_return;
        // A failed read leaves the stored quota alone, so the next comparison is with the last
        // successful one.
        if (!read || !rt)
            continue;
        // Must be read before setQuota replaces it: the comparison below needs both values.
        const std::optional<LineQuota> previous = rt->quota();
        rt->setQuota(*read);
        if (!read->limit)
            continue;
        // A limit of zero counts as nothing used, which avoids the division by zero.
        const double used = *read->limit >= 1 ? double(read->used) / double(*read->limit) : 0;
        const AlertSettings alerts = rt->settings().alerts;
        if (!alerts.quota)
            continue;
        const double warn = alerts.quotaWarnPercent / 100.0;

        bool full = false;
        bool warning = false;
        // Only crossing a threshold alerts. With a limit of 200 and a warning at 80 %, going from
        // 150 to 165 used warns, 165 to 170 is silent, and 150 to 200 reports only the full quota.
        // Once the ratio falls again, the next crossing alerts anew.
        if (previous && previous->limit && *previous->limit >= 1) {
            const double before = double(previous->used) / double(*previous->limit);
            full = used >= 1 && before < 1;
            warning = !full && used >= warn && before < warn;
        } else {
            // Without an earlier usable reading the level itself decides, so a quota already at 90
            // % warns at once. A threshold of zero would match any use, hence the test on `warn`.
            full = used >= 1;
            warning = !full && used >= warn && warn > 0;
        }
        if (!full && !warning)
            continue;

        const QString name = rt->account().name;
        QString kind;
        QString title;
        QString body;
        if (full) {
            kind = QStringLiteral("quota100-") + rt->accountId();
            title = QStringLiteral("訊息額度已用完");
            body = QStringLiteral("「") + name + QStringLiteral("」本月 ") + QString::number(*read->limit)
                   + QStringLiteral(" 則免費訊息已用完。AI 回覆顧客不受影響；但轉人工通知、預約提醒、店家手動回覆會失敗到下個月 "
                                    "1 號。怎麼做：這段期間請直接在 LINE 官方帳號 App 回覆顧客；長期需要更多則數可到 LINE "
                                    "官方帳號後台升級方案。");
        } else {
            // The "80" is a fixed part of the kind, whatever quotaWarnPercent says.
            kind = QStringLiteral("quota80-") + rt->accountId();
            title = QStringLiteral("訊息額度快用完");
            body = QStringLiteral("「") + name + QStringLiteral("」本月已用 ") + QString::number(read->used)
                   + QStringLiteral(" / ") + QString::number(*read->limit) + QStringLiteral(" 則（")
                   + QString::number(read->used * 100 / *read->limit) + QStringLiteral(
                       "%）。怎麼做：接下來盡量用 LINE 官方帳號 App 直接回顧客（不計額度），少用Vorsk的手動回覆與通知；"
                       "或到 LINE 後台升級方案。");
        }
        // A push is refused once the month's quota is used up, so the alert
        // also shows on this computer.
        if (alerts.enabled) {
            const QString prefix =
                m_runtimes.size() >= 2 ? QStringLiteral("【") + name + QStringLiteral("】") : QString();
            notify(prefix + title, body);
        }
        // `rt` was checked after the last await, so it is not null here; a null would address
        // every account. The cooldown is bypassed because the crossing test already prevents
        // repeats.
        co_await sendAlert(kind, title, body, AlertSwitch::Quota, rt.data(), true);
        if (!self)
            co_return;
    }
}

} // namespace OstrelApp
