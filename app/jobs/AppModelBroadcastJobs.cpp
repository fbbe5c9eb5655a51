// The broadcasts that go out while nobody watches: the schedule the user sets,
// and the job loop's step that follows every narrowcast and starts the due
// schedules, all on the job clock.

#include "app/model/AppModel.h"
#include "app/model/AppModelBroadcastShared.h"

#include <QtConcurrent>

#include <QCoro/QCoroFuture>

namespace OstrelApp {

using namespace Ostrel;
using namespace BroadcastOps;

namespace {

// A schedule found later than this is not started: the user decides.
constexpr qint64 scheduleGraceSeconds = 900;

// The job loop reads the account's broadcasts on a worker: the processor's
// transaction may hold the database for a while.
QFuture<QList<Broadcast>> listedBroadcasts(std::shared_ptr<KnowledgeStore> store)
{
    return QtConcurrent::run([store] { return store->broadcasts(); });
}

QFuture<std::optional<Broadcast>> storedBroadcast(std::shared_ptr<KnowledgeStore> store, QString id)
{
    return QtConcurrent::run([store, id] { return store->broadcast(id); });
}

// A schedule whose time has come and that was not found late before.
bool isDue(const Broadcast &b, const QDateTime &now)
{
    return b.status == BroadcastStatus::Scheduled && !b.missedSchedule && b.scheduledAt && *b.scheduledAt <= now;
}

// A narrowcast handed to LINE (or its audience being made) that the job loop follows.
bool isFollowed(const Broadcast &b)
{
    return b.target == BroadcastTarget::Attributes && b.status == BroadcastStatus::Sending && !b.narrowcastPhase.isEmpty();
}

} // namespace

namespace {

// What the schedule stores of `given` in place of `stored`: nothing, with the
// refusal, when the stored record is no longer the one given.
std::optional<Broadcast> scheduled(const Broadcast &given, const QDateTime &at, const QDateTime &now,
                                   const std::optional<Broadcast> &stored, QString &refusal)
{
    if (stored && (stored->status != given.status || stored->updatedAt != given.updatedAt)) {
        refusal = movedMeanwhileText;
        return std::nullopt;
    }
    if (!given.isEditable()) {
        refusal = movedMeanwhileText;
        return std::nullopt;
    }
    Broadcast b = given;
    b.status = BroadcastStatus::Scheduled;
    b.scheduledAt = at.toUTC();
    b.missedSchedule = false;
    b.lastError.clear();
    b.updatedAt = now;
    return b;
}

} // namespace

QCoro::Task<std::optional<QString>> AppModel::scheduleBroadcast(Broadcast broadcast, QDateTime at, AccountRuntime *given)
{
    QPointer<AccountRuntime> rt(given ? given : currentOrNull());
    if (!rt)
        co_return accountGoneText;
    const QStringList issues = broadcastIssues(broadcast, rt);
    if (!issues.isEmpty())
        co_return issues.join(u'\n');
    if (at <= broadcastNow())
        co_return QStringLiteral("排程時間要晚於現在");
    const QDateTime now = broadcastNow();
    BroadcastChange change = [broadcast, at, now](const std::optional<Broadcast> &stored, QString &refusal) {
        return scheduled(broadcast, at, now, stored, refusal);
    };
    co_return co_await changeBroadcast(rt, broadcast.id, std::move(change));
}

QCoro::Task<std::optional<QString>> AppModel::cancelBroadcastSchedule(Broadcast broadcast, AccountRuntime *given)
{
    QPointer<AccountRuntime> rt(given ? given : currentOrNull());
    const QDateTime now = broadcastNow();
    // The stored record loses its time, whatever copy the caller held: an
    // edit saved meanwhile stays, a send begun meanwhile is not touched.
    BroadcastChange change = [now](const std::optional<Broadcast> &stored, QString &refusal) -> std::optional<Broadcast> {
        if (!stored) {
            refusal = broadcastGoneText;
            return std::nullopt;
        }
        if (stored->status != BroadcastStatus::Scheduled) {
            refusal = QStringLiteral("這筆群發已經不在排程中（可能已經開始發送），沒有變更。");
            return std::nullopt;
        }
        Broadcast b = *stored;
        b.status = BroadcastStatus::Draft;
        b.scheduledAt.reset();
        b.missedSchedule = false;
        b.updatedAt = now;
        return b;
    };
    co_return co_await changeBroadcast(rt, broadcast.id, std::move(change));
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
        const std::shared_ptr<KnowledgeStore> store = rt->store();
        QFuture<QList<Broadcast>> listing = listedBroadcasts(store);
        const QList<Broadcast> listed = co_await listing;
        if (!self)
            co_return;
        if (!rt || rt->isEnding())
            continue;
        // The schedules due as listed; each is read again before it is acted on.
        QStringList due;
        for (const Broadcast &seen : listed) {
            if (isDue(seen, now))
                due << seen.id;
        }
        for (const QString &id : std::as_const(due)) {
            // As stored now, not as listed: an earlier start of this pass waited
            // for LINE, and the user may have cancelled or edited this one since.
            QFuture<std::optional<Broadcast>> reading = storedBroadcast(store, id);
            const std::optional<Broadcast> stored = co_await reading;
            if (!self)
                co_return;
            if (!rt || rt->isEnding())
                break;
            if (!stored)
                continue;
            const Broadcast &b = *stored;
            if (!isDue(b, now))
                continue;
            if (b.scheduledAt->secsTo(now) <= scheduleGraceSeconds) {
                const Broadcast started = b;
                const std::optional<QString> refused = co_await startBroadcast(started, false, rt);
                if (!self)
                    co_return;
                if (!rt || rt->isEnding())
                    break;
                if (refused) {
                    // Only the schedule that was started becomes a draft,
                    // stored only while it is still the one read: one the user
                    // changed meanwhile is theirs, and not told of.
                    Broadcast d = started;
                    d.status = BroadcastStatus::Draft;
                    d.scheduledAt.reset();
                    d.lastError = QStringLiteral("排程時間到了但沒有送出：") + *refused;
                    BroadcastSave save{d, started, std::nullopt, 0};
                    const BroadcastSaved saved = co_await saveBroadcastOn(rt, std::move(save));
                    if (!self)
                        co_return;
                    if (!rt || rt->isEnding())
                        break;
                    if (!saved.moved)
                        notify(QStringLiteral("排程的群發沒有送出"), *refused);
                }
            } else {
                Broadcast m = b;
                m.missedSchedule = true;
                BroadcastSave save{m, b, std::nullopt, 0};
                const BroadcastSaved saved = co_await saveBroadcastOn(rt, std::move(save));
                if (!self)
                    co_return;
                if (!rt || rt->isEnding())
                    break;
                // Told once it is marked: one not stored is met again next tick.
                if (saved.stored)
                    notify(QStringLiteral("排程的群發還沒送出"),
                           QStringLiteral("「") + m.displayName()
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
        const std::shared_ptr<KnowledgeStore> store = rt->store();
        QFuture<QList<Broadcast>> listing = listedBroadcasts(store);
        const QList<Broadcast> listed = co_await listing;
        if (!self)
            co_return;
        if (!rt || rt->isEnding())
            continue;
        // The narrowcasts followed as listed; each is read again before its step.
        QStringList followed;
        for (const Broadcast &seen : listed) {
            if (isFollowed(seen))
                followed << seen.id;
        }
        for (const QString &id : std::as_const(followed)) {
            // As stored now: the step before may have waited while this one ended.
            QFuture<std::optional<Broadcast>> reading = storedBroadcast(store, id);
            const std::optional<Broadcast> stored = co_await reading;
            if (!self)
                co_return;
            if (!rt || rt->isEnding())
                break;
            if (!stored)
                continue;
            const Broadcast &b = *stored;
            if (!isFollowed(b))
                continue;
            // Followed by this process from now on: a start is refused.
            rt->setBroadcastActive(b.id, true);
            rt->setBroadcastCommitment(b.id, b.targetCount);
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
