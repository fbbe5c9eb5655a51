// The broadcasts that go out while nobody watches: the schedule the user sets,
// and the job loop's step that follows every narrowcast and starts the due
// schedules, all on the job clock.

#include "app/model/AppModel.h"

namespace OstrelApp {

using namespace Ostrel;

namespace {

// A schedule found later than this is not started: the user decides.
constexpr qint64 scheduleGraceSeconds = 900;

} // namespace

std::optional<QString> AppModel::scheduleBroadcast(const Broadcast &broadcast, const QDateTime &at)
{
    AccountRuntime &rt = current();
    const QStringList issues = broadcastIssues(broadcast, &rt);
    if (!issues.isEmpty())
        return issues.join(u'\n');
    if (at <= broadcastNow())
        return QStringLiteral("排程時間要晚於現在");
    Broadcast b = broadcast;
    b.status = BroadcastStatus::Scheduled;
    b.scheduledAt = at.toUTC();
    b.missedSchedule = false;
    b.lastError.clear();
    saveBroadcastOn(rt, b);
    return std::nullopt;
}

void AppModel::cancelBroadcastSchedule(const Broadcast &broadcast)
{
    Broadcast b = broadcast;
    b.status = BroadcastStatus::Draft;
    b.scheduledAt.reset();
    b.missedSchedule = false;
    saveBroadcastOn(current(), b);
}

QCoro::Task<> AppModel::runBroadcastsIfDue()
{
    if (isSnapshotMode())
        co_return;
    QPointer<AppModel> self(this);
    co_await advanceNarrowcasts();
    if (!self)
        co_return;
    const QDateTime now = broadcastNow();
    const QList<QPointer<AccountRuntime>> runtimes(m_runtimes.begin(), m_runtimes.end());
    for (const QPointer<AccountRuntime> &rt : runtimes) {
        if (!rt || !rt->hasCredentials())
            continue;
        const QList<Broadcast> listed = rt->store()->broadcasts();
        for (const Broadcast &seen : listed) {
            // As stored now, not as listed: an earlier start of this pass waited
            // for LINE, and the user may have cancelled or edited this one since.
            const std::optional<Broadcast> stored = rt->store()->broadcast(seen.id);
            if (!stored)
                continue;
            const Broadcast &b = *stored;
            if (b.status != BroadcastStatus::Scheduled || b.missedSchedule || !b.scheduledAt || *b.scheduledAt > now)
                continue;
            if (b.scheduledAt->secsTo(now) <= scheduleGraceSeconds) {
                const Broadcast started = b;
                const std::optional<QString> refused = co_await startBroadcast(started, false, rt);
                if (!self)
                    co_return;
                if (!rt || rt->isEnding())
                    break;
                if (refused) {
                    // Only the schedule that was started becomes a draft: one the
                    // user changed meanwhile is theirs.
                    std::optional<Broadcast> after = rt->store()->broadcast(started.id);
                    if (!after || after->status != BroadcastStatus::Scheduled || after->updatedAt != started.updatedAt)
                        continue;
                    Broadcast d = *after;
                    d.status = BroadcastStatus::Draft;
                    d.scheduledAt.reset();
                    d.lastError = QStringLiteral("排程時間到了但沒有送出：") + *refused;
                    saveBroadcastOn(*rt, d);
                    notify(QStringLiteral("排程的群發沒有送出"), *refused);
                }
            } else {
                Broadcast m = b;
                m.missedSchedule = true;
                saveBroadcastOn(*rt, m);
                notify(QStringLiteral("排程的群發還沒送出"),
                       QStringLiteral("「") + b.displayName()
                           + QStringLiteral("」排定的時間Vorsk沒有在執行。請到「群發訊息」頁決定要不要現在補發。"));
            }
        }
    }
}

QCoro::Task<> AppModel::advanceNarrowcasts()
{
    if (isSnapshotMode())
        co_return;
    QPointer<AppModel> self(this);
    const QList<QPointer<AccountRuntime>> runtimes(m_runtimes.begin(), m_runtimes.end());
    for (const QPointer<AccountRuntime> &rt : runtimes) {
        if (!rt || !rt->hasCredentials())
            continue;
        const QList<Broadcast> listed = rt->store()->broadcasts();
        for (const Broadcast &seen : listed) {
            // As stored now: the step before may have waited while this one ended.
            const std::optional<Broadcast> stored = rt->store()->broadcast(seen.id);
            if (!stored)
                continue;
            const Broadcast &b = *stored;
            if (b.target != BroadcastTarget::Attributes || b.status != BroadcastStatus::Sending
                || b.narrowcastPhase.isEmpty())
                continue;
            // Followed by this process from now on: a start is refused.
            rt->setBroadcastActive(b.id, true);
            co_await advanceNarrowcast(b, rt);
            if (!self)
                co_return;
            if (!rt || rt->isEnding())
                break;
        }
        if (rt && !rt->isEnding())
            rt->reloadBroadcasts();
    }
}

} // namespace OstrelApp
