#include "core/processor/MessageProcessor.h"

#include "core/errors/ErrorText.h"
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
#include <QScopeGuard>
#include <QSet>
#include <QTime>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>

#include <sqlite3.h>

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

// The same for a callback nobody waits for: the coroutine moves to the
// receiver's thread and ends there. Coming back would need the processor's
// thread, which may have ended meanwhile (a stop or an account removal), and the
// coroutine would then be left suspended for ever.
template<class Handler, class... Args>
QCoro::Task<void> runCallbackThere(QThread *home, Handler handler, QPointer<QObject> receiver, bool hasReceiver,
                                   Args... args)
{
    if (!handler)
        co_return;
    if (hasReceiver && receiver.isNull())
        co_return;
    QThread *const target = hasReceiver ? receiver->thread() : home;
    if (target != home)
        co_await QCoro::moveToThread(target);
    // The receiver may have gone while the coroutine moved to its thread.
    if (hasReceiver && receiver.isNull())
        co_return;
    auto running = handler(args...);
    co_await running;
}

} // namespace

// The reader's wait for work. Ready when the reader's run was stopped; else,
// for the first wait of a run (`fresh`), once no lane of an earlier run is
// still inside an event (what such a lane leaves is read again from the
// beginning, so nothing is taken twice); after that, when events were written
// to the journal and there is room for more in memory.
class MessageProcessor::NextRead
{
public:
    NextRead(MessageProcessor *processor, std::shared_ptr<Run> run, bool fresh)
        : m_processor(processor), m_run(std::move(run)), m_fresh(fresh)
    {
    }

    bool await_ready() const { return ready(m_processor, m_run.get(), m_fresh); }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_processor->m_waiter = waiter;
        m_processor->m_waiterRun = m_run;
        m_processor->m_waiterFresh = m_fresh;
    }
    // False when the run was stopped.
    bool await_resume() const { return !m_run->stopped.load(); }

    static bool ready(const MessageProcessor *processor, const Run *run, bool fresh)
    {
        if (!run || run->stopped.load())
            return true;
        if (fresh)
            return processor->m_lanes.isEmpty();
        return processor->m_moreInJournal.load() && processor->m_taken < maxTaken;
    }

private:
    MessageProcessor *m_processor;
    std::shared_ptr<Run> m_run;
    bool m_fresh;
};

// The reader's pause between two lanes it starts while answers of the journal
// wait on the processor's thread: each lane runs up to its first wait (the
// flush before its reply, mostly) within the reader's loop, and the lanes of
// a batch of 64 would otherwise keep the thread for all of theirs before the
// first of them, already flushed, could send. Resumed from the processor's
// thread behind what was posted before it, or by the destructor.
class MessageProcessor::ReaderYield
{
public:
    explicit ReaderYield(MessageProcessor *processor) : m_processor(processor) {}

    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        MessageProcessor *processor = m_processor;
        m_waiter = waiter;
        processor->m_readerYields.push_back(this);
        QMetaObject::invokeMethod(
            processor,
            [processor, self = this] {
                // Not there any more: the destructor resumed it.
                if (std::erase(processor->m_readerYields, self) > 0)
                    self->m_waiter.resume();
            },
            Qt::QueuedConnection);
    }
    void await_resume() const {}

private:
    friend class MessageProcessor;
    MessageProcessor *m_processor;
    std::coroutine_handle<> m_waiter{};
};

// Waits for an answer of one of the journal's threads and goes on with it on
// the processor's thread. When the processor goes meanwhile, a reader's wait
// (`endable`) ends with no answer, from the destructor; any other wait is left
// as it is (its answer is never delivered).
template<class T>
class MessageProcessor::JournalAnswer
{
public:
    using Start = std::function<void(std::function<void(T)>)>;

    JournalAnswer(MessageProcessor &processor, Start start, bool endable)
        : m_processor(processor), m_mailbox(processor.m_mailbox), m_start(std::move(start)), m_endable(endable)
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_wait.waiter = waiter;
        if (m_endable)
            m_processor.m_journalWaits.push_back(&m_wait);
        m_start([answer = m_answer, mailbox = m_mailbox, waiter](T value) {
            answer->emplace(std::move(value));
            QMutexLocker lock(&mailbox->lock);
            if (mailbox->object) {
                mailbox->answersWaiting.fetch_add(1);
                QMetaObject::invokeMethod(
                    mailbox->object,
                    [waiter, mailbox] {
                        mailbox->answersWaiting.fetch_sub(1);
                        waiter.resume();
                    },
                    Qt::QueuedConnection);
            }
        });
    }
    // Nothing when the processor went away: the answer, which a journal thread
    // may be filling in at this very moment, is not read then.
    std::optional<T> await_resume()
    {
        if (m_wait.ended)
            return std::nullopt;
        if (m_endable)
            std::erase(m_processor.m_journalWaits, &m_wait);
        return std::move(**m_answer);
    }

private:
    MessageProcessor &m_processor;
    std::shared_ptr<std::optional<T>> m_answer = std::make_shared<std::optional<T>>();
    std::shared_ptr<Mailbox> m_mailbox;
    Start m_start;
    bool m_endable;
    JournalWait m_wait;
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
    // The processor's own writes to the account database do not wait for the
    // disk (see start()); a mark in the journal that says a step was done, or
    // an event's removal, reaches the disk only after them.
    if (m_journal && m_deps.store) {
        m_journal->setPrerequisite([store = std::weak_ptr<KnowledgeStore>(m_deps.store)]() -> DatabaseResult {
            const auto held = store.lock();
            return held ? held->dbQueue().syncWrites() : DatabaseResult{};
        });
    }
    makeConversations();
    m_presence->processor = this;
}

MessageProcessor::~MessageProcessor()
{
    // Enqueues still being written touch nothing of this from now on.
    {
        QMutexLocker lock(&m_presence->lock);
        m_presence->processor = nullptr;
    }
    m_destroying = true;
    if (m_deps.store) {
        (void)m_deps.store->dbQueue().endGroupingOn(thread());
        m_deps.store->dbQueue().endDeferralOn(thread());
    }
    {
        QMutexLocker lock(&m_queueLock);
        m_accepting = false;
        if (m_run) {
            m_run->stopped.store(true);
            m_run.reset();
        }
    }
    // Downloads cut off here never finish: their messages say so.
    for (auto it = m_downloads->cbegin(); it != m_downloads->cend(); ++it) {
        InboundMedia::Attachment attachment = it.value();
        attachment.note = s_downloadCutOffNote.toString();
        if (m_deps.store)
            m_deps.store->updateMessage(it.key(), attachment.text(), attachment.source());
    }
    m_downloads->clear();
    // A reader waiting for work ends here; it touches nothing after learning
    // that it was stopped. Whatever was not handled stays in the journal.
    if (auto waiter = std::exchange(m_waiter, {}))
        waiter.resume();
    for (ReaderYield *yielded : std::exchange(m_readerYields, {}))
        yielded->m_waiter.resume();
    // So does a reader waiting for the journal: its run was stopped above.
    for (JournalWait *wait : std::exchange(m_journalWaits, {})) {
        wait->ended = true;
        wait->waiter.resume();
    }
    // Answers still on their way are dropped with the mailbox.
    QMutexLocker lock(&m_mailbox->lock);
    delete std::exchange(m_mailbox->object, nullptr);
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
            auto task = runCallbackThere(home, callback.handler, callback.receiver, callback.hasReceiver, userId, until);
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
    std::shared_ptr<Run> run;
    {
        QMutexLocker lock(&m_queueLock);
        if (m_run || !m_journal)
            return;
        run = std::make_shared<Run>();
        m_run = run;
        m_accepting = true;
    }
    // Answers of the journal's threads come back through it; it belongs to
    // the processor's thread, which this is.
    {
        QMutexLocker lock(&m_mailbox->lock);
        if (!m_mailbox->object)
            m_mailbox->object = new QObject;
    }
    // Each customer's event costs the account database several commits; each
    // one waiting for the disk would hold up every lane of the thread. They
    // reach the disk with the journal's next mark instead (its prerequisite),
    // and before anything is sent (writesSynced).
    // The commits themselves are shared too: the writes of one turn of the
    // thread (often several customers' events) commit together.
    if (m_deps.store) {
        m_deps.store->dbQueue().deferSyncOn(thread());
        m_deps.store->dbQueue().groupOn(thread(), this);
    }
    // A reader stopped while it waited, whose wake-up has not run yet, ends now
    // instead of waiting on forever behind the new one.
    if (auto waiter = std::exchange(m_waiter, {})) {
        m_waiterRun.reset();
        waiter.resume();
    }
    (void)m_journal->flush();
    m_sendingAtStart.clear();
    if (m_deps.store) {
        if (const auto sending = m_deps.store->sendingEvents()) {
            for (auto one = sending->cbegin(); one != sending->cend(); ++one) {
                const int stage = std::clamp(one.value(), int(WebhookJournal::Stage::Replying),
                                             int(WebhookJournal::Stage::Pushing));
                m_sendingAtStart.insert(one.key(), WebhookJournal::Stage(stage));
            }
        } else {
            log(LogLevel::Error, QStringLiteral("queue"),
                tag() + u"無法讀取回覆進度，以收件紀錄為準：" + sending.error().logText());
        }
    }
    m_queueDepth.store(int(std::min<qint64>(m_journal->waiting(), std::numeric_limits<int>::max())));
    m_moreInJournal.store(true);
    m_reader.emplace(readJournal(std::move(run)));
    // The first text would otherwise build this thread's ICU transliterator
    // (the process's first one also fills ICU's registry: some 25 ms) while
    // every lane waits behind it; built here once the start's caller has gone on.
    QMetaObject::invokeMethod(this, [] { (void)Text::halfWidth(u"\uFF21"); }, Qt::QueuedConnection);
}

void MessageProcessor::stop()
{
    {
        QMutexLocker lock(&m_queueLock);
        m_accepting = false;
        if (m_run) {
            m_run->stopped.store(true);
            m_run.reset();
        }
    }
    wakeReader();
}

bool MessageProcessor::isRunning() const
{
    QMutexLocker lock(&m_queueLock);
    return m_accepting;
}

bool MessageProcessor::enqueue(const LineWebhookBody &body, std::shared_ptr<const ForwardReceipt> forward)
{
    struct Outcome
    {
        std::mutex lock;
        std::condition_variable told;
        std::optional<bool> taken;
    };
    const auto outcome = std::make_shared<Outcome>();
    enqueueThen(body, std::move(forward), [outcome](bool taken) {
        std::lock_guard lock(outcome->lock);
        outcome->taken = taken;
        outcome->told.notify_all();
    });
    std::unique_lock lock(outcome->lock);
    outcome->told.wait(lock, [&] { return outcome->taken.has_value(); });
    return *outcome->taken;
}

void MessageProcessor::enqueueThen(const LineWebhookBody &body, std::shared_ptr<const ForwardReceipt> forward,
                                   EnqueueDone done)
{
    {
        QMutexLocker lock(&m_queueLock);
        if (!m_accepting || !m_journal) {
            lock.unlock();
            done(false);
            return;
        }
    }
    if (body.events.isEmpty()) {
        done(true);
        return;
    }
    const QDateTime receivedAt = Instant::now();
    // Counted before the write: a lane may begin an event as soon as it is on
    // disk, and a depth that went below zero meanwhile would stay too high.
    const int count = int(body.events.size());
    // In this order: a reader that finds no write under way and then the same
    // count of begun writes after its read missed none.
    m_appending.fetch_add(1);
    m_appendsBegun.fetch_add(1);
    m_queueDepth.fetch_add(count);
    m_journal->appendThen(
        body.events, receivedAt,
        [presence = m_presence, events = body.events, count, forward = std::move(forward),
         done = std::move(done)](DatabaseExpected<QList<WebhookJournal::Appended>> appended) {
            {
                QMutexLocker lock(&presence->lock);
                if (presence->processor)
                    presence->processor->enqueued(events, count, forward, appended);
            }
            // On disk is on disk, whether or not the processor is still there.
            done(appended.hasValue());
        });
}

void MessageProcessor::enqueued(const QList<LineEvent> &events, int count,
                                const std::shared_ptr<const ForwardReceipt> &forward,
                                const DatabaseExpected<QList<WebhookJournal::Appended>> &appended)
{
    const auto written = qScopeGuard([this] { m_appending.fetch_sub(1); });
    if (!appended) {
        m_queueDepth.fetch_sub(count);
        log(LogLevel::Error, QStringLiteral("queue"),
            tag() + u"無法寫入 webhook 收件紀錄，請 LINE 重送：" + appended.error().logText());
        // What of the body is in the file all the same is handled once: the
        // journal hands it out once it is on disk another way, and a read that
        // stopped before it has no other append to prompt the next.
        m_moreInJournal.store(true);
        wakeReader();
        return;
    }
    int repeated = 0;
    QStringList repeats;
    {
        QMutexLocker lock(&m_queueLock);
        for (qsizetype i = 0; i < appended->size(); ++i) {
            const auto &entry = appended->at(i);
            if (entry.seq == 0) {
                ++repeated;
                repeats.append(events.at(i).webhookEventId.value_or(QString()));
            } else if (forward) {
                m_receipts.insert(entry.seq, forward);
            }
        }
    }
    if (repeated > 0)
        m_queueDepth.fetch_sub(repeated);
    for (const QString &id : std::as_const(repeats))
        noteRepeat(id);
    if (repeated < count) {
        m_moreInJournal.store(true);
        wakeReader();
    }
}

void MessageProcessor::noteRepeat(const QString &eventId)
{
    m_repeats->warn(QStringLiteral("repeat"), QStringLiteral("重複事件"), u"重複事件 " + eventId + u"，略過");
}

void MessageProcessor::wakeReader()
{
    // Always through the event loop of the processor's thread: the waiting
    // reader resumes there, never inside the caller of enqueue or stop. One
    // wake-up on its way stands for every call made before it runs, since it
    // looks at what the reader waits for only then: a burst of appends and of
    // lanes ending costs the thread one turn, not one for each.
    if (m_wakePosted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_wakePosted.store(false);
            if (!m_waiter || !NextRead::ready(this, m_waiterRun.get(), m_waiterFresh))
                return;
            m_waiterRun.reset();
            std::exchange(m_waiter, {}).resume();
        },
        Qt::QueuedConnection);
}

QString MessageProcessor::laneKey(const LineEvent &event)
{
    // Events without a customer are dropped when their turn comes; they share
    // a lane of their own (no customer ID is empty).
    if (event.source && event.source->type == u"user" && event.source->userId)
        return *event.source->userId;
    return QString();
}

QCoro::Task<DatabaseExpected<QList<WebhookJournal::Entry>>> MessageProcessor::journalNext(qint64 afterSeq, int limit)
{
    // What is on disk and still in the journal's memory comes at once: the
    // events told a moment ago, mostly, which would otherwise wait for a turn
    // of the journal's writer (behind the commits of the next appends) and of
    // this thread again.
    if (auto atOnce = m_journal->nextAtOnce(afterSeq, limit))
        co_return std::move(*atOnce);
    JournalAnswer<DatabaseExpected<QList<WebhookJournal::Entry>>> reading(
        *this, [journal = m_journal, afterSeq, limit](auto done) { journal->nextThen(afterSeq, limit, std::move(done)); },
        true);
    auto answer = co_await reading;
    if (!answer) // the processor is going: its reader stops without touching it
        co_return unexpected(DatabaseError{SQLITE_ABORT, ErrorText::store(SQLITE_ABORT), QStringLiteral("處理器已關閉")});
    co_return std::move(*answer);
}

QCoro::Task<DatabaseResult> MessageProcessor::journalFlushed()
{
    JournalAnswer<DatabaseResult> flushing(*this, [journal = m_journal](auto done) { journal->flushThen(std::move(done)); },
                                           false);
    auto answer = co_await flushing;
    co_return std::move(*answer);
}

QCoro::Task<DatabaseResult> MessageProcessor::storeSynced()
{
    JournalAnswer<DatabaseResult> syncing(
        *this, [journal = m_journal](auto done) { journal->prerequisiteThen(std::move(done)); }, false);
    auto answer = co_await syncing;
    co_return std::move(*answer);
}

QCoro::Task<DatabaseResult> MessageProcessor::writesSynced()
{
    if (!m_deps.store || !m_deps.store->dbQueue().hasUnsyncedWrites())
        co_return DatabaseResult{};
    bool waitable = false;
    {
        QMutexLocker lock(&m_mailbox->lock);
        waitable = m_mailbox->object != nullptr;
    }
    // Never started: nothing waits on the thread but this.
    if (!waitable)
        co_return m_deps.store->dbQueue().syncWrites();
    // The store is synced on a thread of the journal's, once for the writes of
    // every lane waiting meanwhile; the journal's marks of those lanes are
    // written after it without holding this one up.
    co_return co_await storeSynced();
}

QCoro::Task<void> MessageProcessor::readJournal(std::shared_ptr<Run> run)
{
    if (co_await NextRead(this, run, true)) {
        // From the beginning: what an earlier run left unanswered comes first.
        m_lastSeq = 0;
        m_taken = 0;
        for (;;) {
            if (!co_await NextRead(this, run, false))
                break;
            m_moreInJournal.store(false);
            const int limit = std::min(journalBatch, maxTaken - m_taken);
            const qint64 after = m_lastSeq;
            // Whether this read sees every write that was counted in the depth.
            const quint64 appendsBefore = m_appendsBegun.load();
            const bool noneWriting = m_appending.load() == 0;
            auto read = co_await journalNext(after, limit);
            if (run->stopped.load())
                break;
            if (!read) {
                // The journal could not be read (the disk, most likely): try again
                // shortly instead of ending the account's processing.
                log(LogLevel::Error, QStringLiteral("queue"), tag() + u"無法讀取 webhook 收件紀錄：" + read.error().logText());
                co_await QCoro::sleepFor(std::chrono::seconds(1));
                m_moreInJournal.store(true);
                continue;
            }
            if (read->size() >= limit)
                m_moreInJournal.store(true); // there may be more
            if (read->isEmpty() && m_taken == 0 && noneWriting && m_appendsBegun.load() == appendsBefore) {
                // Nothing waits although the depth may say so (a damaged row that
                // the journal dropped), and no write, which counts its events
                // before they reach the disk, began before the read or since.
                m_queueDepth.store(0);
            }
            prepareLine(*read);
            for (WebhookJournal::Entry &entry : *read) {
                m_lastSeq = entry.seq;
                const QString key = laneKey(entry.event);
                auto lane = m_lanes.find(key);
                const bool idle = lane == m_lanes.end();
                if (idle)
                    lane = m_lanes.insert(key, Lane{});
                lane->events.push_back(Pending{entry.seq, std::move(entry.event), entry.receivedAt, entry.stage});
                ++m_taken;
                // The lane begins at once, and may even finish before this returns.
                if (idle) {
                    auto started = runLane(key, run);
                    Q_UNUSED(started);
                }
                if (m_mailbox->answersWaiting.load() > 0) {
                    co_await ReaderYield(this);
                    // What is not handed to a lane yet stays in the journal.
                    if (run->stopped.load())
                        break;
                }
            }
        }
    }
    run->readerDone = true;
    afterStop(run);
}

void MessageProcessor::prepareLine(const QList<WebhookJournal::Entry> &entries) const
{
    LineClient *line = m_deps.line;
    if (!line || entries.isEmpty())
        return;
    // A connection for every lane that will be under way, each of which may
    // answer soon: the replies then find them open (over TLS, with their
    // handshakes done while the events are handled).
    QSet<QString> beginning;
    for (const WebhookJournal::Entry &entry : entries) {
        if (const QString key = laneKey(entry.event); !m_lanes.contains(key))
            beginning.insert(key);
    }
    // The lanes under way asked when they began.
    if (beginning.isEmpty())
        return;
    const int lanes = int(m_lanes.size() + beginning.size());
    QMetaObject::invokeMethod(line, [line, lanes] { line->prepareConnections(lanes); }, Qt::QueuedConnection);
}

QCoro::Task<void> MessageProcessor::runLane(QString key, std::shared_ptr<Run> run)
{
    m_busy.fetch_add(1);
    for (;;) {
        // Looked up again after every event: the table changes while one is handled.
        auto lane = m_lanes.find(key);
        if (lane == m_lanes.end() || lane->events.empty() || run->stopped.load())
            break;
        Pending next = std::move(lane->events.front());
        lane->events.pop_front();
        EventRun current{.seq = next.seq, .stage = next.stage, .run = run, .eventId = next.event.webhookEventId};
        const std::optional<QString> &eventId = current.eventId;
        if (eventId && !m_sendingAtStart.isEmpty()) {
            // A run cut off by a crash may have put its reply or push on its way
            // with only the account database knowing; the journal learns it now.
            if (const auto sending = m_sendingAtStart.constFind(*eventId); sending != m_sendingAtStart.cend()) {
                advanceStage(current, *sending);
                m_sendingAtStart.erase(sending);
            }
        }
        co_await process(current, std::move(next.event), std::move(next.receivedAt));
        --m_taken;
        if (current.interrupted) {
            // Unanswered, and still in the journal, with the customer's later
            // events behind it: the next start reads them all again.
            break;
        }
        // Handled: only now is the identifier recorded, so an event cut off by
        // a crash is not taken for a repetition when it is read back.
        if (eventId) {
            (void)m_deps.store->markEventProcessed(*eventId);
            // After the handled mark: a crash that keeps the end of the sending
            // mark keeps the handled mark too, and a sending mark left behind
            // never counts, since the handled mark drops its event first.
            if (current.reached(WebhookJournal::Stage::Replying))
                (void)m_deps.store->endEventSending(*eventId);
        }
        m_journal->complete(current.seq);
        {
            QMutexLocker lock(&m_queueLock);
            m_receipts.remove(current.seq);
        }
        wakeReader();
    }
    // Events of the lane not begun (after a stop) stay in the journal.
    if (auto lane = m_lanes.find(key); lane != m_lanes.end()) {
        m_taken -= int(lane->events.size());
        m_lanes.erase(lane);
    }
    m_busy.fetch_sub(1);
    // A reader of a later run may be waiting for the lanes of this one.
    wakeReader();
    afterStop(run);
}

void MessageProcessor::afterStop(const std::shared_ptr<Run> &run)
{
    if (!run->stopped.load() || !run->readerDone || run->recorded || m_destroying || !m_lanes.isEmpty())
        return;
    // A processor started again owns the rest: its reader reads it all anew.
    {
        QMutexLocker lock(&m_queueLock);
        if (m_run)
            return;
    }
    run->recorded = true;
    recordBuffered();
}

void MessageProcessor::recordBuffered()
{
    // Busy while it records, so that whoever waits for the processor to go idle
    // before it releases the account waits for this too.
    m_busy.fetch_add(1);
    QElapsedTimer clock;
    clock.start();
    qint64 after = 0;
    while (std::chrono::milliseconds(clock.elapsed()) < recordingTime) {
        auto read = m_journal->next(after, journalBatch);
        if (!read || read->isEmpty())
            break;
        for (const WebhookJournal::Entry &entry : std::as_const(*read)) {
            if (std::chrono::milliseconds(clock.elapsed()) >= recordingTime)
                break;
            after = entry.seq;
            recordOnly(Pending{entry.seq, entry.event, entry.receivedAt, entry.stage});
        }
    }
    // What was read stays in the journal; the next start reads it again.
    m_busy.fetch_sub(1);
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

void MessageProcessor::advanceStage(EventRun &current, WebhookJournal::Stage stage)
{
    if (current.seq == 0 || current.stage >= stage)
        return;
    current.stage = stage;
    m_journal->advance(current.seq, stage);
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

void MessageProcessor::rememberReplyToken(const EventRun &current, const LineEvent &event, const QString &userId,
                                          const QDateTime &receivedAt)
{
    if (!event.replyToken)
        return;
    if (event.type != u"message" && event.type != u"postback" && event.type != u"follow")
        return;
    const AppSettings settings = currentSettings();
    if (current.tokenUsed || !settings.forward.validURLs().isEmpty()) {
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
