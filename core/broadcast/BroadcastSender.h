#pragma once

// Delivers one broadcast's messages through the account's Messaging API client
// and, for broadcasts to the shop's own customer list, records every delivery in
// the account database.
//
// A list send goes out in multicast batches, each under a retry key that is on
// disk before its request leaves (or one push per recipient when the text carries
// the customer's name). A row's key is the promise that LINE recognises the
// request again: whatever ended the send (an error, a stop, the quota, the end of
// the process), a later send of the same rows goes under the same key, LINE
// answers 409 for a request it had accepted, and nobody receives the broadcast
// twice. That holds only for the whole batch (a 409 marks every row of the
// request sent), so the planning never splits a keyed batch, and only while LINE
// remembers the key (RetryKey::lifetime): rows under an older key are marked
// failed with unknownOutcomeText instead of being sent blind. A database write
// that fails ends the send before anything more goes out, so no row ever says
// less than what LINE was asked to do.
//
// A serialized service on the thread of its client: operations interleave only at
// their waits (a request, a retry delay, the pause between batches, a read or write
// of the database), which is how a stop request reaches a list send under way. The
// list send's reads and writes of the account database run on the writer it is
// given (the account's, so they take their turn behind the account's other writes
// there) and never on the sender's thread, which is the GUI thread: each of them
// may wait for the processor's transaction and for the disk.

#include "core/broadcast/Broadcast.h"
#include "core/broadcast/BroadcastRecipient.h"
#include "core/foundation/EventLog.h"
#include "core/line/LineClient.h"
#include "core/richmenu/ContentDeck.h"
#include "core/store/KnowledgeStore.h"
#include "core/util/Waits.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace Ostrel {

class BroadcastSender final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BroadcastSender)

public:
    static constexpr int maxBatchSize = 500; // LINE's limit of one multicast
    static inline const QString usageKind = QStringLiteral("pushBroadcast");
    static inline const QString logCategory = QStringLiteral("broadcast");

    struct Stop
    {
        enum class Kind { Error, Finished, StoppedByUser, QuotaExceeded };
        Kind kind = Kind::Finished;
        QString message{}; // the user-facing reason of an error

        static Stop error(QString message) { return {Kind::Error, std::move(message)}; }
        static Stop finished() { return {Kind::Finished, {}}; }
        static Stop stoppedByUser() { return {Kind::StoppedByUser, {}}; }
        static Stop quotaExceeded() { return {Kind::QuotaExceeded, {}}; }

        friend bool operator==(const Stop &, const Stop &) = default;
    };

    struct Outcome
    {
        qint64 sent = 0;   // marked sent by this call; an all-friends send: the target count
        qint64 failed = 0; // marked failed by this call
        Stop stop{};
        std::optional<QString> requestId{}; // all friends and narrowcast only
        // The last request may have been accepted although no answer said so (a
        // transport failure or a server error through the last attempt): only a
        // look at LINE tells whether it went out.
        bool uncertain = false;

        friend bool operator==(const Outcome &, const Outcome &) = default;
    };

    using Progress = std::function<void(qint64 done, qint64 total)>;

    BroadcastSender(std::shared_ptr<KnowledgeStore> store, std::shared_ptr<LineClient> line, EventLog &log,
                    QList<std::chrono::milliseconds> retryDelays, QObject *parent = nullptr);
    // Ends the waits under way (retry delays, pauses): their sends end at once,
    // leaving every row as the database has it.
    ~BroadcastSender() override;

    // A list send of that broadcast already under way ends before its next batch
    // or push; a send that starts later clears the request.
    void requestStop(const QString &broadcastId);

    // Reads the broadcast's pending rows, stores keys and marks on `writer`, one
    // call after another, in the order the send needs them; the writer outlives
    // the sender.
    QCoro::Task<Outcome> sendList(QThreadPool *writer, QString broadcastId, BroadcastContent content,
                                  std::optional<ContentDeck> deck, QHash<QString, QString> names,
                                  std::optional<QString> aggregationUnit, int batchSize,
                                  std::chrono::milliseconds pause, Progress progress);
    QCoro::Task<Outcome> sendAllFriends(Broadcast broadcast, std::optional<ContentDeck> deck);
    QCoro::Task<Outcome> sendNarrowcast(Broadcast broadcast, std::optional<ContentDeck> deck,
                                        std::optional<qint64> maxCount, bool forbidPartial);

    // The failure of rows whose last request under their key got no answer and
    // whose key LINE no longer recognises (RetryKey): whether they received it
    // is unknown, and another request could reach them twice. A resume sends
    // failed rows again under new keys, so that is the user's decision.
    static inline const QString unknownOutcomeText = QStringLiteral(
        "上次發送沒有等到 LINE 的回覆，而 LINE 只在 24 小時內認得同一批的重送，已經無法確認有沒有送到。為免重複收到，沒有再發；確定沒收到再按「續發」。");

    // The sentence that replaces LINE's answer about too few friends.
    static inline const QString tooFewFriendsText =
        QStringLiteral("收得到訊息的好友要至少 100 位，LINE 才能依好友屬性發送。");

private:
    struct Delivery
    {
        enum class Kind { Delivered, AlreadyAccepted, QuotaExhausted, Rejected, FailedAfterRetries, Ended };
        Kind kind = Kind::Delivered;
        QString reason{};
        bool uncertain = false; // FailedAfterRetries: the last failure may hide an acceptance
        QString acceptedRequestId{}; // AlreadyAccepted: LINE's id of the request it took
    };
    using Request = std::function<QCoro::Task<LineResult<void>>()>;

    struct ListRun;

    QCoro::Task<Delivery> attempt(Request request);
    // `work` on the run's writer, waited for through the sender's waits: its
    // result, or nothing when the sender ended meanwhile (the call still runs to
    // its end on the writer), and then the caller returns at once without
    // touching the sender.
    template<class T>
    QCoro::Task<std::optional<T>> onWriter(const ListRun &run, std::function<T(KnowledgeStore &)> work);
    // Marks rows failed with unknownOutcomeText, counting them.
    QCoro::Task<std::optional<DatabaseResult>> setAside(ListRun &run, QStringList userIds);
    // Stores the key of a batch or push on its rows.
    QCoro::Task<std::optional<DatabaseResult>> storeKey(const ListRun &run, QStringList userIds, QUuid key);
    // Marks rows LINE took as sent and counts them in the quota's usage.
    QCoro::Task<std::optional<DatabaseResult>> markSent(ListRun &run, QStringList userIds);
    // Holds the pending rows, keeping their keys; a failed hold leaves them
    // pending, which is still what they are: not sent, under the keys they had.
    QCoro::Task<> hold(const ListRun &run);
    // Before every batch and push, and again once its key is stored: a stop
    // request holds the pending rows.
    QCoro::Task<std::optional<Stop>> stopCheck(const ListRun &run);
    // The given rows one push each; an outcome when the send ends there.
    QCoro::Task<std::optional<Outcome>> sendIndividually(ListRun &run, QList<BroadcastRecipient> rows);
    static QString databaseText(const DatabaseError &error);

    const std::shared_ptr<KnowledgeStore> m_store;
    const std::shared_ptr<LineClient> m_line;
    EventLog &m_log;
    const QList<std::chrono::milliseconds> m_retryDelays;
    QSet<QString> m_stopRequested;
    Waits m_waits;
};

} // namespace Ostrel
