#pragma once

// One account's message processor on a worker thread of its own, as the
// application runs it, over the real parts: a database file in a temporary
// folder, settings files, the event log, and a LINE client talking to the
// loopback stand-in of the Messaging API. Tests enqueue webhook bodies, wait
// until the processor is idle and read what it published, stored and sent.

#include "core/foundation/EventLog.h"
#include "core/line/LineClient.h"
#include "core/line/LineWebhookBody.h"
#include "core/processor/MessageProcessor.h"
#include "core/processor/WebhookJournal.h"
#include "core/settings/GlobalSettingsStore.h"
#include "core/settings/SettingsStore.h"
#include "core/store/KnowledgeStore.h"

#include "core/ai/AIEngine.h"
#include "core/ai/ModelServerClient.h"
#include "core/ai/Retriever.h"

#include "LineStandIn.h"
#include "core/ai/QtPrinters.h"
#include "TempHome.h"
#include "modelstandin/ModelStandIn.h"

#include <QList>
#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace TestSupport {

// LINE user IDs of the form LINE uses: "U" and 32 hexadecimal digits.
QString userId(int n);

class ProcessorHarness : public TempHome
{
public:
    void SetUp() override;
    void TearDown() override;

    // Builds the processor (and its LINE client) on the worker thread; SetUp
    // calls it with the default dependencies. Tests that need other
    // dependencies call stopProcessor() and then this again.
    void makeProcessor(std::function<void(Ostrel::MessageProcessor::Dependencies &)> adjust = {});
    void stopProcessor();
    // Destroys the processor and its LINE client on their thread, as their
    // host does, without stopping it first.
    void destroyProcessor();

    // The intake journal in a file instead of in memory: opens journalPath()
    // and rebuilds the processor with it. Nothing when it cannot be opened.
    QString journalPath() const;
    std::shared_ptr<Ostrel::WebhookJournal>
    useJournalFile(std::chrono::milliseconds linger = Ostrel::WebhookJournal::heldLinger);

    // Starts the model server stand-in with a client and an engine on the test
    // thread (the engine is shared and lives apart from the processor) and
    // rebuilds the processor with it.
    void useModel();
    void queueIntent(const QString &intent, double confidence);
    void queueModelText(const QString &text);
    QList<ModelStandIn::Request> chatRequests() const;

    // The answer chain for a question, run on the processor's thread.
    Ostrel::ProcessingOutcome ask(const QString &question, const QString &user);

    void editSettings(const std::function<void(Ostrel::AppSettings &)> &change);
    void editGlobal(const std::function<void(Ostrel::GlobalSettings &)> &change);

    // Events as LINE sends them.
    static Ostrel::LineEvent textEvent(const QString &user, const QString &text, const QString &eventId = {},
                                       const QString &replyToken = {});
    static Ostrel::LineEvent event(const QString &type, const QString &user, const QString &eventId = {},
                                   const QString &replyToken = {});
    static Ostrel::LineEvent postbackEvent(const QString &user, const QString &data, const QString &replyToken = {});
    static Ostrel::LineEvent mediaEvent(const QString &user, const QString &type, const QString &messageId);

    // Enqueues the events as one body and waits until all of them are handled
    // and their records have arrived.
    void send(const QList<Ostrel::LineEvent> &events);
    // Waits until the processor is idle and everything it posted has arrived.
    void settle();
    // What the processor's and the LINE client's threads posted before this
    // call has reached the test's thread once it returns.
    void flushThreads();

    // Log entries of a category, oldest first; their messages only.
    QStringList logMessages(const QString &category) const;
    QStringList logMessages(const QString &category, Ostrel::LogLevel level) const;
    // The stored conversation of a customer, oldest first.
    QList<Ostrel::ConversationMessage> conversation(const QString &user) const;
    // Requests the stand-in received for a method and path.
    QList<StandInRequest> replies() const;
    QList<StandInRequest> pushes() const;
    // The texts of the messages of a reply or push request.
    static QStringList texts(const StandInRequest &request);

    LineStandIn line;
    std::unique_ptr<Ostrel::EventLog> log;
    std::shared_ptr<Ostrel::SettingsStore> settings;
    std::unique_ptr<Ostrel::GlobalSettingsStore> global;
    std::shared_ptr<Ostrel::KnowledgeStore> store;
    std::shared_ptr<Ostrel::Retriever> retriever; // full-text passages only, no embeddings
    QString inboundDir;
    // The database's clock runs this far from the real one (tests that age rows).
    std::atomic<qint64> storeClockOffsetSeconds{0};
    std::atomic<qint64> storeClockOffsetMilliseconds{0}; // added to the seconds

    std::unique_ptr<ModelStandIn> model;
    std::unique_ptr<Ostrel::ModelServerClient> modelClient;
    std::unique_ptr<Ostrel::AIEngine> engine;

    QThread worker;
    QThread lineWorker;
    Ostrel::LineClient *client = nullptr;       // lives on the lineWorker
    Ostrel::MessageProcessor *processor = nullptr; // lives on the worker
    std::unique_ptr<QObject> receiver;          // the application's side, on the test thread

    QList<Ostrel::ProcessedRecord> records;
    struct HandoffCall
    {
        QString userId;
        QString text;
    };
    QList<HandoffCall> handoffCalls;
    QStringList mediaCalls;
    QList<std::pair<QString, std::optional<QDateTime>>> windowCalls;
};

} // namespace TestSupport
