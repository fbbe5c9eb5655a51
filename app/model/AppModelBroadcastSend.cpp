// The tasks that carry a started broadcast out and take its outcome: the list
// send (through the account's sender, with the progress the page shows) and the
// all-friends send, and the notification when either ends. The sender keeps
// every list row's retry key on disk before its request, so what a crash, a quit
// or an error cut off goes again under the same key, and an all-friends request
// whose answer never came waits for the user to confirm that LINE did not send it.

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

constexpr int listBatchSize = 100;
constexpr std::chrono::milliseconds listPause{250};

} // namespace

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
    // The send's reads and writes run on the account's writer, each behind the
    // writes asked there before it, never on this thread.
    QCoro::Task<BroadcastSender::Outcome> sending =
        rt->broadcastSender().sendList(&writer(rt->accountId()), id, started.content, std::move(deck), std::move(names),
                                       unit, listBatchSize, listPause, std::move(progress));
    const BroadcastSender::Outcome outcome = co_await std::move(sending);
    if (!alive(self, rt))
        co_return;
    rt->setBroadcastProgress(id, std::nullopt);

    // The outcome read off the GUI thread. The claim stays until it is stored,
    // so no reload meanwhile takes the send for one an earlier process left.
    using Outcome = std::pair<std::optional<Broadcast>, QMap<BroadcastRecipient::Status, qint64>>;
    const std::shared_ptr<KnowledgeStore> store = rt->store();
    QFuture<Outcome> reading = QtConcurrent::run([store, id] { return Outcome{store->broadcast(id), store->recipientCounts(id)}; });
    const Outcome read = co_await reading;
    if (!alive(self, rt))
        co_return;
    Broadcast b = read.first.value_or(started);
    const QMap<BroadcastRecipient::Status, qint64> &counts = read.second;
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
    BroadcastSave save{b, read.first, std::nullopt, 0};
    const BroadcastSaved saved = co_await saveBroadcastOn(rt, std::move(save));
    if (!alive(self, rt))
        co_return;
    rt->setBroadcastActive(id, false);
    // Not stored: the record still says "sending", and with the claim gone
    // the reading settles it from its rows.
    if (!saved.stored)
        rt->reloadBroadcasts();
    co_await refreshBroadcastContext(rt);
    if (!alive(self, rt))
        co_return;
    notifyBroadcastFinished(b, *rt);
}

QCoro::Task<> AppModel::runAllFriendsSend(QPointer<AccountRuntime> rt, Broadcast b, std::optional<ContentDeck> deck,
                                          std::optional<qint64> usedBefore)
{
    QPointer<AppModel> self(this);
    // The record as the start stored it.
    const Broadcast asStarted = b;
    const BroadcastSender::Outcome outcome = co_await rt->broadcastSender().sendAllFriends(b, std::move(deck));
    if (!alive(self, rt))
        co_return;
    b.finishedAt = broadcastNow();
    qint64 usage = 0;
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
        usage = count;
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
    BroadcastSave save{b, asStarted, std::nullopt, usage};
    const BroadcastSaved saved = co_await saveBroadcastOn(rt, std::move(save));
    if (!alive(self, rt))
        co_return;
    // Released once the outcome is stored: until then the record says
    // "sending", and a reload must not take it for a send cut off. One not
    // stored is read again without the claim: of unknown outcome, never sent.
    rt->setBroadcastActive(b.id, false);
    if (!saved.stored)
        rt->reloadBroadcasts();
    notifyBroadcastFinished(b, *rt);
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

} // namespace OstrelApp
