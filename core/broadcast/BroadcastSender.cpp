/*
 * Carries out broadcasts against LINE as coroutines. A list send reads its pending rows, groups
 * them into multicast batches or pushes them one by one, and for each request stores the retry
 * key, sends, and then records the result; the all-friends and attribute sends are a single
 * request each. All of them go through attempt(), which repeats a request under the same key and
 * sorts the answer into a Delivery. Database work of a list send runs on the account's writer pool
 * through onWriter(). After a wait, an ended Watch or an absent result means the sender is gone,
 * and the coroutine must return without touching its members.
 */
#include "core/broadcast/BroadcastSender.h"

#include "core/broadcast/AttributeFilter.h"
#include "core/broadcast/RetryKey.h"

#include <QDateTime>
#include <QFuture>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QMap>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <vector>

namespace Ostrel {

namespace {

using Status = BroadcastRecipient::Status;

// A null result stands for "no usable key", and the callers test for it before they reuse or make
// one.
QUuid parsedKey(const QString &text)
{
    return RetryKey::fromText(text);
}

QString keyText(const QUuid &key)
{
    return RetryKey::text(key);
}

// Matches LINE's English wording by a fragment of it. Other reasons pass through unchanged, so a
// change of that wording would only bring LINE's own text back.
QString narrowcastReason(const QString &reason)
{
    return reason.contains(QStringLiteral("enough friends")) ? BroadcastSender::tooFewFriendsText : reason;
}

// An empty ID becomes an absent one, so the outcome never carries an empty request ID.
template<class D>
std::optional<QString> acceptedId(const D &delivery)
{
    if (delivery.acceptedRequestId.isEmpty())
        return std::nullopt;
    return delivery.acceptedRequestId;
}

// Holds the request identifier an all-friends or narrowcast request returns.
struct RequestIdBox
{
    // Stays absent until a request succeeds, and also when LINE's success answer brought no ID.
    std::optional<QString> value;
};

} // namespace

// The state of one list send, shared by its batches and its pushes.
struct BroadcastSender::ListRun
{
    QThreadPool *writer = nullptr; // the account's: every read and write of the send, in order
    QString broadcastId;
    BroadcastContent content;
    std::optional<ContentDeck> deck;
    // User ID to name; a user missing here gets the content built without a name.
    QHash<QString, QString> names;
    std::optional<QString> aggregationUnit;
    Progress progress;
    // The pending rows read at the start; it stays fixed, as the base for progress.
    qint64 total = 0;
    // Raised only once the store has recorded the rows, so it can lag behind what LINE took but
    // not run ahead of the rows.
    qint64 sent = 0;
    // Rows LINE refused one by one and rows set aside with an unknown outcome both count here.
    qint64 failed = 0;

    // The fourth value, the request ID, is absent: a list send consists of many requests.
    // `uncertain` says that the last request may have been taken although no answer tells so.
    Outcome outcome(Stop stop, bool uncertain = false) const { return {sent, failed, std::move(stop), std::nullopt, uncertain}; }
    // The sender ended while the send waited (the runtime goes with it, and
    // nobody takes this outcome).
    Outcome ended(bool uncertain = false) const { return outcome(Stop::error(QStringLiteral("發送被中止")), uncertain); }
    void report() const
    {
        // Failed rows count as done, so with 10 rows, 6 sent and 1 failed, this reports 7 of 10.
        if (progress)
            progress(sent + failed, total);
    }
};

BroadcastSender::BroadcastSender(std::shared_ptr<KnowledgeStore> store, std::shared_ptr<LineClient> line,
                                 EventLog &log, QList<std::chrono::milliseconds> retryDelays, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_line(std::move(line))
    , m_log(log)
    , m_retryDelays(std::move(retryDelays))
{
}

BroadcastSender::~BroadcastSender()
{
    // Sends may still be suspended at a wait when the sender goes. Ending the waits is what their
    // Watch objects and absent results report, and it is how those coroutines learn to stop.
    m_waits.end();
}

// Only notes the wish; a request already on its way is not cut off. The list send acts on it at
// its next stopCheck(), and sendList() forgets it when it starts, so a stop asked before that has
// no effect. The all-friends and attribute sends do not look at it.
void BroadcastSender::requestStop(const QString &broadcastId)
{
    m_stopRequested.insert(broadcastId);
}

QString BroadcastSender::databaseText(const DatabaseError &error)
{
    // The store's sentence, inside the brackets without its full stop.
    QString sentence = error.message;
    // The sentence goes inside brackets, where its closing mark would look out of place; only one
    // such mark is removed.
    if (sentence.endsWith(u'。'))
        sentence.chop(1);
    return QStringLiteral("記錄發送狀態失敗（") + sentence + QStringLiteral("）");
}

// Calls `request` once and then once more after each delay while the failure is one that may pass,
// so three delays mean at most four requests. The callable must send the very same request each
// time, key included, or LINE could not recognise a repeat.
QCoro::Task<BroadcastSender::Delivery> BroadcastSender::attempt(Request request)
{
    const Waits::Watch watch = m_waits.watch();
    // A copy in the coroutine's own frame, independent of the member while the coroutine is
    // suspended.
    const QList<std::chrono::milliseconds> delays = m_retryDelays;
    QString lastReason;
    bool uncertain = false;
    // No loop condition: each way out is a co_return. i counts the delays already used.
    for (qsizetype i = 0;; ++i) {
        const LineResult<void> result = co_await request();
        // Asked before the answer is read. Whatever LINE said, nobody is left to record it, so the
        // delivery counts as uncertain.
        if (watch.ended())
            co_return Delivery{Delivery::Kind::Ended, {}, true};
        if (result)
            co_return Delivery{Delivery::Kind::Delivered};
        const LineAPIError &error = result.error();
        // An earlier request under this key was taken, perhaps the previous turn of this loop
        // whose answer got lost. Callers treat it as delivered.
        if (error.isAlreadyAccepted())
            co_return Delivery{Delivery::Kind::AlreadyAccepted, {}, false, error.acceptedRequestId};
        // Stands before the 429 case below, so that a used-up quota is not waited out as if it
        // were a rate limit.
        if (error.isQuotaExceeded())
            co_return Delivery{Delivery::Kind::QuotaExhausted};
        if (error.isNetworkError()) {
            lastReason = error.message;
            uncertain = true;
        } else if (error.statusCode >= 500 || error.statusCode == 429) {
            lastReason = QStringLiteral("LINE 暫時無法處理（") + QString::number(error.statusCode) + QStringLiteral("）");
            // A server error may come after the request was taken; a rate
            // limit refuses it before.
            uncertain = error.statusCode >= 500;
        } else {
            const QString reason = error.message.isEmpty()
                                       ? QStringLiteral("LINE 拒絕了這則訊息（") + QString::number(error.statusCode)
                                             + QStringLiteral("）")
                                       : error.message;
            // The remaining refusals concern the request itself, and sending it again unchanged
            // would not help, so no delay is spent on them.
            co_return Delivery{Delivery::Kind::Rejected, reason};
        }
        // With two delays, failures at i = 0 and 1 are followed by a wait and the one at i = 2
        // ends here. An empty list means a single try.
        if (i >= delays.size())
            co_return Delivery{Delivery::Kind::FailedAfterRetries, lastReason, uncertain};
        const bool waited = co_await m_waits.sleep(delays.at(i));
        if (!waited || watch.ended())
            co_return Delivery{Delivery::Kind::Ended, {}, true};
    }
}

// Runs `work` on the writer pool and waits without blocking this thread. An absent result means
// the wait was ended, not that the work failed: it may still run, so `work` must own what it uses
// and must not refer to the sender or the coroutine's locals.
template<class T>
QCoro::Task<std::optional<T>> BroadcastSender::onWriter(const ListRun &run, std::function<T(KnowledgeStore &)> work)
{
    // The shared pointer is copied into the job, which keeps the store alive even if the sender
    // goes while the job is queued.
    QFuture<T> future = QtConcurrent::run(run.writer, [store = m_store, work = std::move(work)] { return work(*store); });
    QFutureWatcher<T> watcher;
    watcher.setFuture(future);
    // The watcher tells of the end in a later turn of the event loop, after the
    // wait below has connected to it. A wait of the database that lasts longer
    // than this is waited for again.
    constexpr std::chrono::hours patience{1};
    // The future, not the signal, decides whether the work is done; a wait that ran out of
    // patience simply starts another one.
    while (!future.isFinished()) {
        QCoro::Task<bool> waiting = m_waits.signal(&watcher, &QFutureWatcherBase::finished, patience);
        if (!co_await std::move(waiting))
            co_return std::nullopt;
    }
    co_return future.result();
}

// For rows whose earlier request has an unknown outcome and whose key LINE can no longer be asked
// about. Sending them under a new key might deliver twice, so they are marked failed with a text
// saying so, and nothing is sent.
QCoro::Task<std::optional<DatabaseResult>> BroadcastSender::setAside(ListRun &run, QStringList userIds)
{
    const QString id = run.broadcastId;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Taken before the list is moved into the job, after which userIds can no longer be counted.
    const qsizetype count = userIds.size();
    std::function<DatabaseResult(KnowledgeStore &)> work = [id, userIds = std::move(userIds), now](KnowledgeStore &store) {
        return store.markRecipients(id, userIds, Status::Failed, unknownOutcomeText, now);
    };
    QCoro::Task<std::optional<DatabaseResult>> marking = onWriter(run, std::move(work));
    const std::optional<DatabaseResult> marked = co_await std::move(marking);
    // The outer test asks whether the wait survived, the inner one whether the store succeeded.
    // Only then is the count raised, and the caller must tell the two failures apart in the same
    // way.
    if (marked && *marked)
        run.failed += count;
    co_return marked;
}

// Must have succeeded before the request leaves. If the program stops in between, the rows still
// carry the key, and a later send can repeat the request under it rather than risk a second
// delivery.
QCoro::Task<std::optional<DatabaseResult>> BroadcastSender::storeKey(const ListRun &run, QStringList userIds, QUuid key)
{
    std::function<DatabaseResult(KnowledgeStore &)> work = [id = run.broadcastId, userIds = std::move(userIds),
                                                            key = keyText(key)](KnowledgeStore &store) {
        return store.setBatchKey(id, userIds, key);
    };
    QCoro::Task<std::optional<DatabaseResult>> storing = onWriter(run, std::move(work));
    co_return co_await std::move(storing);
}

// Called for delivered and already accepted requests alike. The time is taken here, when the
// answer is in, and not when the writer gets to the job.
QCoro::Task<std::optional<DatabaseResult>> BroadcastSender::markSent(ListRun &run, QStringList userIds)
{
    const qsizetype count = userIds.size();
    std::function<DatabaseResult(KnowledgeStore &)> work = [id = run.broadcastId, userIds = std::move(userIds),
                                                            now = QDateTime::currentDateTimeUtc()](KnowledgeStore &store) {
        const DatabaseResult marked = store.markRecipients(id, userIds, Status::Sent, QString(), now);
        // Counted once they say so, in the same turn of the writer. A batch
        // LINE answers 409 for was taken under its key by a request whose
        // answer never came back, so it was never counted: it is now.
        if (marked)
            store.increment(usageKind, userIds.size(), now);
        return marked;
    };
    QCoro::Task<std::optional<DatabaseResult>> marking = onWriter(run, std::move(work));
    const std::optional<DatabaseResult> marked = co_await std::move(marking);
    if (marked && *marked)
        run.sent += count;
    co_return marked;
}

// Asks the store to hold the pending rows of this broadcast, for a send that ends on a stop or a
// used-up quota.
QCoro::Task<> BroadcastSender::hold(const ListRun &run)
{
    std::function<DatabaseResult(KnowledgeStore &)> work = [id = run.broadcastId](KnowledgeStore &store) {
        return store.holdPendingRecipients(id);
    };
    QCoro::Task<std::optional<DatabaseResult>> holding = onWriter(run, std::move(work));
    const std::optional<DatabaseResult> held = co_await std::move(holding);
    // The result is dropped on purpose: the callers end the send with their own stop reason either
    // way.
    Q_UNUSED(held)
}

// Absent means carry on. Otherwise the pending rows have been held before this returns, and the
// caller only has to end with the stop it gets.
QCoro::Task<std::optional<BroadcastSender::Stop>> BroadcastSender::stopCheck(const ListRun &run)
{
    if (!m_stopRequested.contains(run.broadcastId))
        co_return std::nullopt;
    QCoro::Task<> holding = hold(run);
    co_await std::move(holding);
    co_return Stop::stoppedByUser();
}

// Sends one push per row, for content that uses the name and for the members of a batch LINE
// refused. An absent result means the rows were all worked through, with failures counted in the
// run; an outcome means the whole send must end with it.
QCoro::Task<std::optional<BroadcastSender::Outcome>> BroadcastSender::sendIndividually(ListRun &run,
                                                                                    QList<BroadcastRecipient> rows)
{
    const Waits::Watch watch = m_waits.watch();
    const std::shared_ptr<LineClient> line = m_line;
    for (const BroadcastRecipient &row : std::as_const(rows)) {
        QCoro::Task<std::optional<Stop>> checking = stopCheck(run);
        if (const std::optional<Stop> stop = co_await std::move(checking))
            co_return run.outcome(*stop);
        // Three cases: no key gets a new one, a key still recognised is used again so that LINE
        // can answer for the earlier request, and a key no longer recognised has its row set
        // aside.
        QUuid key = parsedKey(row.batchKey);
        if (key.isNull()) {
            key = RetryKey::make(QDateTime::currentDateTimeUtc());
        } else if (!RetryKey::recognised(key, QDateTime::currentDateTimeUtc())) {
            QCoro::Task<std::optional<DatabaseResult>> settingAside = setAside(run, {row.userId});
            const std::optional<DatabaseResult> marked = co_await std::move(settingAside);
            if (!marked)
                co_return run.ended();
            if (!*marked)
                co_return run.outcome(Stop::error(databaseText(marked->error())));
            run.report();
            // Nothing was sent for this row, so the send goes on with the next one.
            continue;
        }
        QCoro::Task<std::optional<DatabaseResult>> keying = storeKey(run, {row.userId}, key);
        const std::optional<DatabaseResult> stored = co_await std::move(keying);
        if (!stored)
            co_return run.ended();
        if (!*stored)
            co_return run.outcome(Stop::error(databaseText(stored->error())));
        // The stop may have been asked while the key was being written. This is the last point at
        // which the push can still be kept back.
        QCoro::Task<std::optional<Stop>> recheck = stopCheck(run);
        if (const std::optional<Stop> stop = co_await std::move(recheck))
            co_return run.outcome(*stop);
        const auto name = run.names.constFind(row.userId);
        const QList<LineOutgoing> messages =
            run.content.messages(run.deck, name == run.names.constEnd() ? std::nullopt : std::optional<QString>(*name));
        const QString userId = row.userId;
        const std::optional<QString> unit = run.aggregationUnit;
        // Everything is captured by value, so each retry in attempt() repeats the same message
        // under the same key.
        Request push = [line, userId, messages, key, unit]() { return line->push(userId, messages, key, unit); };
        const Delivery delivery = co_await attempt(std::move(push));
        // The push had left by now and its result will not be recorded, hence uncertain.
        if (watch.ended() || delivery.kind == Delivery::Kind::Ended)
            co_return run.ended(true);
        switch (delivery.kind) {
        case Delivery::Kind::Delivered:
        case Delivery::Kind::AlreadyAccepted: {
            QCoro::Task<std::optional<DatabaseResult>> marking = markSent(run, {userId});
            const std::optional<DatabaseResult> marked = co_await std::move(marking);
            // Not uncertain, unlike above: LINE's answer is known here and only the wait for the
            // record was cut off.
            if (!marked)
                co_return run.ended();
            if (!*marked)
                co_return run.outcome(Stop::error(databaseText(marked->error())));
            break;
        }
        // This row was not sent either. It is still pending and is held together with the rows
        // after it, under the key just stored.
        case Delivery::Kind::QuotaExhausted: {
            QCoro::Task<> holding = hold(run);
            co_await std::move(holding);
            co_return run.outcome(Stop::quotaExceeded());
        }
        // A refusal concerns this one recipient, for instance a user who cannot be reached, so the
        // row is marked failed with LINE's reason and the loop goes on.
        case Delivery::Kind::Rejected: {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            std::function<DatabaseResult(KnowledgeStore &)> work = [id = run.broadcastId, userId,
                                                                    reason = delivery.reason, now](KnowledgeStore &store) {
                return store.markRecipients(id, {userId}, Status::Failed, reason, now);
            };
            QCoro::Task<std::optional<DatabaseResult>> marking = onWriter(run, std::move(work));
            const std::optional<DatabaseResult> marked = co_await std::move(marking);
            if (!marked)
                co_return run.ended();
            if (!*marked)
                co_return run.outcome(Stop::error(databaseText(marked->error())));
            run.failed += 1;
            break;
        }
        // The row is not marked, so it stays pending with its key, and a later sendList() picks it
        // up under that same key.
        case Delivery::Kind::FailedAfterRetries:
            co_return run.outcome(Stop::error(delivery.reason), delivery.uncertain);
        case Delivery::Kind::Ended:
            break;
        }
        run.report();
    }
    co_return std::nullopt;
}

// Takes its arguments by value because the coroutine outlives the call. Only pending rows are
// sent, so a later call continues where an earlier one ended, provided held rows have been made
// pending again.
QCoro::Task<BroadcastSender::Outcome> BroadcastSender::sendList(QThreadPool *writer, QString broadcastId,
                                                               BroadcastContent content,
                                                               std::optional<ContentDeck> deck,
                                                               QHash<QString, QString> names,
                                                               std::optional<QString> aggregationUnit, int batchSize,
                                                               std::chrono::milliseconds pause, Progress progress)
{
    Q_ASSERT(writer);
    const Waits::Watch watch = m_waits.watch();
    const std::shared_ptr<LineClient> line = m_line;
    // A stop left over from an earlier send of this broadcast would otherwise end the new one
    // before its first batch.
    m_stopRequested.remove(broadcastId);

    // The counts are not listed and start at their defaults of 0.
    ListRun run{writer, broadcastId, std::move(content), std::move(deck), std::move(names), std::move(aggregationUnit),
                std::move(progress)};
    std::function<QList<BroadcastRecipient>(KnowledgeStore &)> work = [broadcastId](KnowledgeStore &store) {
        return store.recipients(broadcastId, Status::Pending);
    };
    QCoro::Task<std::optional<QList<BroadcastRecipient>>> reading = onWriter(run, std::move(work));
    const std::optional<QList<BroadcastRecipient>> read = co_await std::move(reading);
    if (!read)
        co_return run.ended();
    const QList<BroadcastRecipient> rows = *read;
    run.total = rows.size();
    // Nothing pending is a normal end with zero counts, not an error.
    if (rows.isEmpty())
        co_return run.outcome(Stop::finished());

    // A multicast carries the same messages for all its users, so content that contains the name
    // has to go out as one push each.
    if (run.content.usesName()) {
        QCoro::Task<std::optional<Outcome>> pushing = sendIndividually(run, rows);
        const std::optional<Outcome> ended = co_await std::move(pushing);
        if (ended)
            co_return *ended;
        co_return run.outcome(Stop::finished());
    }

    // Batches cut off earlier go again under their own keys, with the rows
    // they held then; the rest in new batches.
    struct Batch
    {
        QUuid key;
        QList<BroadcastRecipient> members;
        // Only these keys can be too old to be recognised, and only they are tested for it below.
        bool resumed = false; // under a key an earlier send stored
    };
    std::vector<Batch> batches;
    // Holds places and not pointers, since adding to the vector may move its elements.
    QMap<QString, std::size_t> resumed; // key text -> index in batches
    QList<BroadcastRecipient> fresh;
    // Rows with keys A, none, A, B give the batches A (rows 0 and 2) and B (row 3), while row 1
    // becomes fresh. Resumed batches therefore all go before the new ones.
    for (const BroadcastRecipient &row : rows) {
        const QUuid key = parsedKey(row.batchKey);
        if (key.isNull()) {
            fresh.append(row);
            continue;
        }
        const auto it = resumed.constFind(row.batchKey);
        if (it == resumed.constEnd()) {
            resumed.insert(row.batchKey, batches.size());
            batches.push_back({key, {row}, true});
        } else {
            batches[*it].members.append(row);
        }
    }
    // A size of 0 or less becomes 1, which also keeps the loop below advancing; a size above the
    // limit is cut to it. Resumed batches keep the size they had.
    const qsizetype size = std::clamp(batchSize, 1, maxBatchSize);
    // mid() stops at the end of the list: 25 fresh rows with a size of 10 give batches of 10, 10
    // and 5, each with its own key.
    for (qsizetype start = 0; start < fresh.size(); start += size)
        batches.push_back({RetryKey::make(QDateTime::currentDateTimeUtc()), fresh.mid(start, size)});

    // Built once, without a name, as all batches carry the same messages.
    const QList<LineOutgoing> messages = run.content.messages(run.deck, std::nullopt);
    for (std::size_t i = 0; i < batches.size(); ++i) {
        // A reference into the vector, held across waits; nothing may be added to `batches` inside
        // this loop.
        const Batch &batch = batches[i];
        QCoro::Task<std::optional<Stop>> checking = stopCheck(run);
        if (const std::optional<Stop> stop = co_await std::move(checking))
            co_return run.outcome(*stop);
        QStringList userIds;
        for (const BroadcastRecipient &member : batch.members)
            userIds.append(member.userId);
        // The earlier request may have gone out to these users and LINE can no longer tell, so the
        // batch is set aside whole. No pause follows, because no request was made.
        if (batch.resumed && !RetryKey::recognised(batch.key, QDateTime::currentDateTimeUtc())) {
            QCoro::Task<std::optional<DatabaseResult>> settingAside = setAside(run, userIds);
            const std::optional<DatabaseResult> marked = co_await std::move(settingAside);
            if (!marked)
                co_return run.ended();
            if (!*marked)
                co_return run.outcome(Stop::error(databaseText(marked->error())));
            run.report();
            continue;
        }
        // On disk before the request leaves.
        QCoro::Task<std::optional<DatabaseResult>> keying = storeKey(run, userIds, batch.key);
        const std::optional<DatabaseResult> stored = co_await std::move(keying);
        if (!stored)
            co_return run.ended();
        if (!*stored)
            co_return run.outcome(Stop::error(databaseText(stored->error())));
        // A stop asked while the key was stored: the batch has not gone, and
        // its rows are held under the key they have now.
        QCoro::Task<std::optional<Stop>> recheck = stopCheck(run);
        if (const std::optional<Stop> stop = co_await std::move(recheck))
            co_return run.outcome(*stop);
        const QUuid key = batch.key;
        const std::optional<QString> unit = run.aggregationUnit;
        Request multicast = [line, userIds, messages, key, unit]() {
            return line->multicast(userIds, messages, key, unit);
        };
        const Delivery delivery = co_await attempt(std::move(multicast));
        // The multicast has left but its result cannot be recorded any more, so the outcome is
        // uncertain.
        if (watch.ended() || delivery.kind == Delivery::Kind::Ended)
            co_return run.ended(true);
        switch (delivery.kind) {
        case Delivery::Kind::Delivered:
        case Delivery::Kind::AlreadyAccepted: {
            QCoro::Task<std::optional<DatabaseResult>> marking = markSent(run, userIds);
            const std::optional<DatabaseResult> marked = co_await std::move(marking);
            if (!marked)
                co_return run.ended();
            if (!*marked)
                co_return run.outcome(Stop::error(databaseText(marked->error())));
            break;
        }
        // The batch was refused and its rows are still pending, so holding the pending rows covers
        // it and all batches after it.
        case Delivery::Kind::QuotaExhausted: {
            QCoro::Task<> holding = hold(run);
            co_await std::move(holding);
            co_return run.outcome(Stop::quotaExceeded());
        }
        case Delivery::Kind::Rejected: {
            m_log.warning(logCategory, QStringLiteral("一批 ") + QString::number(userIds.size())
                                           + QStringLiteral(" 位被 LINE 退回（") + delivery.reason
                                           + QStringLiteral("），改成逐一發送"));
            // LINE refused the whole request, so nothing of it went out: each
            // member goes again under a key of its own.
            QList<BroadcastRecipient> members;
            // Only the user and the position are carried over. With the batch key left in,
            // sendIndividually() would push each member under the same key, and LINE could take
            // the second push for a repeat of the first.
            for (const BroadcastRecipient &member : batch.members) {
                BroadcastRecipient clean;
                clean.userId = member.userId;
                clean.position = member.position;
                members.append(clean);
            }
            QCoro::Task<std::optional<Outcome>> pushing = sendIndividually(run, members);
            const std::optional<Outcome> ended = co_await std::move(pushing);
            // Checked before the result, because an ended sender outweighs whatever the pushes
            // returned.
            if (watch.ended())
                co_return run.ended(true);
            if (ended)
                co_return *ended;
            break;
        }
        // The rows stay pending under their stored key, so the next send repeats this very batch
        // first and LINE can say whether it was taken.
        case Delivery::Kind::FailedAfterRetries:
            co_return run.outcome(Stop::error(delivery.reason), delivery.uncertain);
        case Delivery::Kind::Ended:
            break;
        }
        run.report();
        // The pause lies only between batches: three batches mean two pauses, and the send
        // finishes without waiting after the last.
        if (i + 1 < batches.size()) {
            QCoro::Task<bool> pausing = m_waits.sleep(pause);
            const bool waited = co_await std::move(pausing);
            if (!waited || watch.ended())
                co_return run.ended();
        }
    }
    co_return run.outcome(Stop::finished());
}

// One request to all friends, without recipient rows. Nothing is written to the store here, so the
// caller has to keep what the outcome says.
QCoro::Task<BroadcastSender::Outcome> BroadcastSender::sendAllFriends(Broadcast broadcast,
                                                                     std::optional<ContentDeck> deck)
{
    const Waits::Watch watch = m_waits.watch();
    const std::shared_ptr<LineClient> line = m_line;
    // A key the broadcast already carries is used again, so that repeating an interrupted send is
    // recognised as the same request. Otherwise a new random key serves the retries of this call.
    QUuid key = parsedKey(broadcast.requestKey);
    if (key.isNull())
        key = QUuid::createUuid();
    const QList<LineOutgoing> messages = broadcast.content.messages(deck, std::nullopt);
    // attempt() takes a request without a value, so the ID LINE returns travels beside it in this
    // box, shared by the request and the code after it.
    const auto box = std::make_shared<RequestIdBox>();
    Request request = [line, messages, key, box]() -> QCoro::Task<LineResult<void>> {
        // The inner lambda gets its values as parameters, which are copied into the coroutine's
        // frame. Captures would live in the lambda object instead and be gone once that is
        // destroyed, even with the coroutine still suspended.
        return [](std::shared_ptr<LineClient> line, QList<LineOutgoing> messages, QUuid key,
                  std::shared_ptr<RequestIdBox> box) -> QCoro::Task<LineResult<void>> {
            const LineResult<std::optional<QString>> sent = co_await line->broadcast(messages, key);
            if (!sent)
                co_return unexpected(sent.error());
            box->value = sent.value();
            co_return LineResult<void>();
        }(line, messages, key, box);
    };
    const Delivery delivery = co_await attempt(std::move(request));
    if (watch.ended() || delivery.kind == Delivery::Kind::Ended)
        co_return Outcome{0, 0, Stop::error(QStringLiteral("發送被中止")), std::nullopt, true};
    switch (delivery.kind) {
    case Delivery::Kind::Delivered:
        // The sent count is the broadcast's own target count, since the answer brings only an ID
        // and no number.
        co_return Outcome{broadcast.targetCount, 0, Stop::finished(), box->value};
    case Delivery::Kind::AlreadyAccepted:
        // The request LINE took before, to follow it and read its statistics.
        co_return Outcome{broadcast.targetCount, 0, Stop::finished(), acceptedId(delivery)};
    case Delivery::Kind::QuotaExhausted:
        co_return Outcome{0, 0, Stop::quotaExceeded(), std::nullopt};
    case Delivery::Kind::Rejected:
        co_return Outcome{0, 0, Stop::error(delivery.reason), std::nullopt};
    // Falls through to the shared return below; an ended delivery has already returned above and
    // is listed to complete the switch.
    case Delivery::Kind::FailedAfterRetries:
    case Delivery::Kind::Ended:
        break;
    }
    co_return Outcome{0, 0, Stop::error(delivery.reason), std::nullopt, delivery.uncertain};
}

// One request that LINE narrows by audience, attributes and limit. Being accepted does not say how
// many people get the message, so the counts stay 0 even on success, and the request ID is what
// the caller has to follow.
QCoro::Task<BroadcastSender::Outcome> BroadcastSender::sendNarrowcast(Broadcast broadcast,
                                                                     std::optional<ContentDeck> deck,
                                                                     std::optional<qint64> maxCount, bool forbidPartial)
{
    const Waits::Watch watch = m_waits.watch();
    const std::shared_ptr<LineClient> line = m_line;
    QUuid key = parsedKey(broadcast.requestKey);
    if (key.isNull())
        key = QUuid::createUuid();
    const QList<LineOutgoing> messages = broadcast.content.messages(deck, std::nullopt);
    std::optional<QJsonObject> recipient;
    // Without a positive group ID no recipient is given, and only the attributes narrow the
    // request.
    if (broadcast.audienceGroupId > 0)
        recipient = QJsonObject{{QStringLiteral("type"), QStringLiteral("audience")},
                                {QStringLiteral("audienceGroupId"), broadcast.audienceGroupId}};
    const std::optional<QJsonObject> demographic = broadcast.attributes.demographicJSON();
    std::optional<QJsonObject> limit;
    // A maximum below 1 is raised to 1, so 0 is sent as 1. Without maxCount no limit object is
    // sent at all, and forbidPartial then has no effect.
    if (maxCount)
        limit = QJsonObject{{QStringLiteral("max"), std::max<qint64>(*maxCount, 1)},
                            {QStringLiteral("upToRemainingQuota"), true},
                            {QStringLiteral("forbidPartialDelivery"), forbidPartial}};
    const auto box = std::make_shared<RequestIdBox>();
    // Built like the request in sendAllFriends(): values pass as parameters into the inner
    // coroutine, and the box brings the ID back.
    Request request = [line, messages, recipient, demographic, limit, key, box]() -> QCoro::Task<LineResult<void>> {
        return [](std::shared_ptr<LineClient> line, QList<LineOutgoing> messages, std::optional<QJsonObject> recipient,
                  std::optional<QJsonObject> demographic, std::optional<QJsonObject> limit, QUuid key,
                  std::shared_ptr<RequestIdBox> box) -> QCoro::Task<LineResult<void>> {
            const LineResult<std::optional<QString>> sent =
                co_await line->narrowcast(messages, recipient, demographic, limit, key);
            if (!sent)
                co_return unexpected(sent.error());
            box->value = sent.value();
            co_return LineResult<void>();
        }(line, messages, recipient, demographic, limit, key, box);
    };
    const Delivery delivery = co_await attempt(std::move(request));
    if (watch.ended() || delivery.kind == Delivery::Kind::Ended)
        co_return Outcome{0, 0, Stop::error(QStringLiteral("發送被中止")), std::nullopt, true};
    switch (delivery.kind) {
    case Delivery::Kind::Delivered:
        co_return Outcome{0, 0, Stop::finished(), box->value};
    case Delivery::Kind::AlreadyAccepted:
        // The ID of the request LINE took earlier, so that its progress can still be followed.
        co_return Outcome{0, 0, Stop::finished(), acceptedId(delivery)};
    case Delivery::Kind::QuotaExhausted:
        co_return Outcome{0, 0, Stop::quotaExceeded(), std::nullopt};
    case Delivery::Kind::Rejected:
        // Only this kind of send translates the reason, since only a narrowed request can fail for
        // reaching too few friends.
        co_return Outcome{0, 0, Stop::error(narrowcastReason(delivery.reason)), std::nullopt};
    case Delivery::Kind::FailedAfterRetries:
    case Delivery::Kind::Ended:
        break;
    }
    // Reached when the retries ran out. `uncertain` is passed on, so the caller can tell a request
    // that may have been taken from one that was refused.
    co_return Outcome{0, 0, Stop::error(narrowcastReason(delivery.reason)), std::nullopt, delivery.uncertain};
}

} // namespace Ostrel
