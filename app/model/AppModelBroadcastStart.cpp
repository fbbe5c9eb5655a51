// Starting, resuming and stopping a broadcast. A send never goes out twice: its
// identifier is claimed in the runtime at the start's guard, before anything is
// awaited, and released at every refusal; the send task of
// AppModelBroadcastSend.cpp releases it when it takes the outcome.

#include "app/model/AppModel.h"
#include "app/model/AppModelBroadcastShared.h"

#include "core/errors/ErrorText.h"

#include "core/broadcast/BroadcastPlanner.h"

#include <QMetaObject>
#include <QSet>
#include <QTimeZone>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace OstrelApp {

using namespace Ostrel;
using namespace BroadcastOps;
using Stop = BroadcastSender::Stop;

QDateTime AppModel::broadcastNow() const
{
    return m_jobClock->now().toUTC();
}

namespace {

// Whether the stored record changed (status, last save, existence) between two
// reads.
bool storedRecordMoved(const std::optional<Broadcast> &before, const std::optional<Broadcast> &after)
{
    if (before.has_value() != after.has_value())
        return true;
    return before && (before->status != after->status || before->updatedAt != after->updatedAt);
}

// The size of the first keyed batch the split held, 0 when it held none.
qint64 firstHeldBatchSize(const QList<QStringList> &keyed, const QStringList &hold)
{
    const QSet<QString> held(hold.cbegin(), hold.cend());
    for (const QStringList &batch : keyed) {
        const qint64 n = std::count_if(batch.cbegin(), batch.cend(), [&](const QString &id) { return held.contains(id); });
        if (n > 0)
            return n;
    }
    return 0;
}

} // namespace

QCoro::Task<AppModel::BroadcastSaved> AppModel::saveBroadcastOn(QPointer<AccountRuntime> rt, BroadcastSave save)
{
    QPointer<AppModel> self(this);
    if (!alive(self, rt))
        co_return BroadcastSaved{std::nullopt, false, accountGoneText};
    const WriteCount counting(this);
    // Whole seconds, as the store keeps them: the step after this one
    // compares its copy with the stored record.
    save.record.updatedAt = QDateTime::fromSecsSinceEpoch(broadcastNow().toSecsSinceEpoch(), QTimeZone::utc());
    const std::shared_ptr<KnowledgeStore> store = rt->store();
    QFuture<BroadcastSaved> writing = QtConcurrent::run(&writer(rt->accountId()), [store, save]() -> BroadcastSaved {
        bool moved = false;
        const auto change = [&](const std::optional<Broadcast> &stored) -> std::optional<Broadcast> {
            if (storedRecordMoved(save.asRead, stored)) {
                moved = true;
                return std::nullopt;
            }
            return save.record;
        };
        const DatabaseExpected<bool> written =
            save.plan ? store->planAndUpdateBroadcast(save.record.id, save.plan->first, save.plan->second, change)
                      : store->updateBroadcast(save.record.id, change);
        if (!written)
            return {std::nullopt, false, written.error().message};
        if (!written.value())
            return {std::nullopt, moved, QString()};
        // Counted once the outcome is stored: a step that has to be taken
        // again after a failed save counts its messages then.
        if (save.usage > 0)
            store->increment(BroadcastSender::usageKind, save.usage, QDateTime::currentDateTimeUtc());
        return {save.record, false, QString()};
    });
    const BroadcastSaved saved = co_await writing;
    if (!alive(self, rt))
        co_return saved;
    if (!saved.stored) {
        const QString why = saved.moved ? QStringLiteral("儲存前這筆群發已經有了變動") : saved.failure;
        m_log.error(category, u"[" + rt->account().name + u"] 無法儲存群發「" + save.record.displayName() + u"」：" + why);
    }
    QFuture<void> published = rt->reloadBroadcasts();
    co_await published;
    co_return saved;
}

// ---- start ----------------------------------------------------------------------

QCoro::Task<std::optional<QString>> AppModel::startBroadcast(Broadcast b, bool resume, AccountRuntime *rt)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> runtime(rt ? rt : &current());
    if (runtime->activeBroadcastIds().contains(b.id))
        co_return QStringLiteral("這筆群發正在發送中");
    if (b.status == BroadcastStatus::Unconfirmed)
        co_return QStringLiteral("上次發給全部好友時不知道 LINE 有沒有收到。請先到 LINE 後台確認，確定沒有發出去再按「確認沒有送出」，才能重發。");
    // Claimed before the first wait: a second start meanwhile is refused above.
    Claim claim(*runtime, b.id);
    const QString id = b.id;
    const std::shared_ptr<KnowledgeStore> store = runtime->store();
    // The record as stored when the start began: a cancel, an edit or a
    // deletion while the start waits for LINE wins over the copy it started
    // with. The save that begins the send stores it only while the record is
    // still this one.
    QFuture<std::optional<Broadcast>> reading = QtConcurrent::run([store, id] { return store->broadcast(id); });
    const std::optional<Broadcast> storedBefore = co_await reading;
    if (!alive(self, runtime))
        co_return QStringLiteral("帳號已經移除");

    const std::optional<QString> invalid = co_await validateBroadcast(b, runtime);
    if (!alive(self, runtime))
        co_return QStringLiteral("帳號已經移除");
    if (invalid)
        co_return *invalid;
    const bool quotaRead = co_await refreshBroadcastContext(runtime);
    if (!alive(self, runtime))
        co_return QStringLiteral("帳號已經移除");
    if (!quotaRead)
        co_return QStringLiteral("讀不到 LINE 的訊息額度，請確認網路與 LINE 連線後再試。這次沒有送出任何訊息。");
    const BroadcastContext context = broadcastContext(runtime);
    const std::optional<ContentDeck> deck = BroadcastChecks::deck(b, context);
    const QDateTime now = broadcastNow();
    // Why the save that begins the send stored nothing; nothing was sent.
    const auto refusal = [](const BroadcastSaved &saved, const QString &what) -> QString {
        if (saved.moved)
            return changedDuringStartText;
        return what + saved.failure + QStringLiteral("。這次沒有送出任何訊息。");
    };

    if (b.target == BroadcastTarget::AllFriends) {
        const BroadcastCheck check = BroadcastChecks::check(b, context, now);
        if (!check.enough) {
            co_return QStringLiteral("額度不夠發給全部好友：大約要 ") + number(check.need.value_or(0))
                + QStringLiteral(" 則，可用於群發的只有 ") + number(availableCount(check))
                + QStringLiteral(" 則。LINE 不能只發給一部分好友，請改用「Vorsk名單」。");
        }
        b.targetCount = check.need.value_or(0);
        b.status = BroadcastStatus::Sending;
        b.startedAt = now;
        b.finishedAt.reset();
        b.lastError.clear();
        b.scheduledAt.reset();
        b.missedSchedule = false;
        std::optional<qint64> usedBefore;
        if (runtime->quota())
            usedBefore = runtime->quota()->used;
        // Counted by the quota checks of other starts while the save waits;
        // the claim takes it along when it goes.
        runtime->setBroadcastCommitment(b.id, b.targetCount);
        BroadcastSave save{b, storedBefore, std::nullopt, 0};
        const BroadcastSaved saved = co_await saveBroadcastOn(runtime, std::move(save));
        if (!alive(self, runtime))
            co_return QStringLiteral("帳號已經移除");
        if (!saved.stored)
            co_return refusal(saved, QStringLiteral("無法儲存這筆群發："));
        claim.keep();
        runAllFriendsSend(runtime, *saved.stored, deck, usedBefore);
        co_return std::nullopt;
    }

    if (b.target == BroadcastTarget::List) {
        QFuture<QList<BroadcastRecipient>> listing = QtConcurrent::run([store, id] { return store->recipients(id); });
        const QList<BroadcastRecipient> rows = co_await listing;
        if (!alive(self, runtime))
            co_return QStringLiteral("帳號已經移除");
        QList<CustomerSummary> candidates;
        if (!resume) {
            candidates = BroadcastPlanner::audience(runtime->customers(), b.filter, now);
        } else {
            QSet<QString> unsent;
            for (const BroadcastRecipient &row : rows) {
                if (row.status != BroadcastRecipient::Status::Sent)
                    unsent.insert(row.userId);
            }
            for (const CustomerSummary &c : runtime->customers()) {
                if (unsent.contains(c.userId) && !c.excludedReason())
                    candidates.append(c);
            }
        }
        if (candidates.isEmpty())
            co_return resume ? QStringLiteral("沒有還沒收到的人了。") : QStringLiteral("沒有符合條件的顧客。");
        // Batches whose last request got no answer go again whole or wait whole.
        const QList<QStringList> keyed = BroadcastPlanner::keyedBatches(rows);
        const BroadcastCheck check = BroadcastChecks::check(b, context, now, candidates, keyed);
        if (!check.split) {
            co_return QStringLiteral("額度不夠：要發 ") + number(candidates.size()) + QStringLiteral(" 位，可用於群發的只有 ")
                + number(availableCount(check)) + QStringLiteral(" 則。請縮小對象，或選擇只發給一部分人。");
        }
        if (check.split->send.isEmpty()) {
            if (const qint64 batch = firstHeldBatchSize(keyed, check.split->hold); batch > 0 && availableCount(check) > 0)
                co_return QStringLiteral("上次沒有等到 LINE 回覆的一批有 ") + number(batch)
                    + QStringLiteral(" 位，要整批用原來的重送碼再發，LINE 才認得出已經送到的人；可用於群發的只有 ")
                    + number(availableCount(check))
                    + QStringLiteral(" 則，不夠這一批。可以調低保留則數，或等下個月 1 號額度重置。");
            co_return QStringLiteral("可用於群發的則數是 0，這次發不出去。可以調低保留則數，或等下個月 1 號額度重置。");
        }
        // Those delivered stay delivered whatever the plan: counted from the
        // rows read under the claim, which no other send of this one changes.
        const qint64 delivered = std::count_if(rows.cbegin(), rows.cend(), [](const BroadcastRecipient &row) {
            return row.status == BroadcastRecipient::Status::Sent;
        });
        b.targetCount = delivered + check.split->send.size() + check.split->hold.size();
        b.status = BroadcastStatus::Sending;
        if (!b.startedAt)
            b.startedAt = now;
        b.finishedAt.reset();
        b.lastError.clear();
        b.scheduledAt.reset();
        b.missedSchedule = false;
        if (b.statsUnit.isEmpty() && !resume)
            b.statsUnit = b.defaultStatsUnit();
        runtime->setBroadcastProgress(b.id, AccountRuntime::BroadcastProgress{0, check.split->send.size()});
        // The plan and the record in one write: a start refused there leaves
        // the recipients as they were.
        BroadcastSave save{b, storedBefore, std::pair{check.split->send, check.split->hold}, 0};
        const BroadcastSaved saved = co_await saveBroadcastOn(runtime, std::move(save));
        if (!alive(self, runtime))
            co_return QStringLiteral("帳號已經移除");
        if (!saved.stored) {
            runtime->setBroadcastProgress(b.id, std::nullopt);
            co_return refusal(saved, QStringLiteral("無法記錄發送名單："));
        }
        claim.keep();
        runListSend(runtime, *saved.stored, deck, runtime->displayNames());
        co_return std::nullopt;
    }

    // Friends by their attributes: LINE narrows and delivers in its own time.
    const BroadcastCheck check = BroadcastChecks::check(b, context, now);
    if (const std::optional<qint64> cap = QuotaBudget::capacity(check.budget, b.allowOverage); cap && *cap < 1)
        co_return QStringLiteral("可用於群發的則數是 0，這次發不出去。");
    b.targetCount = check.need.value_or(0);
    b.status = BroadcastStatus::Sending;
    b.startedAt = now;
    b.finishedAt.reset();
    b.lastError.clear();
    b.scheduledAt.reset();
    b.missedSchedule = false;
    b.lineRequestId.clear();
    b.sentCount = 0;
    b.failedCount = 0;
    if (!b.attributes.tags.isEmpty()) {
        // Not uploaded for a record that moved while the start waited.
        QFuture<std::optional<Broadcast>> rereading = QtConcurrent::run([store, id] { return store->broadcast(id); });
        const std::optional<Broadcast> storedNow = co_await rereading;
        if (!alive(self, runtime))
            co_return QStringLiteral("帳號已經移除");
        if (storedRecordMoved(storedBefore, storedNow))
            co_return changedDuringStartText;
        QStringList userIds;
        for (const CustomerSummary &c : BroadcastChecks::taggedCustomers(b.attributes.tags, context))
            userIds.append(c.userId);
        const std::shared_ptr<LineClient> line = runtime->line();
        const QString description = QStringLiteral("Vorsk群發 ") + b.displayName() + u' ' + b.id;
        const LineResult<qint64> audience = co_await line->createAudience(description, userIds);
        if (!alive(self, runtime))
            co_return QStringLiteral("帳號已經移除");
        if (!audience) {
            m_log.warning(category, QStringLiteral("上傳名單給 LINE 失敗：") + audience.error().errorDescription());
            co_return QStringLiteral("上傳名單給 LINE 失敗：") + ErrorText::line(audience.error());
        }
        b.audienceGroupId = audience.value();
        b.narrowcastPhase = QStringLiteral("audience");
    } else {
        b.audienceGroupId = 0;
        b.narrowcastPhase.clear();
    }
    runtime->setBroadcastCommitment(b.id, b.targetCount);
    BroadcastSave save{b, storedBefore, std::nullopt, 0};
    const BroadcastSaved saved = co_await saveBroadcastOn(runtime, std::move(save));
    if (!alive(self, runtime))
        co_return QStringLiteral("帳號已經移除");
    if (!saved.stored) {
        deleteAudienceLater(*runtime, b.audienceGroupId);
        co_return refusal(saved, QStringLiteral("無法儲存這筆群發："));
    }
    claim.keep();
    // The first step runs as a task of its own: it goes on after this return.
    advanceNarrowcast(*saved.stored, runtime);
    co_return std::nullopt;
}

void AppModel::stopBroadcast(const Broadcast &broadcast)
{
    QPointer<AccountRuntime> rt(&current());
    const QString id = broadcast.id;
    QMetaObject::invokeMethod(
        this,
        [rt, id] {
            if (rt)
                rt->broadcastSender().requestStop(id);
        },
        Qt::QueuedConnection);
}

QCoro::Task<std::optional<QString>> AppModel::confirmBroadcastNotSent(Broadcast broadcast, AccountRuntime *given)
{
    QPointer<AccountRuntime> rt(given ? given : currentOrNull());
    if (rt && rt->activeBroadcastIds().contains(broadcast.id))
        co_return QStringLiteral("這筆群發正在發送中");
    const QDateTime now = broadcastNow();
    // Only a record still of unknown outcome becomes a draft: one that a send
    // or the user changed meanwhile stays as it is.
    BroadcastChange change = [now](const std::optional<Broadcast> &stored, QString &refusal) -> std::optional<Broadcast> {
        if (!stored) {
            refusal = broadcastGoneText;
            return std::nullopt;
        }
        if (stored->status != BroadcastStatus::Unconfirmed) {
            refusal = QStringLiteral("這筆群發已經不是「待確認」的狀態，沒有變更。");
            return std::nullopt;
        }
        Broadcast draft = *stored;
        draft.status = BroadcastStatus::Draft;
        draft.lastError.clear();
        draft.updatedAt = now;
        return draft;
    };
    co_return co_await changeBroadcast(rt, broadcast.id, std::move(change));
}

} // namespace OstrelApp
