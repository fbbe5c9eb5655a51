// The steps of a broadcast to friends by their attributes, one at a time per
// broadcast: waiting for the uploaded audience, handing the narrowcast to LINE
// with the quota's cap, and following LINE's progress until it is done.

#include "app/model/AppModel.h"
#include "app/model/AppModelBroadcastShared.h"

#include <QMetaObject>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

namespace OstrelApp {

using namespace Ostrel;
using namespace BroadcastOps;
using Stop = BroadcastSender::Stop;

namespace {

constexpr qint64 audienceWaitSeconds = 86400;
constexpr qint64 narrowcastWaitSeconds = 1209600;

} // namespace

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

QCoro::Task<> AppModel::finishNarrowcast(QPointer<AccountRuntime> rt, Broadcast b, std::optional<Broadcast> asRead,
                                         QString message)
{
    QPointer<AppModel> self(this);
    b.status = BroadcastStatus::Draft;
    b.narrowcastPhase.clear();
    b.lastError = message;
    b.finishedAt = broadcastNow();
    BroadcastSave save{b, std::move(asRead), std::nullopt, 0};
    const BroadcastSaved saved = co_await saveBroadcastOn(rt, std::move(save));
    if (!alive(self, rt))
        co_return;
    rt->setBroadcastActive(b.id, false);
    // Not stored: the record still follows its phase, and the next sweep
    // comes to the same end.
    if (!saved.stored)
        co_return;
    deleteAudienceLater(*rt, b.audienceGroupId);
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
    // What the other step may have written meanwhile, read off the GUI
    // thread; each save of this step is stored only while it is still so.
    const std::shared_ptr<KnowledgeStore> store = rt->store();
    const QString id = b.id;
    QFuture<std::optional<Broadcast>> reading = QtConcurrent::run([store, id] { return store->broadcast(id); });
    std::optional<Broadcast> asRead = co_await reading;
    if (!alive(self, rt))
        co_return;
    if (asRead) {
        if (asRead->status != BroadcastStatus::Sending || asRead->narrowcastPhase != b.narrowcastPhase)
            co_return;
        b = *asRead;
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
            BroadcastSave save{b, asRead, std::nullopt, b.sentCount};
            const BroadcastSaved saved = co_await saveBroadcastOn(rt, std::move(save));
            if (!alive(self, rt))
                co_return;
            rt->setBroadcastActive(b.id, false);
            // Not stored: the next sweep finds it sending still and asks LINE again.
            if (!saved.stored)
                co_return;
            deleteAudienceLater(*rt, b.audienceGroupId);
            m_log.info(category, u"[" + rt->account().name + QStringLiteral("] 「") + b.displayName()
                                     + QStringLiteral("」LINE 已發給 ") + number(b.sentCount) + QStringLiteral(" 位"));
            co_await refreshBroadcastContext(rt);
            if (!alive(self, rt))
                co_return;
            notifyBroadcastFinished(b, *rt);
        } else if (progress->phase == u"failed") {
            const QString why = progress->failureText();
            co_await finishNarrowcast(rt, b, asRead, why);
        } else if (since.secsTo(now) > narrowcastWaitSeconds) {
            const QString why = QStringLiteral("超過 14 天查不到發送結果。");
            co_await finishNarrowcast(rt, b, asRead, why);
        }
        co_return;
    }

    if (b.narrowcastPhase == u"audience") {
        const LineResult<LineAudienceStatus> audience = co_await line->audienceStatus(b.audienceGroupId);
        if (!alive(self, rt) || !audience)
            co_return;
        if (audience->status == u"IN_PROGRESS" || audience->status == u"ACTIVATING") {
            if (since.secsTo(now) > audienceWaitSeconds) {
                const QString why = QStringLiteral("LINE 準備名單超過一天還沒好，這次先取消。可以再發一次試試。");
                co_await finishNarrowcast(rt, b, asRead, why);
            }
            co_return;
        }
        if (audience->status != u"READY") {
            if (audience->failedType == u"AUDIENCE_GROUP_AUDIENCE_INSUFFICIENT") {
                const QString why = QStringLiteral("標籤名單少於 50 位，LINE 不接受。請多選幾個標籤，或不要選標籤。");
                co_await finishNarrowcast(rt, b, asRead, why);
            } else {
                const QString why = QStringLiteral("LINE 準備名單失敗（") + audience->status + QStringLiteral("）。");
                co_await finishNarrowcast(rt, b, asRead, why);
            }
            co_return;
        }
    } else if (!b.narrowcastPhase.isEmpty()) {
        co_return;
    }

    // Hand it to LINE.
    co_await refreshBroadcastContext(rt);
    if (!alive(self, rt))
        co_return;
    // The rule of the start's check: the plan's overage, the reserve and what
    // the account's other sends under way will still take.
    const std::optional<QuotaBudget> budget = BroadcastChecks::quotaBudget(broadcastContext(rt), b.id);
    const std::optional<qint64> cap = QuotaBudget::capacity(budget, b.allowOverage);
    if (cap && *cap < 1) {
        const QString why = QStringLiteral("可用於群發的則數是 0，這次發不出去。");
        co_await finishNarrowcast(rt, b, asRead, why);
        co_return;
    }
    const std::optional<ContentDeck> deck = BroadcastChecks::deck(b, broadcastContext(rt));
    const BroadcastSender::Outcome outcome =
        co_await rt->broadcastSender().sendNarrowcast(b, deck, cap, b.shortage == ShortagePolicy::Abort);
    if (!alive(self, rt))
        co_return;
    QString unsent;
    switch (outcome.stop.kind) {
    case Stop::Kind::QuotaExceeded:
        unsent = QStringLiteral("LINE 回覆本月則數不夠，沒有送出。");
        break;
    case Stop::Kind::StoppedByUser:
        unsent = QStringLiteral("已取消。");
        break;
    case Stop::Kind::Error:
        unsent = QStringLiteral("沒有送出：") + outcome.stop.message;
        break;
    case Stop::Kind::Finished:
        break;
    }
    if (outcome.stop.kind != Stop::Kind::Finished) {
        co_await finishNarrowcast(rt, b, asRead, unsent);
        co_return;
    }
    b.lineRequestId = outcome.requestId.value_or(QString());
    b.narrowcastPhase = QStringLiteral("sending");
    BroadcastSave save{b, asRead, std::nullopt, 0};
    const BroadcastSaved saved = co_await saveBroadcastOn(rt, std::move(save));
    if (!alive(self, rt))
        co_return;
    if (!saved.stored) {
        // LINE has it, and the record does not say so: the step's guard stays
        // with the claim, so no later step of this process hands it over again.
        step.keep();
        const QString unrecorded = QStringLiteral("「") + b.displayName()
                                   + QStringLiteral("」已交給 LINE，但沒有記下來；請到 LINE 後台確認發送結果，不要重發。");
        m_log.error(category, u"[" + rt->account().name + u"] " + unrecorded);
        notify(QStringLiteral("群發的狀態沒有記下來"), unrecorded);
        co_return;
    }
    b = *saved.stored;
    asRead = saved.stored;
    m_log.info(category, u"[" + rt->account().name + QStringLiteral("] 「") + b.displayName()
                             + QStringLiteral("」已交給 LINE 依好友屬性發送"));
    if (b.lineRequestId.isEmpty()) {
        const QString why = QStringLiteral("LINE 受理了，但沒有回傳請求代碼，查不到發送結果。請到 LINE 後台確認。");
        co_await finishNarrowcast(rt, b, asRead, why);
    }
}

} // namespace OstrelApp
