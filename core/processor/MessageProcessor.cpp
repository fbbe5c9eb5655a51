#include "core/processor/MessageProcessor.h"

#include "core/foundation/EventLog.h"
#include "core/booking/Booking.h"
#include "core/booking/BookingConversations.h"
#include "core/booking/EngineBookingExtractor.h"
#include "core/processor/ThreadedBookingExtractor.h"
#include "core/processor/KnowledgeBookingStore.h"
#include "core/booking/QuoteRequest.h"
#include "core/util/ThreadHop.h"
#include "core/settings/AppSettings.h"
#include "core/settings/ReplyRules.h"
#include "core/settings/SettingsStore.h"
#include "core/util/Instant.h"

#include "core/server/WarningThrottle.h"
#include "core/store/KnowledgeStore.h"
#include "core/util/Text.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutexLocker>
#include <QTime>

#include <QCoro/QCoroTimer>

#include <limits>
#include <utility>

namespace Ostrel {

namespace {

// Queued signals carry records across threads.
const int s_recordTypeRegistered = [] {
    qRegisterMetaType<Ostrel::ProcessedRecord>();
    qRegisterMetaType<Ostrel::ProcessingOutcome>();
    return 0;
}();

template<class Handler, class... Args>
QCoro::Task<void> awaitCallback(QThread *home, Handler handler, QPointer<QObject> receiver, bool hasReceiver,
                                Args... args)
{
    if (!handler)
        co_return;
    if (hasReceiver && receiver.isNull())
        co_return;
    QThread *target = hasReceiver ? receiver->thread() : home;
    co_await ThreadHop::call(home, target, [&]() -> QCoro::Task<void> {
        // The receiver may have gone while the coroutine moved to its thread.
        if (hasReceiver && receiver.isNull())
            return []() -> QCoro::Task<void> { co_return; }();
        return handler(args...);
    });
}

} // namespace

// The consumer's wait for work. Ready when the consumer was stopped, or when an
// event is waiting (in memory or in the journal) and no other consumer is still
// inside an event (a consumer stopped mid-event finishes it before a new one
// may begin).
class MessageProcessor::NextEvent
{
public:
    NextEvent(MessageProcessor *processor, std::shared_ptr<std::atomic<bool>> stopped)
        : m_processor(processor), m_stopped(std::move(stopped))
    {
    }

    bool await_ready() const { return ready(); }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_processor->m_waiter = waiter;
        m_processor->m_waiterStopped = m_stopped;
    }
    // False when the consumer was stopped.
    bool await_resume() const { return !m_stopped->load(); }

    bool ready() const
    {
        if (m_stopped->load())
            return true;
        if (m_processor->m_handling)
            return false;
        return !m_processor->m_pending.empty() || m_processor->m_queueDepth.load() > 0;
    }

private:
    MessageProcessor *m_processor;
    std::shared_ptr<std::atomic<bool>> m_stopped;
};

MessageProcessor::MessageProcessor(Dependencies deps, QObject *parent) : QObject(parent), m_deps(std::move(deps))
{
    (void)s_recordTypeRegistered;
    m_repeats = new WarningThrottle(m_deps.log ? *m_deps.log : EventLog::shared(), QStringLiteral("queue"), 1,
                                    repeatWindow, LogLevel::Info, this);
    m_journal = m_deps.journal;
    if (!m_journal) {
        auto opened = WebhookJournal::open(QStringLiteral(":memory:"));
        if (opened)
            m_journal = std::move(*opened);
    }
    makeConversations();
}

MessageProcessor::~MessageProcessor()
{
    m_destroying = true;
    {
        QMutexLocker lock(&m_queueLock);
        m_accepting = false;
        if (m_consumerStopped)
            m_consumerStopped->store(true);
    }
    // Downloads cut off here never finish: their messages say so.
    for (auto it = m_downloads->cbegin(); it != m_downloads->cend(); ++it) {
        InboundMedia::Attachment attachment = it.value();
        attachment.note = s_downloadCutOffNote.toString();
        if (m_deps.store)
            m_deps.store->updateMessage(it.key(), attachment.text(), attachment.source());
    }
    m_downloads->clear();
    // A consumer waiting for its next event ends here; it touches nothing after
    // learning that it was stopped. Whatever was not handled stays in the journal.
    if (auto waiter = std::exchange(m_waiter, {}))
        waiter.resume();
}

QString MessageProcessor::tag() const
{
    if (m_deps.accountName.isEmpty())
        return {};
    return u'[' + m_deps.accountName + u"] ";
}

// ---- callbacks -------------------------------------------------------------------

template<class Handler>
void MessageProcessor::storeCallback(Callback<Handler> &slot, QObject *receiver, Handler handler)
{
    QMutexLocker locker(&m_handlerLock);
    slot.handler = std::move(handler);
    slot.receiver = receiver;
    slot.hasReceiver = receiver != nullptr;
}

void MessageProcessor::setHandoffHandler(QObject *receiver, HandoffHandler handler)
{
    storeCallback(m_handoffHandler, receiver, std::move(handler));
}

void MessageProcessor::setBookingHandler(QObject *receiver, BookingHandler handler)
{
    storeCallback(m_bookingHandler, receiver, std::move(handler));
}

void MessageProcessor::setQuoteHandler(QObject *receiver, QuoteHandler handler)
{
    storeCallback(m_quoteHandler, receiver, std::move(handler));
}

void MessageProcessor::setMediaHandler(QObject *receiver, MediaHandler handler)
{
    storeCallback(m_mediaHandler, receiver, std::move(handler));
}

void MessageProcessor::setReplyWindowHandler(QObject *receiver, ReplyWindowHandler handler)
{
    storeCallback(m_replyWindowHandler, receiver, std::move(handler));
}

QCoro::Task<void> MessageProcessor::callHandoffHandler(QString userId, QString text)
{
    Callback<HandoffHandler> callback;
    {
        QMutexLocker lock(&m_handlerLock);
        callback = m_handoffHandler;
    }
    co_await awaitCallback(thread(), std::move(callback.handler), callback.receiver, callback.hasReceiver,
                           std::move(userId), std::move(text));
}

QCoro::Task<void> MessageProcessor::callBookingHandler(Booking booking)
{
    Callback<BookingHandler> callback;
    {
        QMutexLocker lock(&m_handlerLock);
        callback = m_bookingHandler;
    }
    co_await awaitCallback(thread(), std::move(callback.handler), callback.receiver, callback.hasReceiver,
                           std::move(booking));
}

QCoro::Task<void> MessageProcessor::callQuoteHandler(QuoteRequest request)
{
    Callback<QuoteHandler> callback;
    {
        QMutexLocker lock(&m_handlerLock);
        callback = m_quoteHandler;
    }
    co_await awaitCallback(thread(), std::move(callback.handler), callback.receiver, callback.hasReceiver,
                           std::move(request));
}

QCoro::Task<void> MessageProcessor::callMediaHandler(QString userId)
{
    Callback<MediaHandler> callback;
    {
        QMutexLocker lock(&m_handlerLock);
        callback = m_mediaHandler;
    }
    co_await awaitCallback(thread(), std::move(callback.handler), callback.receiver, callback.hasReceiver,
                           std::move(userId));
}

void MessageProcessor::notifyReplyWindow(const QString &userId, std::optional<QDateTime> until)
{
    Callback<ReplyWindowHandler> callback;
    {
        QMutexLocker lock(&m_handlerLock);
        callback = m_replyWindowHandler;
    }
    if (!callback.handler)
        return;
    // A task of its own: the caller does not wait for the window's receiver.
    QMetaObject::invokeMethod(
        this,
        [home = thread(), callback = std::move(callback), userId, until]() {
            auto task = awaitCallback(home, callback.handler, callback.receiver, callback.hasReceiver, userId, until);
            Q_UNUSED(task);
        },
        Qt::QueuedConnection);
}

// ---- queue -------------------------------------------------------------------------

void MessageProcessor::start()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &MessageProcessor::start, Qt::BlockingQueuedConnection);
        return;
    }
    std::shared_ptr<std::atomic<bool>> stopped;
    {
        QMutexLocker lock(&m_queueLock);
        if (m_consumerStopped || !m_journal)
            return;
        stopped = std::make_shared<std::atomic<bool>>(false);
        m_consumerStopped = stopped;
        m_accepting = true;
    }
    // A consumer stopped while it waited, whose wake-up has not run yet, ends now
    // instead of waiting on forever behind the new one.
    if (auto waiter = std::exchange(m_waiter, {})) {
        m_waiterStopped.reset();
        waiter.resume();
    }
    // The new consumer reads the journal from its beginning: what an earlier
    // run left unanswered comes first. A consumer still inside an event keeps
    // the new one waiting until it is done, so nothing is taken twice.
    if (!m_handling) {
        m_pending.clear();
        m_lastSeq = 0;
    }
    (void)m_journal->flush();
    m_queueDepth.store(int(std::min<qint64>(m_journal->waiting(), std::numeric_limits<int>::max())));
    m_consumer.emplace(consume(std::move(stopped)));
}

void MessageProcessor::stop()
{
    {
        QMutexLocker lock(&m_queueLock);
        m_accepting = false;
        if (m_consumerStopped) {
            m_consumerStopped->store(true);
            m_consumerStopped.reset();
        }
    }
    wakeConsumer();
}

bool MessageProcessor::isRunning() const
{
    QMutexLocker lock(&m_queueLock);
    return m_accepting;
}

bool MessageProcessor::consumerStopped() const
{
    return m_handlingStopped && m_handlingStopped->load();
}

bool MessageProcessor::enqueue(const LineWebhookBody &body, std::shared_ptr<const ForwardReceipt> forward)
{
    {
        QMutexLocker lock(&m_queueLock);
        if (!m_accepting || !m_journal)
            return false;
    }
    if (body.events.isEmpty())
        return true;
    const QDateTime receivedAt = Instant::now();
    // Counted before the write: the consumer may take an event as soon as it is
    // on disk, and a depth that went below zero meanwhile would stay too high.
    const int count = int(body.events.size());
    m_queueDepth.fetch_add(count);
    const auto appended = m_journal->append(body.events, receivedAt);
    if (!appended) {
        m_queueDepth.fetch_sub(count);
        log(LogLevel::Error, QStringLiteral("queue"),
            tag() + u"無法寫入 webhook 收件紀錄，請 LINE 重送：" + appended.error().message);
        return false;
    }
    int repeated = 0;
    QStringList repeats;
    {
        QMutexLocker lock(&m_queueLock);
        for (qsizetype i = 0; i < appended->size(); ++i) {
            const auto &entry = appended->at(i);
            if (entry.seq == 0) {
                ++repeated;
                repeats.append(body.events.at(i).webhookEventId.value_or(QString()));
            } else if (forward) {
                m_receipts.insert(entry.seq, forward);
            }
        }
    }
    if (repeated > 0)
        m_queueDepth.fetch_sub(repeated);
    for (const QString &id : std::as_const(repeats))
        noteRepeat(id);
    if (repeated < count)
        wakeConsumer();
    return true;
}

void MessageProcessor::noteRepeat(const QString &eventId)
{
    m_repeats->warn(QStringLiteral("repeat"), QStringLiteral("重複事件"), u"重複事件 " + eventId + u"，略過");
}

void MessageProcessor::wakeConsumer()
{
    // Always through the event loop of the processor's thread: the waiting
    // consumer resumes there, never inside the caller of enqueue or stop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_waiter)
                return;
            NextEvent probe(this, m_waiterStopped);
            if (!probe.ready())
                return;
            m_waiterStopped.reset();
            std::exchange(m_waiter, {}).resume();
        },
        Qt::QueuedConnection);
}

bool MessageProcessor::refill()
{
    if (!m_pending.empty())
        return true;
    auto read = m_journal->next(m_lastSeq, journalBatch);
    if (!read) {
        log(LogLevel::Error, QStringLiteral("queue"), tag() + u"無法讀取 webhook 收件紀錄：" + read.error().message);
        return false;
    }
    for (WebhookJournal::Entry &entry : *read) {
        m_lastSeq = entry.seq;
        m_pending.push_back(Pending{entry.seq, std::move(entry.event), entry.receivedAt, entry.stage});
    }
    return true;
}

QCoro::Task<void> MessageProcessor::consume(std::shared_ptr<std::atomic<bool>> stopped)
{
    for (;;) {
        if (!co_await NextEvent(this, stopped))
            break;
        if (!refill()) {
            // The journal could not be read (the disk, most likely): try again
            // shortly instead of ending the account's processing.
            co_await QCoro::sleepFor(std::chrono::seconds(1));
            continue;
        }
        if (m_pending.empty()) {
            // Nothing to read although the depth said so: the depth drifted.
            m_queueDepth.store(0);
            continue;
        }
        Pending next = std::move(m_pending.front());
        m_pending.pop_front();
        m_handling = true;
        m_handlingStopped = stopped;
        m_currentSeq = next.seq;
        m_currentStage = next.stage;
        m_interrupted = false;
        {
            QMutexLocker lock(&m_queueLock);
            m_currentForward = m_receipts.take(next.seq);
        }
        const std::optional<QString> eventId = next.event.webhookEventId;
        co_await process(std::move(next.event), std::move(next.receivedAt));
        if (m_interrupted) {
            // Unanswered, and still in the journal: whoever reads next starts
            // from the beginning again, so this event comes first.
            m_pending.clear();
            m_lastSeq = 0;
        } else {
            // Handled: only now is the identifier recorded, so an event cut off by
            // a crash is not taken for a repetition when it is read back.
            if (eventId)
                (void)m_deps.store->markEventProcessed(*eventId);
            m_journal->complete(next.seq);
        }
        m_currentForward.reset();
        m_currentSeq = 0;
        m_handlingStopped.reset();
        m_handling = false;
        // A consumer started after this one was stopped may be waiting for it.
        wakeConsumer();
        if (stopped->load())
            break;
    }
    // Stopped. The current consumer of a restarted processor owns the rest, and
    // a processor being destroyed records nothing more.
    bool restarted = false;
    {
        QMutexLocker lock(&m_queueLock);
        restarted = m_consumerStopped != nullptr;
    }
    if (!m_handling && !restarted && !m_destroying)
        recordBuffered();
}

void MessageProcessor::recordBuffered()
{
    // Busy while it records, so that whoever waits for the processor to go idle
    // before it releases the account waits for this too.
    m_isProcessing = true;
    m_handling = true;
    QElapsedTimer clock;
    clock.start();
    while (std::chrono::milliseconds(clock.elapsed()) < recordingTime) {
        if (m_pending.empty() && (!refill() || m_pending.empty()))
            break;
        Pending next = std::move(m_pending.front());
        m_pending.pop_front();
        recordOnly(next);
    }
    // What was read stays in the journal; the next start reads it again.
    m_pending.clear();
    m_lastSeq = 0;
    m_handling = false;
    m_isProcessing = false;
    wakeConsumer();
}

void MessageProcessor::recordOnly(const Pending &pending)
{
    const LineEvent &event = pending.event;
    KnowledgeStore &store = *m_deps.store;
    if (event.webhookEventId && store.hasProcessedEvent(*event.webhookEventId)) {
        m_journal->complete(pending.seq);
        return;
    }
    // Only a customer's text is recorded ahead of its answer; every other kind
    // of event is handled whole at the next start.
    if (event.type != u"message" || event.mode == u"standby" || !event.message || event.message->type != u"text")
        return;
    if (!event.source || event.source->type != u"user" || !event.source->userId)
        return;
    const QString text = event.message->text ? Text::trimmedWhitespace(*event.message->text) : QString();
    if (text.isEmpty())
        return;
    const QString userId = *event.source->userId;
    if (pending.stage < WebhookJournal::Stage::Counted) {
        store.increment(QStringLiteral("received"), 1, Instant::now());
        store.touchCustomer(userId, Instant::now(), std::optional<bool>());
        m_journal->advance(pending.seq, WebhookJournal::Stage::Counted);
    }
    if (pending.stage < WebhookJournal::Stage::Stored) {
        const AppSettings settings = currentSettings();
        // An owner's booking command is not a conversation message.
        if (AppSettings::parseUserIds(settings.handoffNotifyUserIds).contains(userId) && parseOwnerCommand(text))
            return;
        const QString source = settings.forward.isIgnored(text) ? QStringLiteral("ignored") : QString();
        (void)store.appendMessage(userId, QStringLiteral("user"), text, source);
        m_journal->advance(pending.seq, WebhookJournal::Stage::Stored);
    }
}

void MessageProcessor::advanceStage(WebhookJournal::Stage stage)
{
    if (m_currentSeq == 0 || m_currentStage >= stage)
        return;
    m_currentStage = stage;
    m_journal->advance(m_currentSeq, stage);
}

// ---- records ---------------------------------------------------------------------

void MessageProcessor::emitRecord(const ProcessedRecord &record)
{
    Q_EMIT recordPublished(record);
}

void MessageProcessor::emitSilent(const QString &userId, const QString &question, ProcessingOutcome::Kind kind,
                                  const QString &source)
{
    emitRecord(ProcessedRecord{
        .userId = userId,
        .question = question,
        .outcome = ProcessingOutcome{.kind = kind, .source = source, .elapsed = 0},
        .deliveredVia = DeliveryRoute::None,
        .date = Instant::now(),
    });
}

// ---- reply tokens ------------------------------------------------------------------

void MessageProcessor::rememberReplyToken(const LineEvent &event, const QString &userId, const QDateTime &receivedAt)
{
    if (!event.replyToken)
        return;
    if (event.type != u"message" && event.type != u"postback" && event.type != u"follow")
        return;
    const AppSettings settings = currentSettings();
    if (m_currentTokenUsed || !settings.forward.validURLs().isEmpty()) {
        bool removed = false;
        {
            QMutexLocker lock(&m_tokenLock);
            removed = m_replyTokens.remove(userId) > 0;
        }
        if (removed)
            notifyReplyWindow(userId, std::nullopt);
        return;
    }
    {
        QMutexLocker lock(&m_tokenLock);
        m_replyTokens.insert(userId, KeptToken{*event.replyToken, receivedAt});
    }
    notifyReplyWindow(userId, receivedAt.addMSecs(qint64(manualReplyWindow * 1000)));
}

std::optional<QString> MessageProcessor::takeReplyToken(const QString &userId, const QDateTime &now)
{
    std::optional<KeptToken> kept;
    {
        QMutexLocker lock(&m_tokenLock);
        auto it = m_replyTokens.find(userId);
        if (it == m_replyTokens.end())
            return std::nullopt;
        kept = *it;
        m_replyTokens.erase(it);
    }
    notifyReplyWindow(userId, std::nullopt);
    if (kept->receivedAt.msecsTo(now) < qint64(manualReplyWindow * 1000))
        return kept->token;
    return std::nullopt;
}

// ---- small helpers -----------------------------------------------------------------

void MessageProcessor::log(LogLevel level, const QString &category, const QString &message) const
{
    EventLog &target = m_deps.log ? *m_deps.log : EventLog::shared();
    target.log(level, category, message);
}

AppSettings MessageProcessor::currentSettings() const
{
    return m_deps.settings ? m_deps.settings->current() : AppSettings{};
}

bool MessageProcessor::isOffHours(const ReplyRules &rules, const QDateTime &now)
{
    const int start = rules.offHoursStart;
    const int end = rules.offHoursEnd;
    if (start == end)
        return false;
    const int hour = now.toLocalTime().time().hour();
    if (start < end)
        return start <= hour && hour < end;
    return hour >= start || hour < end;
}

} // namespace Ostrel
