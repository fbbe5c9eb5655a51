// Broadcasts on their way out: starting, resuming and stopping a send, the test
// copy to the owners, the schedule, the narrowcast steps the job loop follows,
// the recipients export, duplicates, the quota reserve and LINE's statistics.
//
// A send never goes out twice. Its identifier is claimed in the runtime at the
// start's guard, before anything is awaited, and released at every refusal and
// when the send's outcome is taken; a narrowcast runs one step at a time. The
// sender keeps every list row's retry key on disk before its request, so what
// a crash, a quit or an error cut off goes again under the same key, and an
// all-friends request whose answer never came waits for the user to confirm
// that LINE did not send it.

#include "app/model/AppModel.h"

#include "core/broadcast/BroadcastPlanner.h"
#include "core/util/CsvFile.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QSet>
#include <QUuid>

#include <array>

namespace OstrelApp {

using namespace Ostrel;
using Stop = BroadcastSender::Stop;

namespace {

const QString category = QStringLiteral("broadcast");
constexpr qint64 audienceWaitSeconds = 86400;
constexpr qint64 narrowcastWaitSeconds = 1209600;
constexpr qint64 secondsPerDay = 86400;
constexpr int listBatchSize = 100;
constexpr std::chrono::milliseconds listPause{250};

// A claim on a broadcast's identifier in its runtime: released when it goes,
// unless the send it guards has begun (keep()).
class Claim
{
public:
    Claim(AccountRuntime &rt, QString id) : m_rt(&rt), m_id(std::move(id)) { m_rt->setBroadcastActive(m_id, true); }
    ~Claim()
    {
        if (!m_kept && m_rt && !m_rt->isEnding())
            m_rt->setBroadcastActive(m_id, false);
    }
    Claim(const Claim &) = delete;
    Claim &operator=(const Claim &) = delete;
    void keep() { m_kept = true; }

private:
    QPointer<AccountRuntime> m_rt;
    QString m_id;
    bool m_kept = false;
};

// One narrowcast step at a time per broadcast.
class StepGuard
{
public:
    StepGuard(AccountRuntime &rt, QString id) : m_rt(&rt), m_id(std::move(id))
    {
        m_taken = !m_rt->narrowcastSteps().contains(m_id);
        if (m_taken)
            m_rt->narrowcastSteps().insert(m_id);
    }
    ~StepGuard()
    {
        if (m_taken && m_rt && !m_rt->isEnding())
            m_rt->narrowcastSteps().remove(m_id);
    }
    StepGuard(const StepGuard &) = delete;
    StepGuard &operator=(const StepGuard &) = delete;
    bool taken() const { return m_taken; }

private:
    QPointer<AccountRuntime> m_rt;
    QString m_id;
    bool m_taken = false;
};

// Whether a task may still touch its model and runtime after a wait. A
// runtime being destroyed ends its sender's waits, which resumes the sends
// inside its destructor: they must drop their outcome then.
bool alive(const QPointer<AppModel> &model, const QPointer<AccountRuntime> &rt)
{
    return model && rt && !rt->isEnding();
}

qint64 availableCount(const BroadcastCheck &check)
{
    if (!check.budget || !check.budget->limit)
        return 0;
    return check.budget->available().value_or(0);
}

QString number(qint64 n)
{
    return QString::number(n);
}

} // namespace

QDateTime AppModel::broadcastNow() const
{
    return m_jobClock->now().toUTC();
}

void AppModel::saveBroadcastOn(AccountRuntime &rt, Broadcast broadcast)
{
    broadcast.updatedAt = broadcastNow();
    if (const DatabaseResult saved = rt.store()->saveBroadcast(broadcast); !saved)
        m_log.error(category, u"[" + rt.account().name + u"] 無法儲存群發「" + broadcast.displayName() + u"」："
                                  + saved.error().message);
    rt.reloadBroadcasts();
}

// ---- start, stop, test ------------------------------------------------------------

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

    if (b.target == BroadcastTarget::AllFriends) {
        const BroadcastCheck check = checkBroadcast(b, runtime);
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
        claim.keep();
        saveBroadcastOn(*runtime, b);
        std::optional<qint64> usedBefore;
        if (runtime->quota())
            usedBefore = runtime->quota()->used;
        runAllFriendsSend(runtime, b, deck, usedBefore);
        co_return std::nullopt;
    }

    if (b.target == BroadcastTarget::List) {
        QList<CustomerSummary> candidates;
        if (!resume) {
            candidates = BroadcastPlanner::audience(runtime->customers(), b.filter, QDateTime::currentDateTimeUtc());
        } else {
            QSet<QString> unsent;
            for (const BroadcastRecipient &row : runtime->store()->recipients(b.id)) {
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
        const BroadcastCheck check = checkBroadcast(b, runtime, candidates);
        if (!check.split) {
            co_return QStringLiteral("額度不夠：要發 ") + number(candidates.size()) + QStringLiteral(" 位，可用於群發的只有 ")
                + number(availableCount(check)) + QStringLiteral(" 則。請縮小對象，或選擇只發給一部分人。");
        }
        if (check.split->send.isEmpty())
            co_return QStringLiteral("可用於群發的則數是 0，這次發不出去。可以調低保留則數，或等下個月 1 號額度重置。");
        if (const DatabaseResult planned = runtime->store()->planRecipients(b.id, check.split->send, check.split->hold);
            !planned)
            co_return QStringLiteral("無法記錄發送名單：") + planned.error().message + QStringLiteral("。這次沒有送出任何訊息。");
        const QMap<BroadcastRecipient::Status, qint64> counts = runtime->store()->recipientCounts(b.id);
        b.targetCount = counts.value(BroadcastRecipient::Status::Sent) + check.split->send.size() + check.split->hold.size();
        b.status = BroadcastStatus::Sending;
        if (!b.startedAt)
            b.startedAt = now;
        b.finishedAt.reset();
        b.lastError.clear();
        b.scheduledAt.reset();
        b.missedSchedule = false;
        if (b.statsUnit.isEmpty() && !resume)
            b.statsUnit = b.defaultStatsUnit();
        claim.keep();
        runtime->setBroadcastProgress(b.id, AccountRuntime::BroadcastProgress{0, check.split->send.size()});
        saveBroadcastOn(*runtime, b);
        runListSend(runtime, b, deck, runtime->displayNames());
        co_return std::nullopt;
    }

    // Friends by their attributes: LINE narrows and delivers in its own time.
    const BroadcastCheck check = checkBroadcast(b, runtime);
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
        QStringList userIds;
        for (const CustomerSummary &c : BroadcastChecks::taggedCustomers(b.attributes.tags, context))
            userIds.append(c.userId);
        const std::shared_ptr<LineClient> line = runtime->line();
        const QString description = QStringLiteral("Vorsk群發 ") + b.displayName() + u' ' + b.id;
        const LineResult<qint64> audience = co_await line->createAudience(description, userIds);
        if (!alive(self, runtime))
            co_return QStringLiteral("帳號已經移除");
        if (!audience)
            co_return QStringLiteral("上傳名單給 LINE 失敗：") + audience.error().errorDescription();
        b.audienceGroupId = audience.value();
        b.narrowcastPhase = QStringLiteral("audience");
    } else {
        b.audienceGroupId = 0;
        b.narrowcastPhase.clear();
    }
    claim.keep();
    saveBroadcastOn(*runtime, b);
    // The first step runs as a task of its own: it goes on after this return.
    advanceNarrowcast(b, runtime);
    co_return std::nullopt;
}

QCoro::Task<> AppModel::runListSend(QPointer<AccountRuntime> rt, Broadcast started, std::optional<ContentDeck> deck,
                                    QHash<QString, QString> names)
{
    QPointer<AppModel> self(this);
    const QString id = started.id;
    const std::optional<QString> unit =
        started.statsUnit.isEmpty() ? std::nullopt : std::optional<QString>(started.statsUnit);
    QPointer<AccountRuntime> progressRuntime = rt;
    BroadcastSender::Progress progress = [progressRuntime, id](qint64 done, qint64 total) {
        if (!progressRuntime || progressRuntime->isEnding())
            return;
        QMetaObject::invokeMethod(
            progressRuntime.data(),
            [progressRuntime, id, done, total] {
                // Only while the send runs: a late call after the outcome was
                // taken must not bring the bar back.
                if (progressRuntime && progressRuntime->activeBroadcastIds().contains(id))
                    progressRuntime->setBroadcastProgress(id, AccountRuntime::BroadcastProgress{done, total});
            },
            Qt::QueuedConnection);
    };
    const BroadcastSender::Outcome outcome = co_await rt->broadcastSender().sendList(
        id, started.content, std::move(deck), std::move(names), unit, listBatchSize, listPause, std::move(progress));
    if (!alive(self, rt))
        co_return;
    rt->setBroadcastActive(id, false);
    rt->setBroadcastProgress(id, std::nullopt);

    Broadcast b = rt->store()->broadcast(id).value_or(started);
    const QMap<BroadcastRecipient::Status, qint64> counts = rt->store()->recipientCounts(id);
    b.sentCount = counts.value(BroadcastRecipient::Status::Sent);
    b.failedCount = counts.value(BroadcastRecipient::Status::Failed);
    b.unsentCount = counts.value(BroadcastRecipient::Status::Pending) + counts.value(BroadcastRecipient::Status::Held);
    b.status = b.unsentCount + b.failedCount > 0 ? BroadcastStatus::Partial : BroadcastStatus::Done;
    b.finishedAt = broadcastNow();
    switch (outcome.stop.kind) {
    case Stop::Kind::QuotaExceeded:
        b.lastError = QStringLiteral("發到一半 LINE 回覆本月則數已用完（可能有其他地方也在用）。還沒發到的人留著，下個月可以續發。");
        break;
    case Stop::Kind::StoppedByUser:
        b.lastError = QStringLiteral("已手動停止。已經送出的收不回來，還沒送的可以之後續發。");
        break;
    case Stop::Kind::Error:
        b.lastError = QStringLiteral("發送中斷：") + outcome.stop.message
                      + QStringLiteral("。已經送出的不會重發，可以按「續發」接著發。");
        break;
    case Stop::Kind::Finished:
        b.lastError = b.failedCount > 0
                          ? QStringLiteral("有 ") + number(b.failedCount) + QStringLiteral(" 位發送失敗，可以打開名單看原因。")
                          : QString();
        break;
    }
    m_log.info(category, u"[" + rt->account().name + QStringLiteral("] 「") + b.displayName() + QStringLiteral("」送出 ")
                             + number(b.sentCount) + QStringLiteral(" 位、未發 ") + number(b.unsentCount)
                             + QStringLiteral(" 位、失敗 ") + number(b.failedCount) + QStringLiteral(" 位"));
    saveBroadcastOn(*rt, b);
    co_await refreshBroadcastContext(rt);
    if (!alive(self, rt))
        co_return;
    notifyBroadcastFinished(b, *rt);
}

QCoro::Task<> AppModel::runAllFriendsSend(QPointer<AccountRuntime> rt, Broadcast b, std::optional<ContentDeck> deck,
                                          std::optional<qint64> usedBefore)
{
    QPointer<AppModel> self(this);
    const BroadcastSender::Outcome outcome = co_await rt->broadcastSender().sendAllFriends(b, std::move(deck));
    if (!alive(self, rt))
        co_return;
    rt->setBroadcastActive(b.id, false);
    b.finishedAt = broadcastNow();
    switch (outcome.stop.kind) {
    case Stop::Kind::Finished: {
        b.status = BroadcastStatus::Done;
        b.sentCount = b.targetCount;
        b.lineRequestId = outcome.requestId.value_or(QString());
        const bool refreshed = co_await refreshBroadcastContext(rt);
        if (!alive(self, rt))
            co_return;
        qint64 count = b.targetCount;
        if (refreshed && usedBefore && rt->quota() && rt->quota()->used > *usedBefore) {
            count = rt->quota()->used - *usedBefore;
            b.targetCount = count;
            b.sentCount = count;
        }
        rt->store()->increment(BroadcastSender::usageKind, count, QDateTime::currentDateTimeUtc());
        m_log.info(category, u"[" + rt->account().name + QStringLiteral("] 「") + b.displayName()
                                 + QStringLiteral("」已發給全部好友"));
        break;
    }
    case Stop::Kind::StoppedByUser:
        b.status = BroadcastStatus::Draft;
        break;
    case Stop::Kind::QuotaExceeded:
        b.status = BroadcastStatus::Draft;
        b.lastError = QStringLiteral("LINE 回覆本月則數不夠，這次沒有送出任何訊息。請改用「Vorsk名單」只發給一部分人。");
        break;
    case Stop::Kind::Error:
        if (outcome.uncertain) {
            // LINE may have taken it: sending it again on a guess could reach
            // every friend twice.
            b.status = BroadcastStatus::Unconfirmed;
            b.lastError = QStringLiteral("不知道 LINE 有沒有收到這次的群發（") + outcome.stop.message
                          + QStringLiteral("）。請先到 LINE 後台確認有沒有發出去，確定沒有再重發。");
        } else {
            b.status = BroadcastStatus::Draft;
            b.lastError = QStringLiteral("沒有送出：") + outcome.stop.message;
        }
        break;
    }
    saveBroadcastOn(*rt, b);
    notifyBroadcastFinished(b, *rt);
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

void AppModel::confirmBroadcastNotSent(const Broadcast &broadcast)
{
    AccountRuntime &rt = current();
    std::optional<Broadcast> stored = rt.store()->broadcast(broadcast.id);
    if (!stored || stored->status != BroadcastStatus::Unconfirmed)
        return;
    stored->status = BroadcastStatus::Draft;
    stored->lastError.clear();
    saveBroadcastOn(rt, *stored);
}

void AppModel::notifyBroadcastFinished(const Broadcast &b, const AccountRuntime &rt) const
{
    const QString prefix = m_runtimes.size() >= 2 ? QStringLiteral("【") + rt.account().name + QStringLiteral("】") : QString();
    switch (b.status) {
    case BroadcastStatus::Partial:
        notify(prefix + QStringLiteral("群發只送出一部分"),
               QStringLiteral("「") + b.displayName() + QStringLiteral("」送出 ") + number(b.sentCount)
                   + QStringLiteral(" 位，還有 ") + number(b.unsentCount + b.failedCount) + QStringLiteral(" 位沒收到。"));
        return;
    case BroadcastStatus::Done:
        notify(prefix + QStringLiteral("群發完成"), QStringLiteral("「") + b.displayName() + QStringLiteral("」已發給 ")
                                                      + number(b.sentCount) + QStringLiteral(" 位。"));
        return;
    default:
        if (!b.lastError.isEmpty())
            notify(prefix + QStringLiteral("群發沒有送出"), b.lastError);
    }
}

QCoro::Task<std::optional<QString>> AppModel::sendBroadcastTest(Broadcast b)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(&current());
    const std::optional<QString> invalid = co_await validateBroadcast(b, rt);
    if (!alive(self, rt))
        co_return QStringLiteral("帳號已經移除");
    if (invalid)
        co_return *invalid;
    const QStringList owners = AppSettings::parseUserIds(rt->settings().handoffNotifyUserIds);
    if (owners.isEmpty())
        co_return QStringLiteral("還沒有設定通知對象。請先到「LINE 連線」頁填入你自己的 userId。");
    const std::optional<ContentDeck> deck = BroadcastChecks::deck(b, broadcastContext(rt));
    const std::shared_ptr<LineClient> line = rt->line();
    for (const QString &owner : owners) {
        const auto known = rt->displayNames().constFind(owner);
        const std::optional<QString> name =
            known == rt->displayNames().constEnd() ? std::nullopt : std::optional<QString>(*known);
        const QList<LineOutgoing> messages = b.content.messages(deck, name);
        const LineResult<void> pushed = co_await line->push(owner, messages, QUuid::createUuid(), std::nullopt);
        if (!alive(self, rt))
            co_return QStringLiteral("帳號已經移除");
        if (!pushed)
            co_return QStringLiteral("試發失敗：") + pushed.error().errorDescription();
    }
    co_await refreshBroadcastContext(rt);
    co_return std::nullopt;
}

void AppModel::deleteAudienceLater(AccountRuntime &rt, qint64 audienceGroupId)
{
    if (audienceGroupId <= 0)
        return;
    const std::shared_ptr<LineClient> line = rt.line();
    QMetaObject::invokeMethod(
        this,
        [line, audienceGroupId] {
            [](std::shared_ptr<LineClient> client, qint64 id) -> QCoro::Task<> {
                const LineResult<void> deleted = co_await client->deleteAudience(id);
                Q_UNUSED(deleted)
            }(line, audienceGroupId);
        },
        Qt::QueuedConnection);
}

void AppModel::finishNarrowcast(AccountRuntime &rt, Broadcast b, const QString &message)
{
    b.status = BroadcastStatus::Draft;
    b.narrowcastPhase.clear();
    b.lastError = message;
    b.finishedAt = broadcastNow();
    rt.setBroadcastActive(b.id, false);
    saveBroadcastOn(rt, b);
    deleteAudienceLater(rt, b.audienceGroupId);
    notify(QStringLiteral("群發沒有送出"), QStringLiteral("「") + b.displayName() + QStringLiteral("」：") + message);
}

QCoro::Task<> AppModel::advanceNarrowcast(Broadcast b, AccountRuntime *runtime)
{
    if (!runtime || b.target != BroadcastTarget::Attributes || b.status != BroadcastStatus::Sending)
        co_return;
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(runtime);
    // A sweep may meet the broadcast while its start's first step still waits
    // for LINE: only one of them goes on.
    StepGuard step(*rt, b.id);
    if (!step.taken())
        co_return;
    // What the other step may have written meanwhile.
    if (const std::optional<Broadcast> stored = rt->store()->broadcast(b.id)) {
        if (stored->status != BroadcastStatus::Sending || stored->narrowcastPhase != b.narrowcastPhase)
            co_return;
        b = *stored;
    }
    const std::shared_ptr<LineClient> line = rt->line();
    const QDateTime now = broadcastNow();
    const QDateTime since = b.startedAt.value_or(now);

    if (b.narrowcastPhase == u"sending") {
        if (b.lineRequestId.isEmpty())
            co_return;
        const LineResult<NarrowcastProgress> progress = co_await line->narrowcastProgress(b.lineRequestId);
        if (!alive(self, rt) || !progress)
            co_return;
        if (progress->phase == u"succeeded") {
            b.status = BroadcastStatus::Done;
            b.narrowcastPhase.clear();
            b.finishedAt = broadcastNow();
            b.lastError.clear();
            b.sentCount = progress->successCount.value_or(0);
            b.failedCount = progress->failureCount.value_or(0);
            b.targetCount = progress->targetCount.value_or(b.sentCount);
            if (b.failedCount > 0)
                b.lastError = QStringLiteral("有 ") + number(b.failedCount)
                              + QStringLiteral(" 位沒有收到（例如發送途中封鎖了官方帳號）。");
            rt->store()->increment(BroadcastSender::usageKind, b.sentCount, QDateTime::currentDateTimeUtc());
            rt->setBroadcastActive(b.id, false);
            saveBroadcastOn(*rt, b);
            deleteAudienceLater(*rt, b.audienceGroupId);
            m_log.info(category, u"[" + rt->account().name + QStringLiteral("] 「") + b.displayName()
                                     + QStringLiteral("」LINE 已發給 ") + number(b.sentCount) + QStringLiteral(" 位"));
            co_await refreshBroadcastContext(rt);
            if (!alive(self, rt))
                co_return;
            notifyBroadcastFinished(b, *rt);
        } else if (progress->phase == u"failed") {
            finishNarrowcast(*rt, b, progress->failureText());
        } else if (since.secsTo(now) > narrowcastWaitSeconds) {
            finishNarrowcast(*rt, b, QStringLiteral("超過 14 天查不到發送結果。"));
        }
        co_return;
    }

    if (b.narrowcastPhase == u"audience") {
        const LineResult<LineAudienceStatus> audience = co_await line->audienceStatus(b.audienceGroupId);
        if (!alive(self, rt) || !audience)
            co_return;
        if (audience->status == u"IN_PROGRESS" || audience->status == u"ACTIVATING") {
            if (since.secsTo(now) > audienceWaitSeconds)
                finishNarrowcast(*rt, b, QStringLiteral("LINE 準備名單超過一天還沒好，這次先取消。可以再發一次試試。"));
            co_return;
        }
        if (audience->status != u"READY") {
            if (audience->failedType == u"AUDIENCE_GROUP_AUDIENCE_INSUFFICIENT")
                finishNarrowcast(*rt, b, QStringLiteral("標籤名單少於 50 位，LINE 不接受。請多選幾個標籤，或不要選標籤。"));
            else
                finishNarrowcast(*rt, b, QStringLiteral("LINE 準備名單失敗（") + audience->status + QStringLiteral("）。"));
            co_return;
        }
    } else if (!b.narrowcastPhase.isEmpty()) {
        co_return;
    }

    // Hand it to LINE.
    co_await refreshBroadcastContext(rt);
    if (!alive(self, rt))
        co_return;
    const std::optional<QuotaBudget> budget = quotaBudget(rt);
    std::optional<qint64> cap;
    if (!b.allowOverage && budget && budget->limit) {
        cap = std::max<qint64>(0, *budget->limit - budget->used) - budget->reserve;
        if (*cap < 1) {
            finishNarrowcast(*rt, b, QStringLiteral("可用於群發的則數是 0，這次發不出去。"));
            co_return;
        }
    }
    const std::optional<ContentDeck> deck = BroadcastChecks::deck(b, broadcastContext(rt));
    const BroadcastSender::Outcome outcome =
        co_await rt->broadcastSender().sendNarrowcast(b, deck, cap, b.shortage == ShortagePolicy::Abort);
    if (!alive(self, rt))
        co_return;
    switch (outcome.stop.kind) {
    case Stop::Kind::QuotaExceeded:
        finishNarrowcast(*rt, b, QStringLiteral("LINE 回覆本月則數不夠，沒有送出。"));
        co_return;
    case Stop::Kind::StoppedByUser:
        finishNarrowcast(*rt, b, QStringLiteral("已取消。"));
        co_return;
    case Stop::Kind::Error:
        finishNarrowcast(*rt, b, QStringLiteral("沒有送出：") + outcome.stop.message);
        co_return;
    case Stop::Kind::Finished:
        break;
    }
    b.lineRequestId = outcome.requestId.value_or(QString());
    b.narrowcastPhase = QStringLiteral("sending");
    saveBroadcastOn(*rt, b);
    m_log.info(category, u"[" + rt->account().name + QStringLiteral("] 「") + b.displayName()
                             + QStringLiteral("」已交給 LINE 依好友屬性發送"));
    if (b.lineRequestId.isEmpty())
        finishNarrowcast(*rt, b, QStringLiteral("LINE 受理了，但沒有回傳請求代碼，查不到發送結果。請到 LINE 後台確認。"));
}

// ---- export, duplicate, reserve ---------------------------------------------------------

QString AppModel::suggestedRecipientsExportName(const Broadcast &broadcast)
{
    return QStringLiteral("Vorsk 群發名單-") + broadcast.displayName() + QStringLiteral(".csv");
}

std::optional<QString> AppModel::exportBroadcastRecipients(const Broadcast &broadcast, const QString &path)
{
    AccountRuntime &rt = current();
    QStringList lines{QStringLiteral("顧客,狀態,送出時間,失敗原因,userId")};
    for (const BroadcastRecipient &row : rt.store()->recipients(broadcast.id)) {
        const QString sentAt =
            row.sentAt ? row.sentAt->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
        lines << QStringList{CsvFile::field(rt.displayNames().value(row.userId)), CsvFile::field(label(row.status)),
                             sentAt, CsvFile::field(row.error), row.userId}
                     .join(u',');
    }
    return CsvFile::write(path, lines);
}

void AppModel::duplicateBroadcast(const Broadcast &broadcast)
{
    Broadcast copy = Broadcast::named(broadcast.displayName() + QStringLiteral("（複製）"));
    copy.createdAt = broadcastNow();
    copy.content = broadcast.content;
    copy.target = broadcast.target;
    copy.filter = broadcast.filter;
    copy.shortage = broadcast.shortage;
    copy.order = broadcast.order;
    copy.priorityTag = broadcast.priorityTag;
    saveBroadcastOn(current(), copy);
}

void AppModel::setBroadcastReserve(int percent, int minimum)
{
    AccountRuntime &rt = current();
    percent = std::clamp(percent, 0, 100);
    minimum = std::max(minimum, 0);
    AppSettings settings = rt.settings();
    settings.broadcast.reservePercent = percent;
    settings.broadcast.reserveMinimum = minimum;
    rt.setSettings(settings);
    AppSettings saved = rt.savedSettings();
    saved.broadcast.reservePercent = percent;
    saved.broadcast.reserveMinimum = minimum;
    rt.setSavedSettings(saved);
    if (isSnapshotMode())
        return;
    const auto stored = rt.settingsStore().update([&](AppSettings &s) {
        s.broadcast.reservePercent = percent;
        s.broadcast.reserveMinimum = minimum;
    });
    if (!stored)
        m_log.error(category, u"[" + rt.account().name + u"] 無法儲存群發保留則數：" + stored.error().message);
}

// ---- insights and statistics ----------------------------------------------------------------

QCoro::Task<> AppModel::refreshInsights(AccountRuntime *given, bool force)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(given ? given : &current());
    if (!rt->hasSecret() || !rt->hasToken() || isSnapshotMode())
        co_return;
    const QDateTime now = broadcastNow();
    const QString today = KnowledgeStore::dayKey(now);
    if (!force && rt->insightsDay() == today)
        co_return;
    rt->setInsightsDay(today);
    const std::shared_ptr<LineClient> line = rt->line();

    const auto bot = co_await line->botInfo();
    if (!alive(self, rt))
        co_return;
    if (bot)
        rt->setBotInfo(bot.value());
    static constexpr std::array historyDays{1, 8, 31};
    for (const int days : historyDays) {
        const QDateTime date = now.addSecs(-qint64(days) * secondsPerDay);
        const LineResult<LineFollowerStats> stats = co_await line->followerStats(date);
        if (!alive(self, rt))
            co_return;
        if (stats && stats->isReady()) {
            QHash<int, LineFollowerStats> history = rt->followerHistory();
            history.insert(days, stats.value());
            rt->setFollowerHistory(history);
            if (days == 1)
                rt->setFollowerStats(stats.value());
        }
    }
    const LineResult<LineDemographics> demographics = co_await line->demographics();
    if (!alive(self, rt))
        co_return;
    if (demographics)
        rt->setDemographics(demographics.value());
    const QDateTime yesterday = now.addSecs(-secondsPerDay);
    const LineResult<LineDeliveryStats> deliveries = co_await line->messageDeliveries(yesterday);
    if (!alive(self, rt))
        co_return;
    if (deliveries)
        rt->setDeliveryYesterday(deliveries.value());
    const LineResult<LineQuota> quota = co_await line->quota();
    if (!alive(self, rt))
        co_return;
    if (quota)
        rt->setQuota(quota.value());
}

QCoro::Task<std::optional<QString>> AppModel::refreshBroadcastStats(Broadcast b, AccountRuntime *given)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(given ? given : &current());
    if (!b.hasStats())
        co_return QStringLiteral("這筆群發是 0.9.0 以前發的，LINE 沒有它的統計。");
    if (isSnapshotMode())
        co_return std::nullopt;
    const std::shared_ptr<LineClient> line = rt->line();
    LineResult<LineMessageStats> stats = unexpected(LineAPIError{});
    if (!b.lineRequestId.isEmpty()) {
        stats = co_await line->messageEvent(b.lineRequestId);
    } else {
        const QDateTime from = b.startedAt.value_or(b.createdAt);
        stats = co_await line->unitStats(b.statsUnit, from, QDateTime::currentDateTimeUtc());
    }
    if (!alive(self, rt))
        co_return QStringLiteral("帳號已經移除");
    if (!stats)
        co_return QStringLiteral("讀不到統計：") + stats.error().errorDescription();
    QHash<QString, LineMessageStats> all = rt->broadcastStats();
    all.insert(b.id, stats.value());
    rt->setBroadcastStats(all);
    co_return std::nullopt;
}

std::optional<qint64> AppModel::followerChange(const AccountRuntime &rt, int since) const
{
    const auto yesterday = rt.followerHistory().constFind(1);
    const auto earlier = rt.followerHistory().constFind(since);
    if (yesterday == rt.followerHistory().constEnd() || earlier == rt.followerHistory().constEnd()
        || !yesterday->followers || !earlier->followers)
        return std::nullopt;
    return *yesterday->followers - *earlier->followers;
}

} // namespace OstrelApp
