#pragma once

// The message processor of one LINE Official Account: the queue of the account's
// webhook events and the decision chain that turns each event into a reply, a
// push, a hand-off, a booking or quote step, or silence, and records what was done.
//
// A serialized service. The object lives on one thread (its owner moves it to a
// worker thread, off the GUI thread) and its operations run there as coroutines
// that interleave only at co_await. Services that live on other threads (the
// account's LINE client, the shared language-model engine, the callbacks'
// receivers on the GUI thread) are reached by moving the coroutine to their
// thread for the call and back again (ThreadHop).
//
// The queue is the account's webhook journal (WebhookJournal): enqueue writes the
// events to it, on disk, and a reader takes them back in order, a few at a
// time, so a backlog costs disk and not memory, and events that a stop, a quit
// or a crash left unanswered are handled at the next start. An event leaves the
// journal when its handling has ended, and its identifier is recorded as
// handled only then.
//
// Each customer has a lane: the reader hands every event to the lane of the
// customer who sent it, and a lane handles its events one at a time, in arrival
// order, awaiting the whole handling of each before it takes the next. Lanes of
// different customers proceed side by side, so an answer that is ready (an FAQ
// entry) never waits behind another customer's model answer; model calls still
// pass the engine's own gate. At most `maxTaken` events are held in memory at a
// time.
//
// Thread-safe from any thread: enqueue, start, stop, isRunning, takeReplyToken,
// queueDepth, isProcessing and the handler setters. The other operations are
// called on the processor's thread. The record stream is the signal
// recordPublished, delivered queued to subscribers on other threads.
//
// Destroy the processor on its own thread once it is stopped and no longer
// processing (isProcessing() false); a media download still running keeps only a
// weak reference to it.

#include "core/foundation/LogEntry.h"
#include "core/line/InboundMedia.h"
#include "core/line/LineClient.h"
#include "core/line/LineEvent.h"
#include "core/line/LineWebhookBody.h"
#include "core/server/ForwardReceipt.h"
#include "core/processor/ProcessedRecord.h"
#include "core/processor/ProcessingOutcome.h"
#include "core/processor/WebhookJournal.h"
#include "core/settings/AppSettings.h"
#include "core/store/FAQMatch.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Ostrel {

class AIEngine;
class BookingConversations;
class BookingExtractor;
class EngineBookingExtractor;
class EventLog;
class KnowledgeBookingStore;
class GlobalSettingsStore;
class KnowledgeStore;
class Retriever;
class SettingsStore;
class ThumbnailEncoder;
class WarningThrottle;
struct Booking;
struct BookingSession;
struct QuoteRequest;
struct ReplyRules;

class MessageProcessor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MessageProcessor)

public:
    // The services one account's processor works with. The account's own are
    // shared, so a processor still finishing an event after its account was
    // removed keeps them alive; the machine-wide ones (global settings, engine,
    // log) must outlive the processor.
    struct Dependencies
    {
        std::shared_ptr<SettingsStore> settings{};
        GlobalSettingsStore *global = nullptr;
        std::shared_ptr<KnowledgeStore> store{};
        std::shared_ptr<Retriever> retriever{};
        AIEngine *ai = nullptr;
        LineClient *line = nullptr;
        EventLog *log = nullptr; // EventLog::shared() when absent
        QString accountName{};
        // The account's "inbound" folder; absent: media are recorded but not kept.
        std::optional<QString> inboundMediaDir{};
        // Makes the JPEGs of customers' images (the core does not decode images);
        // absent: images are recorded but not kept.
        std::shared_ptr<const ThumbnailEncoder> thumbnails{};
        // The account's durable intake; absent: one in memory, which lasts as
        // long as the processor.
        std::shared_ptr<WebhookJournal> journal{};
    };

    // Asynchronous callbacks to the application. Each runs on the thread of the
    // receiver given with it (the processor's own thread when none is given) and
    // is skipped once that receiver is gone.
    using HandoffHandler = std::function<QCoro::Task<void>(QString userId, QString text)>;
    using BookingHandler = std::function<QCoro::Task<void>(Booking booking)>;
    using QuoteHandler = std::function<QCoro::Task<void>(QuoteRequest request)>;
    using MediaHandler = std::function<QCoro::Task<void>(QString userId)>;
    // `until` present: the manual-reply window opened and ends then; absent: closed.
    using ReplyWindowHandler = std::function<QCoro::Task<void>(QString userId, std::optional<QDateTime> until)>;

    // A booking command an owner typed into the chat.
    struct OwnerCommand
    {
        enum class Kind { Accept, Decline, Note };

        Kind kind = Kind::Accept;
        qint64 bookingId = 0;
        QString note{}; // Note only

        friend bool operator==(const OwnerCommand &, const OwnerCommand &) = default;
    };

    // How long a kept reply token is handed out for a manual reply, in seconds.
    static constexpr double manualReplyWindow = 50;
    // Customers' videos, voice messages and files larger than this are not kept.
    static constexpr qint64 maxStoredContentBytes = 209'715'200;
    // Checks whether LINE has prepared a video or voice message before it is fetched.
    static constexpr int maxTranscodingChecks = 12;
    static constexpr std::chrono::milliseconds defaultTranscodingPollInterval{5000};

    explicit MessageProcessor(Dependencies deps, QObject *parent = nullptr);
    ~MessageProcessor() override;

    const Dependencies &dependencies() const { return m_deps; }
    // The prefix of the processor's log lines: "[" + account name + "] ", or empty.
    QString tag() const;

    // Each replaces the stored callback of its kind.
    void setHandoffHandler(QObject *receiver, HandoffHandler handler);
    void setBookingHandler(QObject *receiver, BookingHandler handler);
    void setQuoteHandler(QObject *receiver, QuoteHandler handler);
    void setMediaHandler(QObject *receiver, MediaHandler handler);
    void setReplyWindowHandler(QObject *receiver, ReplyWindowHandler handler);

    // The wait between two transcoding checks that report "processing".
    void setTranscodingPollInterval(std::chrono::milliseconds interval);
    // How such a wait is spent (a timer unless set): what a test counts.
    using TranscodingPause = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    void setTranscodingPause(TranscodingPause pause);
    // The largest video, voice message or file kept (maxStoredContentBytes unless set).
    void setContentLimit(qint64 bytes);

    // Opens the queue with its consumer, which begins with the events the
    // journal still holds; nothing when already running. From another thread it
    // waits for the processor's thread, which must be running.
    void start();
    // Closes the queue: later enqueues are refused; the events in hand (one per
    // customer at most) send nothing more; once they are done, the events still
    // waiting are counted and their messages stored (for at most
    // `recordingTime`), without an answer; everything unanswered stays in the
    // journal for the next start. A stopped processor can be started again.
    void stop();
    bool isRunning() const;

    static constexpr std::chrono::milliseconds recordingTime{2000};
    // LINE repeats a whole burst when it retries: one line for the first
    // repetition, one with the count of the others when this window ends.
    static constexpr std::chrono::milliseconds repeatWindow{60000};
    // Events read from the journal at a time.
    static constexpr int journalBatch = 64;
    // Events taken from the journal and not yet handled, across all lanes.
    static constexpr int maxTaken = 1024;

    // Stamps every event of the body with one receive time and writes them, in
    // order, to the journal; returns once they are on disk. False, with nothing
    // taken, when the processor is not running or the journal could not be
    // written: the caller must not tell LINE the events were received.
    // `forward` tells whether the body reached one of the account's other
    // services (absent when it was not forwarded).
    bool enqueue(const LineWebhookBody &body, std::shared_ptr<const ForwardReceipt> forward = {});

    // The same without holding up the caller: `done(true)` once the events are
    // on disk, `done(false)` when nothing was taken. `done` is called exactly
    // once: on one of the journal's threads, or before this returns when the
    // processor refuses at once (not running) or the body has no events. It
    // must only hand the outcome over and return. Events that reached the disk
    // are taken whatever happens to the processor meanwhile: one stopped or
    // destroyed while they were being written still says true, and they are
    // handled at the next start.
    using EnqueueDone = std::function<void(bool taken)>;
    void enqueueThen(const LineWebhookBody &body, std::shared_ptr<const ForwardReceipt> forward, EnqueueDone done);

    const std::shared_ptr<WebhookJournal> &journal() const { return m_journal; }

    // Events queued whose handling has not begun.
    int queueDepth() const { return m_queueDepth.load(); }
    // An event is being handled (or, after a stop, the waiting ones recorded).
    bool isProcessing() const { return m_busy.load() > 0; }
    // Customers' media files are being fetched.
    bool isDownloading() const { return m_downloadCount.load() > 0; }

    // The customer's kept reply token, for a manual reply, while younger than 50 s;
    // the entry is removed (and the window closed) whatever the answer.
    std::optional<QString> takeReplyToken(const QString &userId, const QDateTime &now);

    // The answer chain for a customer's free text (the knowledge tester asks with
    // the user ID "test-console"); sends nothing to the customer itself.
    QCoro::Task<ProcessingOutcome> answer(QString question, QString userId);

    // Pushes a booking reminder of the given kind; true when it was sent.
    QCoro::Task<bool> sendReminder(Booking booking, QString kind);

    // Whether the time lies in the rules' off-hours window (local hours).
    static bool isOffHours(const ReplyRules &rules, const QDateTime &now);
    static std::optional<OwnerCommand> parseOwnerCommand(const QString &text);
    // A short reply (under 80 characters) with a phrase that says it has no answer.
    static bool looksLikeRefusal(const QString &text);

Q_SIGNALS:
    // Every handled event's record, in order. The stream of one subscriber is its
    // connection, which ends with its receiver.
    void recordPublished(const Ostrel::ProcessedRecord &record);

private:
    struct Pending
    {
        qint64 seq = 0;
        LineEvent event;
        QDateTime receivedAt;
        WebhookJournal::Stage stage = WebhookJournal::Stage::Received;
    };

    // The reader and the lanes of one start; stop() ends them.
    struct Run
    {
        std::atomic<bool> stopped{false};
        bool readerDone = false; // the processor's thread only
        bool recorded = false;   // after the stop, the waiting events were recorded
    };

    // One customer's events taken from the journal, oldest first; the front one
    // is in hand while the lane runs.
    struct Lane
    {
        std::deque<Pending> events;
    };

    // Where the handling of one event stands (the event in hand of one lane).
    struct EventRun
    {
        qint64 seq = 0;
        WebhookJournal::Stage stage = WebhookJournal::Stage::Received;
        std::shared_ptr<Run> run;
        std::optional<QString> eventId{};
        std::shared_ptr<const ForwardReceipt> forward{};
        bool interrupted = false; // cut off by a stop: it stays in the journal
        bool tokenUsed = false;   // a reply with the event's token was tried
        // The customer's profile on its way from LINE beside the event's
        // handling (see profileSettled).
        std::optional<QCoro::Task<void>> profile{};

        bool reached(WebhookJournal::Stage s) const { return stage >= s; }
        bool stopped() const { return run && run->stopped.load(); }
    };

    struct KeptToken
    {
        QString token;
        QDateTime receivedAt;
    };

    // A callback with the receiver whose thread it runs on.
    template<class Handler>
    struct Callback
    {
        Handler handler{};
        QPointer<QObject> receiver{};
        bool hasReceiver = false;
    };

    class NextRead;
    friend class NextRead;
    class ReaderYield;
    friend class ReaderYield;
    template<class T>
    class JournalAnswer;

    // ---- queue -------------------------------------------------------------------
    // Reads the journal in order and hands each event to its customer's lane.
    QCoro::Task<void> readJournal(std::shared_ptr<Run> run);
    // Hands events of one customer over one after another.
    QCoro::Task<void> runLane(QString key, std::shared_ptr<Run> run);
    // Asks the LINE client for connections for the lanes these events keep busy.
    void prepareLine(const QList<WebhookJournal::Entry> &entries) const;
    // The journal's answers, awaited without holding up the processor's thread.
    QCoro::Task<DatabaseExpected<QList<WebhookJournal::Entry>>> journalNext(qint64 afterSeq, int limit);
    QCoro::Task<DatabaseResult> journalFlushed();
    // Until the journal's prerequisite (the account database's sync) has run
    // once after the call; the journal's held marks follow it on their own.
    QCoro::Task<DatabaseResult> storeSynced();
    // Until every write of the processor to the account database so far is on
    // disk (they do not wait for it when committed): before anything goes out.
    // With how the sync went.
    QCoro::Task<DatabaseResult> writesSynced();
    // The lane an event belongs to: its customer's, or one for events without one.
    static QString laneKey(const LineEvent &event);
    // Once a stopped run's reader and lanes are done: counts and stores what is
    // still waiting (unless the processor was started again or is going away).
    void afterStop(const std::shared_ptr<Run> &run);
    void recordBuffered();
    void recordOnly(const Pending &pending);
    // Moves the journal's mark of the event in hand.
    void advanceStage(EventRun &current, WebhookJournal::Stage stage);
    // The bookkeeping of an enqueue once the journal has answered (on its writer
    // thread): the depth, the repetitions, the receipts, the reader's wake-up.
    void enqueued(const QList<LineEvent> &events, int count, const std::shared_ptr<const ForwardReceipt> &forward,
                  const DatabaseExpected<QList<WebhookJournal::Appended>> &appended);
    // A repeated delivery; the first of a burst is logged, the rest counted.
    void noteRepeat(const QString &eventId);
    void wakeReader();

    // ---- records and reply tokens ------------------------------------------------
    void emitRecord(const ProcessedRecord &record);
    void emitSilent(const QString &userId, const QString &question, ProcessingOutcome::Kind kind, const QString &source);
    void rememberReplyToken(const EventRun &current, const LineEvent &event, const QString &userId,
                            const QDateTime &receivedAt);
    void notifyReplyWindow(const QString &userId, std::optional<QDateTime> until);

    // ---- event routing -------------------------------------------------------------
    QCoro::Task<void> process(EventRun &current, LineEvent event, QDateTime receivedAt);
    // What follows the count: the event by its type.
    QCoro::Task<void> route(EventRun &current, const LineEvent &event, const QString &userId,
                            const AppSettings &settings, const QDateTime &receivedAt);
    QCoro::Task<void> processTextChain(EventRun &current, const LineEvent &event, const QString &userId,
                                       const QString &text, const AppSettings &settings, const QDateTime &receivedAt);
    // Asks LINE for the loading animation in the customer's chat, unless the
    // flag returned is cleared before the request is made.
    std::shared_ptr<std::atomic<bool>> startLoadingAnimation(const QString &userId);

    // ---- media -------------------------------------------------------------------
    struct MediaDownload
    {
        InboundMedia::Attachment attachment;
        qint64 rowId = 0;
        QString messageId;
        QString userId;
        QString folder;
        std::optional<QUrl> external;
        QPointer<LineClient> line;
        std::shared_ptr<KnowledgeStore> store;
        EventLog *log = nullptr;
        std::shared_ptr<const ThumbnailEncoder> thumbnails;
        QString tag;
        QPointer<MessageProcessor> processor;
        std::chrono::milliseconds pollInterval{};
        TranscodingPause pause;
        qint64 maxBytes = 0;
        // The downloads under way, by message row; shared with the processor.
        std::shared_ptr<QHash<qint64, InboundMedia::Attachment>> running;
        std::shared_ptr<std::atomic<int>> counter;
    };

    // What a download left unfinished when its processor went away.
    static constexpr QStringView s_downloadCutOffNote = u"下載未完成：服務已停止，請到 LINE 查看";

    QCoro::Task<void> handleMedia(LineEvent event, QString userId);
    QCoro::Task<void> handleImage(LineEvent event, QString userId);
    // The content of a video, voice message or file, fetched after the event.
    static QCoro::Task<void> downloadMedia(MediaDownload job);

    // ---- postbacks and profiles ----------------------------------------------------
    QCoro::Task<void> handlePostback(EventRun &current, LineEvent event, QString userId, QDateTime receivedAt);
    QCoro::Task<void> ensureProfile(QString userId);
    // Waits for the profile fetch the event began, if it has not ended: before
    // anything about the customer is published or handed over, and before the
    // event ends. An answer goes out without waiting for it.
    QCoro::Task<void> profileSettled(EventRun &current);

    // ---- answer chain ----------------------------------------------------------------
    // One message on its way through the answer chain.
    struct AnswerTurn
    {
        QString question;
        QString userId;
        QDateTime start;
        AppSettings settings;
        QStringList notes{};
        QString normalized{};
        QList<FAQMatch> faqMatches{};

        double elapsed() const;
        ProcessingOutcome outcome(ProcessingOutcome::Kind kind, std::optional<QString> replyText, QString source,
                                  std::optional<QString> intent = std::nullopt) const;
    };

    QCoro::Task<ProcessingOutcome> answerCore(QString question, QString userId);
    QCoro::Task<ProcessingOutcome> modelAnswer(AnswerTurn &turn);
    ProcessingOutcome handoffOutcome(AnswerTurn &turn, std::optional<QString> intent) const;
    ProcessingOutcome handoff(AnswerTurn &turn, const QString &reason, std::optional<QString> intent) const;
    ProcessingOutcome offerHandoff(AnswerTurn &turn, const QString &reason, std::optional<QString> intent,
                                   std::optional<QString> message) const;
    QCoro::Task<ProcessingOutcome> continueBooking(BookingSession session, AnswerTurn &turn, bool isFirst);
    // Deletes the customer's quote dialogue state; a failure is logged and noted on the event.
    void endQuoteDialogue(const QString &userId, AnswerTurn &turn);
    QCoro::Task<ProcessingOutcome> continueQuote(BookingSession session, qint64 requestId, AnswerTurn &turn,
                                                 bool isFirst);
    QCoro::Task<ProcessingOutcome> startQuote(AnswerTurn &turn);
    void makeConversations();

    // ---- delivery and owners -------------------------------------------------------
    QCoro::Task<void> deliver(EventRun &current, ProcessingOutcome outcome, LineEvent event, QString userId,
                              QString question, QDateTime receivedAt, bool logConversation);
    QCoro::Task<LineResult<void>> sendReply(QString replyToken, QList<LineOutgoing> messages);
    // Until the receipt is settled or its patience (the forwarder's whole retry
    // schedule) has passed.
    static QCoro::Task<void> awaitSettled(std::shared_ptr<const ForwardReceipt> receipt);
    QCoro::Task<LineResult<void>> sendPush(QString to, QList<LineOutgoing> messages,
                                           std::optional<QUuid> retryKey = std::nullopt);
    // The retry key of the push that answers an event: the same for every try,
    // also after a restart, so LINE takes it once.
    static QUuid pushRetryKey(const LineEvent &event);
    // Marks, on disk, that a send of the event in hand is about to go out.
    QCoro::Task<void> markSending(EventRun &current, WebhookJournal::Stage stage);
    QCoro::Task<LineResult<void>> sendPushTexts(QString to, QStringList texts, QList<QuickReply> quickReplies);
    QCoro::Task<void> notifyOwners(QString userId, QString question, QString reason);
    QCoro::Task<std::optional<ProcessingOutcome>> handleAttendanceReply(QString text, QString userId);
    QCoro::Task<std::optional<ProcessingOutcome>> handleOwnerCommand(QString text, QString ownerId);

    // ---- callbacks ---------------------------------------------------------------
    // Each awaits its callback on the receiver's thread; nothing when unset or gone.
    QCoro::Task<void> callHandoffHandler(QString userId, QString text);
    // The shop hears of a model outage once, from the first message that meets
    // it, until the model is seen available again.
    QCoro::Task<void> noteModelOutage(QString userId, QString text);
    QCoro::Task<void> callBookingHandler(Booking booking);
    QCoro::Task<void> callQuoteHandler(QuoteRequest request);
    QCoro::Task<void> callMediaHandler(QString userId);
    template<class Handler>
    void storeCallback(Callback<Handler> &slot, QObject *receiver, Handler handler);

    void log(LogLevel level, const QString &category, const QString &message) const;
    AppSettings currentSettings() const;

    Dependencies m_deps;
    // The booking and quote turns, over the account's database and the engine.
    std::unique_ptr<KnowledgeBookingStore> m_bookingStore;
    std::unique_ptr<EngineBookingExtractor> m_engineExtractor;
    std::unique_ptr<BookingExtractor> m_extractor; // on the engine's thread
    std::unique_ptr<BookingConversations> m_conversations;
    std::chrono::milliseconds m_transcodingPollInterval = defaultTranscodingPollInterval;
    TranscodingPause m_transcodingPause; // empty: a timer
    qint64 m_contentLimit = maxStoredContentBytes;

    std::shared_ptr<WebhookJournal> m_journal;
    // Media downloads under way (processor's thread only); a download that is
    // still running when the processor is destroyed gets a note in its message.
    std::shared_ptr<QHash<qint64, InboundMedia::Attachment>> m_downloads =
        std::make_shared<QHash<qint64, InboundMedia::Attachment>>();

    // Guarded by m_queueLock (enqueue, start and stop may come from any thread).
    mutable QMutex m_queueLock;
    bool m_accepting = false;
    // Receipts of the events forwarded during this run, by journal sequence number.
    QHash<qint64, std::shared_ptr<const ForwardReceipt>> m_receipts;
    // Repeated deliveries: the first of a burst is logged, the rest summed up.
    WarningThrottle *m_repeats = nullptr; // a child
    std::shared_ptr<Run> m_run; // the running one; null when stopped

    // Events were written to the journal since the reader last looked.
    std::atomic<bool> m_moreInJournal{false};
    // A wake-up of the reader is posted to the processor's thread and has not
    // looked yet (see wakeReader).
    std::atomic<bool> m_wakePosted{false};

    // The processor's thread only.
    std::coroutine_handle<> m_waiter{};      // the reader waiting for work
    std::vector<ReaderYield *> m_readerYields; // readers letting answers in first
    std::shared_ptr<Run> m_waiterRun{};      // that reader's run
    bool m_waiterFresh = false;              // and whether it waits for an earlier run's lanes
    QHash<QString, Lane> m_lanes;            // the lanes under way, by customer
    int m_taken = 0;                         // events in the lanes (in hand or waiting)
    qint64 m_lastSeq = 0;                    // the last sequence number taken from the journal
    // The account database's record of events whose reply or push may have
    // gone out, read at the start: a crash can leave that step there and not
    // yet in the journal. The processor's thread only.
    QHash<QString, WebhookJournal::Stage> m_sendingAtStart;
    bool m_destroying = false;
    // Where the journal's threads hand their answers over: an object of the
    // processor's thread (made there at the first start), deleted with the
    // processor under the lock, so that no answer is posted to it afterwards and
    // none posted before is delivered.
    struct Mailbox
    {
        QMutex lock;
        QObject *object = nullptr; // guarded by lock
        // Answers of the journal posted to the processor's thread and not yet
        // taken: lanes ready to go on (to send, mostly).
        std::atomic<int> answersWaiting{0};
    };
    std::shared_ptr<Mailbox> m_mailbox = std::make_shared<Mailbox>();
    // A reader's wait for an answer of the journal, which the destructor ends.
    struct JournalWait
    {
        std::coroutine_handle<> waiter{};
        bool ended = false;
    };
    std::vector<JournalWait *> m_journalWaits; // the processor's thread only
    std::optional<QCoro::Task<void>> m_reader{};
    bool m_modelUnavailableNotified = false;

    // What an enqueue that finishes on one of the journal's threads may reach:
    // the processor while it exists. The destructor clears it first, under the
    // lock, so a finishing enqueue does either all of its bookkeeping before the
    // processor begins to go, or none.
    struct Presence
    {
        QMutex lock;
        MessageProcessor *processor = nullptr; // guarded by lock
    };
    std::shared_ptr<Presence> m_presence = std::make_shared<Presence>();

    std::atomic<int> m_queueDepth{0};
    std::atomic<int> m_appending{0};         // enqueues writing to the journal
    std::atomic<quint64> m_appendsBegun{0};  // enqueues that began writing, ever
    std::atomic<int> m_busy{0}; // lanes under way, and the recording after a stop
    std::shared_ptr<std::atomic<int>> m_downloadCounter = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> &m_downloadCount = *m_downloadCounter;

    // Guarded by m_tokenLock (takeReplyToken comes from the GUI thread).
    mutable QMutex m_tokenLock;
    QHash<QString, KeptToken> m_replyTokens;

    // Guarded by m_handlerLock.
    mutable QMutex m_handlerLock;
    Callback<HandoffHandler> m_handoffHandler;
    Callback<BookingHandler> m_bookingHandler;
    Callback<QuoteHandler> m_quoteHandler;
    Callback<MediaHandler> m_mediaHandler;
    Callback<ReplyWindowHandler> m_replyWindowHandler;
};

} // namespace Ostrel
