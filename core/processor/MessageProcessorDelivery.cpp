// Delivery of outcomes: reply while the token is fresh, else push; count, store,
// carry out a hand-off, log and publish the record.

#include "core/processor/MessageProcessor.h"

#include "core/line/LineClient.h"
#include "core/util/ThreadHop.h"
#include "core/settings/AppSettings.h"
#include "core/settings/GlobalSettingsStore.h"
#include "core/store/KnowledgeStore.h"
#include "core/util/Instant.h"

#include <QMutexLocker>
#include <QUuid>

#include <QCoro/QCoroTimer>

namespace Ostrel {

namespace {

const QString s_line = QStringLiteral("line");
const QString s_queue = QStringLiteral("queue");

// The usage counter of an outcome kind, for the kinds that have one.
std::optional<QString> kindCounter(ProcessingOutcome::Kind kind)
{
    using K = ProcessingOutcome::Kind;
    switch (kind) {
    case K::Faq:
        return QStringLiteral("faq");
    case K::Generated:
        return QStringLiteral("generated");
    case K::Greeting:
        return QStringLiteral("greeting");
    case K::ForbiddenOffer:
        return QStringLiteral("offer");
    case K::NoAnswer:
        return QStringLiteral("noAnswer");
    case K::Handoff:
        return QStringLiteral("handoff");
    default:
        return std::nullopt;
    }
}

// A processor built without a LINE client sends nothing and says so.
LineAPIError noClient()
{
    return LineAPIError{0, QStringLiteral("沒有可用的 LINE 連線"), QString()};
}

} // namespace

QCoro::Task<void> MessageProcessor::awaitSettled(std::shared_ptr<const ForwardReceipt> receipt)
{
    // The service that used the token may not have answered our forward yet.
    constexpr std::chrono::milliseconds step{50};
    std::chrono::milliseconds waited{0};
    while (!receipt->settled() && waited < receipt->patience()) {
        auto pause = QCoro::sleepFor(step);
        co_await pause;
        waited += step;
    }
}

QCoro::Task<LineResult<void>> MessageProcessor::sendReply(QString replyToken, QList<LineOutgoing> messages)
{
    LineClient *line = m_deps.line;
    if (!line)
        co_return unexpected(noClient());
    co_return co_await ThreadHop::call(thread(), line->thread(),
                                       [&] { return line->reply(replyToken, messages); });
}

QUuid MessageProcessor::pushRetryKey(const LineEvent &event)
{
    static const QUuid space(QStringLiteral("7b3e6a0c-5f1d-4c3a-9d9e-2f6f3b8e4a11"));
    if (!event.webhookEventId)
        return QUuid::createUuid();
    return QUuid::createUuidV5(space, *event.webhookEventId);
}

QCoro::Task<void> MessageProcessor::markSending(EventRun &current, WebhookJournal::Stage stage)
{
    if (current.seq == 0 || current.stage >= stage) {
        // Already marked (a run after a crash): what this run wrote goes on
        // disk before the request all the same.
        (void)co_await writesSynced();
        co_return;
    }
    advanceStage(current, stage);
    // On disk before the request leaves: a crash after it must not send again
    // what may have arrived. The account database records the step beside the
    // event's other writes, so its one sync is all the request waits for; the
    // journal's mark follows with the round that sync belongs to, and a run
    // after a crash reads the step from whichever of the two has it.
    if (current.eventId && m_deps.store && m_deps.store->markEventSending(*current.eventId, int(stage))) {
        const DatabaseResult synced = co_await writesSynced();
        if (synced)
            co_return;
    }
    // Without an identifier to record it under (or a database that refused
    // the mark or its sync), the journal's mark itself goes first: the flush
    // puts the account database's writes on disk before it (the journal's
    // prerequisite). The other lanes go on meanwhile, and their marks share
    // the commit.
    (void)co_await journalFlushed();
}

QCoro::Task<LineResult<void>> MessageProcessor::sendPush(QString to, QList<LineOutgoing> messages,
                                                         std::optional<QUuid> key)
{
    LineClient *line = m_deps.line;
    if (!line)
        co_return unexpected(noClient());
    const QUuid retryKey = key.value_or(QUuid::createUuid());
    co_return co_await ThreadHop::call(thread(), line->thread(),
                                       [&] { return line->push(to, messages, retryKey, std::nullopt); });
}

QCoro::Task<LineResult<void>> MessageProcessor::sendPushTexts(QString to, QStringList texts,
                                                              QList<QuickReply> quickReplies)
{
    LineClient *line = m_deps.line;
    if (!line)
        co_return unexpected(noClient());
    // What led to this push (a hand-off, a booking's acceptance) is on disk first.
    (void)co_await writesSynced();
    const QUuid retryKey = QUuid::createUuid();
    co_return co_await ThreadHop::call(thread(), line->thread(),
                                       [&] { return line->push(to, texts, quickReplies, retryKey); });
}

QCoro::Task<void> MessageProcessor::deliver(EventRun &current, ProcessingOutcome outcome, LineEvent event,
                                            QString userId, QString question, QDateTime receivedAt,
                                            bool logConversation)
{
    // A stopped processor answers nobody and hands nothing over: the service
    // stopped or the account was removed while this event was on its way.
    if (current.stopped()) {
        // The event stays in the journal and is answered at the next start.
        current.interrupted = true;
        log(LogLevel::Info, s_queue, tag() + u"服務已停止，不再回覆 …" + userId.right(6));
        co_return;
    }
    const AppSettings settings = currentSettings();
    KnowledgeStore &store = *m_deps.store;

    const QList<LineOutgoing> messages = outcome.outgoing();
    DeliveryRoute route = DeliveryRoute::None;
    QList<std::pair<QString, qint64>> counts;
    std::optional<QDateTime> countedAt;

    if (!messages.isEmpty()) {
        const double age = receivedAt.msecsTo(Instant::now()) / 1000.0;
        const double deadline = m_deps.global ? m_deps.global->current().replyDeadlineSeconds : 25.0;
        // How far an earlier run of this event got before a crash cut it off.
        const bool wasReplying = current.stage == WebhookJournal::Stage::Replying;
        const bool wasPushing = current.stage == WebhookJournal::Stage::Pushing;
        bool push = true;
        if (event.replyToken && !wasPushing && (age < deadline || wasReplying)) {
            current.tokenUsed = true;
            co_await markSending(current, WebhookJournal::Stage::Replying);
            const auto replied = co_await sendReply(*event.replyToken, messages);
            if (replied) {
                route = DeliveryRoute::Reply;
                push = false;
            } else if (wasReplying && replied.error().isInvalidReplyToken() && settings.forward.validURLs().isEmpty()) {
                // The earlier run's reply went out before the crash and used the
                // token: the customer has the answer.
                log(LogLevel::Info, s_line, tag() + u"回覆權已在中斷前使用，不再補送");
                route = DeliveryRoute::Reply;
                push = false;
            } else {
                const LineAPIError &error = replied.error();
                bool answeredElsewhere = false;
                std::shared_ptr<const ForwardReceipt> receipt;
                if (error.isInvalidReplyToken() && !settings.forward.validURLs().isEmpty()) {
                    QMutexLocker lock(&m_queueLock);
                    receipt = m_receipts.value(current.seq);
                }
                if (receipt) {
                    auto settling = awaitSettled(receipt);
                    co_await settling;
                    answeredElsewhere = receipt->delivered();
                }
                if (answeredElsewhere) {
                    // A service that received this webhook answered with the token.
                    log(LogLevel::Info, s_line, tag() + u"回覆權已被轉發的服務使用，Vorsk不再補送");
                    route = DeliveryRoute::Other;
                    push = false;
                } else if (error.isInvalidReplyToken() || error.statusCode == 400) {
                    log(LogLevel::Warning, s_line, u"Reply 失敗（" + error.message + u"），改用 Push");
                } else {
                    log(LogLevel::Warning, s_line, u"Reply 失敗：" + error.errorDescription() + u"，改用 Push");
                }
            }
        } else {
            log(LogLevel::Info, s_line,
                u"處理耗時 " + QString::number(age, 'f', 1) + u" 秒，超過門檻改用 Push");
        }
        if (push) {
            co_await markSending(current, WebhookJournal::Stage::Pushing);
            const std::optional<QUuid> retryKey = pushRetryKey(event);
            const auto pushed = co_await sendPush(userId, messages, retryKey);
            // LINE already took this push (an earlier run's, cut off by a crash).
            if (pushed || pushed.error().isAlreadyAccepted()) {
                route = DeliveryRoute::Push;
            } else {
                store.increment(QStringLiteral("error"), 1, Instant::now());
                log(LogLevel::Error, s_line, u"Push 也失敗：" + pushed.error().errorDescription());
                route = DeliveryRoute::Failed;
            }
        }
        if (logConversation && (route == DeliveryRoute::Reply || route == DeliveryRoute::Push)) {
            const QDateTime now = Instant::now();
            countedAt = now;
            (void)store.appendMessage(userId, QStringLiteral("assistant"), outcome.sentText(), outcome.source);
            counts = {
                {QStringLiteral("replied"), 1},
                {route == DeliveryRoute::Reply ? QStringLiteral("viaReply") : QStringLiteral("pushAuto"), 1},
                {QStringLiteral("elapsedMs"), std::max<qint64>(receivedAt.msecsTo(now), 1)},
                {QStringLiteral("elapsedCount"), 1},
            };
        }
    }

    // The answer is on its way or done with: what follows names the customer
    // (the owners' alert of a hand-off, the published record).
    co_await profileSettled(current);

    // The event's counters in one commit: each costs the disk a write of its own.
    if (const auto counter = kindCounter(outcome.kind))
        counts.append({*counter, 1});
    if (!counts.isEmpty())
        store.increment(counts, countedAt.value_or(Instant::now()));
    if (outcome.kind == ProcessingOutcome::Kind::Handoff) {
        const QString reason = outcome.lastNote();
        (void)store.setHumanMode(userId, settings.rules.humanModeMinutes, reason);
        (void)store.addHandoffRequest(userId, reason, question);
        co_await notifyOwners(userId, question, reason);
        co_await callHandoffHandler(userId, question);
    }

    log(LogLevel::Info, s_queue,
        tag() + enumToString(outcome.kind) + u' ' + enumToString(route) + u' '
            + QString::asprintf("%.1fs", outcome.elapsed) + u" 來源=" + outcome.source + u' '
            + outcome.notes.join(u"；"));

    emitRecord(ProcessedRecord{
        .userId = userId,
        .question = question,
        .outcome = std::move(outcome),
        .deliveredVia = route,
        .date = Instant::now(),
    });
}

} // namespace Ostrel
