// The operator's actions of the conversations page that reach LINE or the
// account's database: a staff reply, the customer's profile, closing a
// hand-off, rating a reply and clearing the conversations.

#include "app/model/AppModel.h"

#include "core/errors/ErrorText.h"
#include "core/line/InboundMedia.h"
#include "core/util/Text.h"

#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const QString manualCategory = QStringLiteral("manual");
const QString handoffCategory = QStringLiteral("handoff");

// The ratings' writes, one at a time in the order they were asked for.
QThreadPool &ratingWrites()
{
    static QThreadPool pool;
    static const bool limited = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    Q_UNUSED(limited)
    return pool;
}

} // namespace

QCoro::Task<bool> AppModel::sendManualMessage(QString userId, QString text, bool pauseAI, QUuid retryKey,
                                             QString accountId)
{
    const QString trimmed = Text::trimmedWhitespace(text);
    if (trimmed.isEmpty())
        co_return false;
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(accountId.isEmpty() ? currentOrNull() : runtime(accountId));
    if (!rt)
        co_return false;
    const std::shared_ptr<LineClient> line = rt->line();
    const std::shared_ptr<KnowledgeStore> store = rt->store();
    const QString name = rt->account().name;

    std::optional<QString> token;
    if (MessageProcessor *processor = rt->processor())
        token = processor->takeReplyToken(userId, QDateTime::currentDateTimeUtc());
    const bool viaReply = token.has_value();
    // Each result is a variable initialised by its own await (not assigned
    // from one), the form that is safe with g++ 12's coroutines.
    std::optional<LineAPIError> failure;
    // Named arguments: g++ 12 mishandles braced temporaries inside co_await.
    const QStringList texts{trimmed};
    const QList<QuickReply> noButtons;
    if (viaReply) {
        rt->setReplyWindow(userId, std::nullopt);
        const LineResult<void> replied = co_await line->reply(*token, texts, noButtons);
        if (!replied)
            failure = replied.error();
    } else {
        // The composer's key of this message: a press after a lost answer goes
        // under the same key, and LINE takes the message once.
        const QUuid key = retryKey.isNull() ? QUuid::createUuid() : retryKey;
        const LineResult<void> pushed = co_await line->push(userId, texts, noButtons, key);
        if (!pushed && !pushed.error().isAlreadyAccepted())
            failure = pushed.error();
    }
    if (gone(self))
        co_return false;

    if (failure) {
        const LineAPIError &error = *failure;
        // A refused reply token is spent: nothing is resent on the operator's
        // behalf; the next press finds no token and pushes, at the quota's cost.
        if (viaReply && (error.isInvalidReplyToken() || error.statusCode == 400)) {
            if (rt)
                rt->setSendError(QStringLiteral("免費回覆的時間已經過了，這則還沒送出。再按一次送出會改用 Push，用掉 1 則訊息額度。"));
            m_log.info(manualCategory, u'[' + name + QStringLiteral("] 回覆權失效，等店家決定是否改用 Push"));
        } else {
            if (rt)
                rt->setSendError(ErrorText::line(error));
            m_log.error(manualCategory, u'[' + name + QStringLiteral("] 手動回覆失敗：") + error.errorDescription());
        }
        co_return false;
    }

    if (rt && !viaReply) {
        if (std::optional<LineQuota> quota = rt->quota()) {
            quota->used += 1;
            rt->setQuota(quota);
        }
    }
    // The history, the pause and the counters: the database's work, off the GUI
    // thread (its connection is shared with the processor).
    const int minutes = rt ? rt->settings().rules.humanModeMinutes : 0;
    const bool pause = rt && pauseAI;
    auto writes = [store, userId, trimmed, viaReply, pause, minutes]() -> std::optional<QString> {
        QStringList failures;
        if (const DatabaseExpected<qint64> stored = store->appendMessage(
                userId, QStringLiteral("staff"), trimmed, viaReply ? QStringLiteral("manualReply") : QStringLiteral("manual"));
            !stored)
            failures << stored.error().message;
        if (pause) {
            if (const DatabaseResult paused = store->setHumanMode(userId, minutes, QStringLiteral("店家手動回覆")); !paused)
                failures << paused.error().message;
        }
        if (const DatabaseResult cleared = store->clearHandoffOffer(userId); !cleared)
            failures << cleared.error().message;
        const QList<std::pair<QString, qint64>> counts{
            {QStringLiteral("replied"), 1}, {viaReply ? QStringLiteral("viaReply") : QStringLiteral("pushManual"), 1}};
        store->increment(counts, QDateTime::currentDateTime());
        if (failures.isEmpty())
            return std::nullopt;
        return failures.join(QStringLiteral("；"));
    };
    QFuture<std::optional<QString>> writing = QtConcurrent::run(std::move(writes));
    const std::optional<QString> writeFailure = co_await writing;
    if (gone(self))
        co_return true;
    m_log.info(manualCategory, u'[' + name + QStringLiteral("] 店家用 ")
                                   + (viaReply ? QStringLiteral("Reply（免費）") : QStringLiteral("Push"))
                                   + QStringLiteral(" 回覆 …") + userId.right(6) + QStringLiteral("：")
                                   + Text::prefixGraphemes(trimmed, 40));
    if (writeFailure)
        m_log.error(manualCategory, u'[' + name + QStringLiteral("] 訊息已送出，但寫入對話紀錄失敗：") + *writeFailure);
    if (!rt)
        co_return true;
    // What went out is said even when the history could not keep it: the
    // customer has the message, the thread may not show it.
    rt->setSendError(writeFailure ? std::optional<QString>(manualHistoryFailedText) : std::nullopt);
    QFuture<void> counted = rt->reloadStats();
    QFuture<void> published = rt->reloadConversations();
    co_await counted;
    co_await published;
    co_return true;
}

QCoro::Task<std::optional<QString>> AppModel::setHumanMode(QString accountId, QString userId, bool on)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(runtime(accountId));
    if (!rt)
        co_return QStringLiteral("這個帳號已經移除，沒有切換。");
    const QString name = rt->account().name;
    const int minutes = rt->settings().rules.humanModeMinutes;
    auto work = [store = rt->store(), userId, on, minutes]() -> std::optional<QString> {
        const DatabaseResult done =
            on ? store->setHumanMode(userId, minutes, QStringLiteral("店家手動切換")) : store->clearHumanMode(userId);
        if (done)
            return std::nullopt;
        return done.error().message;
    };
    QFuture<std::optional<QString>> writing = QtConcurrent::run(std::move(work));
    const std::optional<QString> failed = co_await writing;
    if (gone(self) || !rt)
        co_return failed;
    if (failed)
        m_log.error(manualCategory, u'[' + name + (on ? QStringLiteral("] 無法切換為真人接手：") : QStringLiteral("] 無法交還 AI："))
                                        + *failed);
    // Either way the thread shows what the database holds.
    QFuture<void> published = rt->reloadConversations();
    co_await published;
    if (failed)
        co_return (on ? QStringLiteral("沒能切換為由你接手，請再試一次。") : QStringLiteral("沒能交還 AI，請再試一次。"));
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppModel::saveCustomerNote(QString accountId, CustomerNote note)
{
    const WriteCount counted(this);
    QPointer<AppModel> self(this);
    if (!runtime(accountId))
        co_return QStringLiteral("這個帳號已經移除，備註沒有儲存。");
    QCoro::Task<std::optional<QString>> writing =
        writeStore(accountId, [note](KnowledgeStore &store) { return store.writeCustomerNote(note); }, manualCategory,
                   QStringLiteral("無法儲存顧客備註："));
    const std::optional<QString> failed = co_await writing;
    if (gone(self))
        co_return failed;
    if (failed)
        co_return QStringLiteral("備註沒有儲存成功，請再試一次。");
    QPointer<AccountRuntime> rt(runtime(accountId));
    if (!rt)
        co_return std::nullopt;
    QFuture<void> published = rt->reloadConversations();
    co_await published;
    co_return std::nullopt;
}

QCoro::Task<QList<MessageHit>> AppModel::searchMessages(QString accountId, QString query, int limit)
{
    AccountRuntime *rt = runtime(accountId);
    if (!rt)
        co_return QList<MessageHit>();
    auto work = [store = rt->store(), query, limit] { return store->searchMessages(query, limit); };
    QFuture<QList<MessageHit>> searching = QtConcurrent::run(std::move(work));
    QList<MessageHit> hits = co_await searching;
    co_return hits;
}

QCoro::Task<std::optional<QList<ConversationMessage>>>
AppModel::threadPage(QString accountId, QString userId, std::optional<ConversationMessage> before, int limit)
{
    AccountRuntime *rt = runtime(accountId);
    if (!rt)
        co_return std::nullopt;
    auto work = [store = rt->store(), userId, before, limit]() -> std::optional<QList<ConversationMessage>> {
        DatabaseExpected<QList<ConversationMessage>> page =
            before ? store->messagesBefore(userId, *before, limit) : store->recentMessages(userId, limit);
        if (!page)
            return std::nullopt;
        return std::move(*page);
    };
    QFuture<std::optional<QList<ConversationMessage>>> reading = QtConcurrent::run(std::move(work));
    std::optional<QList<ConversationMessage>> page = co_await reading;
    co_return page;
}

std::chrono::seconds AppModel::profileBackOff(int failures, bool refused)
{
    if (refused)
        return profileRefusedBackOff;
    // 1 min, 2, 4, … up to the longest.
    const int doublings = std::clamp(failures - 1, 0, 16);
    return std::min<std::chrono::seconds>(profileFirstBackOff * (1 << doublings), profileLongestBackOff);
}

void AppModel::fetchProfileIfNeeded(const QString &userId, const std::optional<QString> &accountId)
{
    AccountRuntime *rt = accountId ? runtime(*accountId) : currentOrNull();
    if (!rt || rt->displayNames().contains(userId) || !rt->hasCredentials())
        return;
    // Asked once while a request is out, and not again before its back-off ends.
    const QString key = rt->accountId() + u'/' + userId;
    if (m_profilesAsking.contains(key))
        return;
    const auto failed = m_profileFailures.constFind(key);
    if (failed != m_profileFailures.constEnd() && m_jobClock->now() < failed->notBefore)
        return;
    m_profilesAsking.insert(key);
    [](QPointer<AppModel> self, QPointer<AccountRuntime> rt, QString user, QString key) -> QCoro::Task<> {
        const std::shared_ptr<LineClient> line = rt->line();
        const std::shared_ptr<KnowledgeStore> store = rt->store();
        const auto profile = co_await line->profile(user);
        if (gone(self))
            co_return;
        self->m_profilesAsking.remove(key);
        if (!profile) {
            const LineAPIError *error = profile.error().apiError();
            // Unknown or blocked (404): the customer's profile stays out of
            // reach, so it is asked for again only after the long wait.
            const bool refused = error && error->statusCode == 404;
            ProfileFailure &failure = self->m_profileFailures[key];
            failure.failures += 1;
            failure.notBefore = self->m_jobClock->now().addSecs(profileBackOff(failure.failures, refused).count());
            co_return;
        }
        self->m_profileFailures.remove(key);
        if (!rt)
            co_return;
        auto save = [store, user, name = profile->displayName, picture = profile->pictureUrl] {
            return store->saveProfile(user, name, picture);
        };
        QFuture<DatabaseResult> saving = QtConcurrent::run(std::move(save));
        const DatabaseResult saved = co_await saving;
        Q_UNUSED(saved) // the name shows at the next reading either way
        if (gone(self) || !rt)
            co_return;
        // The display names are the database's.
        rt->reloadConversations();
    }(this, rt, userId, key);
}

void AppModel::resolveHandoff(const QString &userId, const std::optional<QString> &accountId)
{
    AccountRuntime *rt = accountId ? runtime(*accountId) : nullptr;
    if (!rt)
        rt = currentOrNull();
    if (!rt)
        return;
    [](QPointer<AppModel> self, QPointer<AccountRuntime> rt, QString user) -> QCoro::Task<> {
        auto work = [store = rt->store(), user] { store->resolveHandoffRequests(user); };
        QFuture<void> writing = QtConcurrent::run(std::move(work));
        co_await writing;
        if (gone(self) || !rt)
            co_return;
        self->m_log.info(handoffCategory, u'[' + rt->account().name + QStringLiteral("] 已處理 ")
                                              + rt->customerName(user) + QStringLiteral(" 的轉人工請求"));
        rt->reloadConversations();
    }(this, rt, userId);
}

QCoro::Task<> AppModel::rate(QString accountId, ConversationMessage message, int rating)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(runtime(accountId));
    if (!rt || !message.id)
        co_return;
    // The previous rating is the database's at the moment of the write, not
    // the mirror's, and one write runs at a time in the order of the presses:
    // a second press before the first was published moves the counts from
    // what the first left.
    auto work = [store = rt->store(), id = *message.id, rating] {
        const int previous = store->ratings().value(id, 0);
        if (previous == rating)
            return;
        store->rate(id, rating);
        const QDateTime now = QDateTime::currentDateTime();
        QList<std::pair<QString, qint64>> counts;
        if (previous == -1)
            counts.append({QStringLiteral("ratingDown"), -1});
        else if (previous == 1)
            counts.append({QStringLiteral("ratingUp"), -1});
        if (rating == -1)
            counts.append({QStringLiteral("ratingDown"), 1});
        else if (rating == 1)
            counts.append({QStringLiteral("ratingUp"), 1});
        store->increment(counts, now);
    };
    QFuture<void> writing = QtConcurrent::run(&ratingWrites(), std::move(work));
    co_await writing;
    if (gone(self) || !rt)
        co_return;
    QFuture<void> conversations = rt->reloadConversations();
    QFuture<void> stats = rt->reloadStats();
    co_await conversations;
    co_await stats;
}

QCoro::Task<std::optional<QString>> AppModel::clearConversations(QString accountId)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(runtime(accountId));
    if (!rt)
        co_return QStringLiteral("這個帳號已經不在了，沒有清除任何對話紀錄。");
    const QString name = rt->account().name;
    auto work = [store = rt->store(), inbound = rt->inboundDirectory()]() -> std::optional<QString> {
        const DatabaseResult cleared = store->clearConversations();
        if (!cleared)
            return cleared.error().logText();
        // Only with a set that was actually read: otherwise the folder stays as it is.
        if (const std::optional<QSet<QString>> keeping = store->referencedImageFiles())
            InboundMedia::sweep(inbound, *keeping);
        return std::nullopt;
    };
    QFuture<std::optional<QString>> clearing = QtConcurrent::run(std::move(work));
    const std::optional<QString> failed = co_await clearing;
    if (gone(self))
        co_return std::nullopt;
    if (failed) {
        self->m_log.error(manualCategory, u'[' + name + QStringLiteral("] 無法清除對話紀錄：") + *failed);
        co_return QStringLiteral("對話紀錄沒有清除成功，請再試一次。");
    }
    if (!rt)
        co_return std::nullopt;
    QFuture<void> published = rt->reloadConversations();
    co_await published;
    co_return std::nullopt;
}

} // namespace OstrelApp
