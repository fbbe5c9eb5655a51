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

#include <QMetaObject>
#include <QMutexLocker>
#include <QTime>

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

// The consumer's wait for its next event. Ready when the consumer was stopped,
// or when an event is waiting and no other consumer is still inside an event
// (a consumer stopped mid-event finishes it before a new one may begin).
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
    std::optional<Pending> await_resume()
    {
        if (m_stopped->load())
            return std::nullopt;
        QMutexLocker lock(&m_processor->m_queueLock);
        if (m_processor->m_pending.empty())
            return std::nullopt;
        Pending next = std::move(m_processor->m_pending.front());
        m_processor->m_pending.pop_front();
        return next;
    }

    bool ready() const
    {
        if (m_stopped->load())
            return true;
        if (m_processor->m_handling)
            return false;
        QMutexLocker lock(&m_processor->m_queueLock);
        return !m_processor->m_pending.empty();
    }

private:
    MessageProcessor *m_processor;
    std::shared_ptr<std::atomic<bool>> m_stopped;
};

MessageProcessor::MessageProcessor(Dependencies deps, QObject *parent) : QObject(parent), m_deps(std::move(deps))
{
    (void)s_recordTypeRegistered;
    makeConversations();
}

MessageProcessor::~MessageProcessor()
{
    {
        QMutexLocker lock(&m_queueLock);
        m_accepting = false;
        m_pending.clear();
        if (m_consumerStopped)
            m_consumerStopped->store(true);
    }
    // A consumer waiting for its next event ends here; it touches nothing after
    // learning that it was stopped.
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
        if (m_consumerStopped)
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
    m_consumer.emplace(consume(std::move(stopped)));
}

void MessageProcessor::stop()
{
    int discarded = 0;
    {
        QMutexLocker lock(&m_queueLock);
        m_accepting = false;
        discarded = int(m_pending.size());
        m_pending.clear();
        if (m_consumerStopped) {
            m_consumerStopped->store(true);
            m_consumerStopped.reset();
        }
    }
    // The discarded events will never be taken, so they leave the depth the pages show.
    if (discarded > 0) {
        int depth = m_queueDepth.load();
        while (!m_queueDepth.compare_exchange_weak(depth, std::max(depth - discarded, 0))) {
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

void MessageProcessor::enqueue(const LineWebhookBody &body, std::shared_ptr<const ForwardReceipt> forward)
{
    const QDateTime receivedAt = Instant::now();
    bool queued = false;
    {
        QMutexLocker lock(&m_queueLock);
        if (!m_accepting)
            return;
        for (const LineEvent &event : body.events) {
            m_queueDepth.fetch_add(1);
            m_pending.push_back(Pending{event, receivedAt, forward});
            queued = true;
        }
    }
    if (queued)
        wakeConsumer();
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

QCoro::Task<void> MessageProcessor::consume(std::shared_ptr<std::atomic<bool>> stopped)
{
    for (;;) {
        std::optional<Pending> next = co_await NextEvent(this, stopped);
        if (!next)
            co_return;
        m_handling = true;
        m_handlingStopped = stopped;
        m_currentForward = std::move(next->forward);
        co_await process(std::move(next->event), std::move(next->receivedAt));
        m_currentForward.reset();
        m_handlingStopped.reset();
        m_handling = false;
        // A consumer started after this one was stopped may be waiting for it.
        wakeConsumer();
        if (stopped->load())
            co_return;
    }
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
