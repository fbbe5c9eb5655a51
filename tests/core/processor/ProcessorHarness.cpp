#include "ProcessorHarness.h"

#include "core/util/ThreadHop.h"

#include "Coro.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>

using namespace Ostrel;

namespace TestSupport {

// Has the form of a LINE user id, U and 32 hexadecimal digits: 0xee gives U, thirty zeros and ee.
QString userId(int n)
{
    return u'U' + QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
}

void ProcessorHarness::SetUp()
{
    TempHome::SetUp();
    QDir().mkpath(path(QStringLiteral("logs")));
    QDir().mkpath(path(QStringLiteral("account")));
    log = std::make_unique<EventLog>(path(QStringLiteral("logs")));
    settings = std::make_unique<SettingsStore>(path(QStringLiteral("account/settings.json")));
    global = std::make_unique<GlobalSettingsStore>(path(QStringLiteral("settings.json")));
    // The clock reads both offsets at each call, so a test can move the store's time without
    // reopening it: 3600 in the seconds offset puts it one hour ahead.
    auto opened = KnowledgeStore::open(path(QStringLiteral("account/ostrel.sqlite")), [this] {
        return QDateTime::currentDateTimeUtc()
            .addSecs(storeClockOffsetSeconds.load())
            .addMSecs(storeClockOffsetMilliseconds.load());
    });
    ASSERT_TRUE(opened.hasValue()) << opened.error().message.toStdString();
    store = *opened;
    retriever = std::make_unique<Retriever>(store, 0.2, nullptr);
    inboundDir = path(QStringLiteral("account/inbound"));
    // Quick replies only where a test asks for them, so requests stay readable.
    editSettings([](AppSettings &s) { s.quickReplies.mode = QuickReplySettings::Mode::Off; });
    worker.setObjectName(QStringLiteral("processor"));
    worker.start();
    lineWorker.setObjectName(QStringLiteral("LINE"));
    lineWorker.start();
    receiver = std::make_unique<QObject>();
    // Comes last because the processor takes the settings, store, log and retriever made above.
    makeProcessor();
}

void ProcessorHarness::TearDown()
{
    // An answer held back by the model would keep the processor busy, so it is released before
    // stopProcessor() waits.
    if (model)
        model->releaseAll();
    stopProcessor();
    worker.quit();
    worker.wait();
    lineWorker.quit();
    lineWorker.wait();
    // The engine refers to the client and the client talks to the server, so they go in that
    // order, once the processor that used the engine is gone.
    engine.reset();
    modelClient.reset();
    model.reset();
    receiver.reset();
    retriever.reset();
    store.reset();
    log->flush();
    TempHome::TearDown();
}

// Builds and starts a processor from the present members. adjust runs after the defaults are
// filled in, so it can replace them for one test. The processor and its client stay owned by the
// harness until destroyProcessor().
void ProcessorHarness::makeProcessor(std::function<void(MessageProcessor::Dependencies &)> adjust)
{
    auto *lineClient = new LineClient([] { return std::optional<QString>(QStringLiteral("test-token")); },
                                      line.endpoints(), log.get());
    MessageProcessor::Dependencies deps;
    deps.settings = settings;
    deps.global = global.get();
    deps.store = store;
    deps.line = lineClient;
    deps.log = log.get();
    deps.accountName = QStringLiteral("測試店");
    deps.inboundMediaDir = inboundDir;
    deps.ai = engine.get();
    deps.retriever = retriever;
    if (adjust)
        adjust(deps);
    auto *made = new MessageProcessor(deps);
    // As the application has them: the client on a thread of its own.
    lineClient->moveToThread(&lineWorker);
    made->moveToThread(&worker);
    client = lineClient;
    processor = made;

    // receiver belongs to the test thread, so records published on the worker are queued and
    // appended here without a lock. They show up only once the test thread handles its events.
    QObject::connect(processor, &MessageProcessor::recordPublished, receiver.get(),
                     [this](const ProcessedRecord &record) { records.append(record); });
    // The handlers note their arguments and finish at once, so a test can check the calls
    // afterwards.
    processor->setHandoffHandler(receiver.get(), [this](QString user, QString text) -> QCoro::Task<void> {
        handoffCalls.append({user, text});
        co_return;
    });
    processor->setMediaHandler(receiver.get(), [this](QString user) -> QCoro::Task<void> {
        mediaCalls.append(user);
        co_return;
    });
    processor->setReplyWindowHandler(receiver.get(),
                                     [this](QString user, std::optional<QDateTime> until) -> QCoro::Task<void> {
                                         windowCalls.append({user, until});
                                         co_return;
                                     });
    processor->start();
}

void ProcessorHarness::stopProcessor()
{
    if (!processor)
        return;
    processor->stop();
    waitUntil([&] { return !processor->isProcessing(); }, 10000);
    destroyProcessor();
}

void ProcessorHarness::destroyProcessor()
{
    // The members are cleared first, so a later stopProcessor() finds nothing to do.
    MessageProcessor *doomed = std::exchange(processor, nullptr);
    LineClient *doomedClient = std::exchange(client, nullptr);
    // The processor first, on its thread, then its client on the client's.
    QObject context;
    context.moveToThread(&worker);
    // Deletes the processor on the thread it lives on and waits for that. The thread's event loop
    // must still be running, or this call would never return; TearDown() therefore quits the
    // threads afterwards.
    QMetaObject::invokeMethod(&context, [doomed] { delete doomed; }, Qt::BlockingQueuedConnection);
    QObject lineContext;
    lineContext.moveToThread(&lineWorker);
    QMetaObject::invokeMethod(&lineContext, [doomedClient] { delete doomedClient; }, Qt::BlockingQueuedConnection);
    // Delivers records that were still queued for receiver when the processor went away.
    QCoreApplication::processEvents();
}

QString ProcessorHarness::journalPath() const
{
    return QDir(home()).filePath(QStringLiteral("intake.sqlite"));
}

std::shared_ptr<WebhookJournal> ProcessorHarness::useJournalFile(std::chrono::milliseconds linger)
{
    // Opened before the present processor is stopped, so a failure returns null and leaves that
    // one running.
    auto opened = WebhookJournal::open(journalPath(), linger);
    if (!opened)
        return nullptr;
    std::shared_ptr<WebhookJournal> journal = std::move(*opened);
    stopProcessor();
    // Only this processor gets the journal; a later useModel() builds one without it. In the other
    // order the engine is kept, because makeProcessor() takes it from the member.
    makeProcessor([&](MessageProcessor::Dependencies &deps) { deps.journal = journal; });
    return journal;
}

void ProcessorHarness::useModel()
{
    model = std::make_unique<ModelStandIn>();
    ASSERT_TRUE(model->listen());
    ModelServerConfig config;
    config.baseUrl = model->baseUrl();
    modelClient = std::make_unique<ModelServerClient>(config);
    ASSERT_TRUE(waitUntil([this] { return modelClient->state() == ModelState::Available; }));
    // Forgets the requests made while the client was finding out the model's state, so they do not
    // mix with those of the test.
    model->clearRequests();
    engine = std::make_unique<AIEngine>(*modelClient, 15.0, *log);
    stopProcessor();
    makeProcessor();
}

void ProcessorHarness::queueIntent(const QString &intent, double confidence)
{
    // queueModelText() uses the same path, so a test that needs both has to queue them in the
    // order the engine asks.
    model->queueReply("POST", QStringLiteral("/v1/chat/completions"),
                      ModelStandIn::chatJson({{QStringLiteral("intent"), intent},
                                              {QStringLiteral("confidence"), confidence},
                                              {QStringLiteral("entities"), QJsonArray()}}));
}

void ProcessorHarness::queueModelText(const QString &text)
{
    model->queueReply("POST", QStringLiteral("/v1/chat/completions"), ModelStandIn::chatText(text));
}

QList<ModelStandIn::Request> ProcessorHarness::chatRequests() const
{
    return model ? model->requests(QStringLiteral("/v1/chat/completions")) : QList<ModelStandIn::Request>();
}

ProcessingOutcome ProcessorHarness::ask(const QString &question, const QString &user)
{
    MessageProcessor *target = processor;
    // answer() runs on the processor's own thread while the test waits here for up to 20 seconds.
    // Without a result the caller gets a default outcome.
    auto outcome = runCoro(ThreadHop::call(QThread::currentThread(), target->thread(),
                                           [&] { return target->answer(question, user); }),
                           20000);
    settle();
    return outcome.value_or(ProcessingOutcome{});
}

void ProcessorHarness::editSettings(const std::function<void(AppSettings &)> &change)
{
    // A failed ASSERT leaves only this helper; the calling test goes on, already marked as failed.
    ASSERT_TRUE(settings->update(change).hasValue());
}

void ProcessorHarness::editGlobal(const std::function<void(GlobalSettings &)> &change)
{
    ASSERT_TRUE(global->update(change).hasValue());
}

LineEvent ProcessorHarness::event(const QString &type, const QString &user, const QString &eventId,
                                  const QString &replyToken)
{
    LineEvent e;
    e.type = type;
    // An empty id or token leaves its field unset, as for the event id of postbackEvent().
    if (!eventId.isEmpty())
        e.webhookEventId = eventId;
    if (!replyToken.isEmpty())
        e.replyToken = replyToken;
    e.mode = QStringLiteral("active");
    e.source = LineEvent::Source{QStringLiteral("user"), user, std::nullopt, std::nullopt};
    return e;
}

LineEvent ProcessorHarness::textEvent(const QString &user, const QString &text, const QString &eventId,
                                      const QString &replyToken)
{
    LineEvent e = event(QStringLiteral("message"), user, eventId, replyToken);
    LineEvent::Message message;
    message.id = QStringLiteral("m") + eventId;
    message.type = QStringLiteral("text");
    message.text = text;
    e.message = message;
    return e;
}

LineEvent ProcessorHarness::postbackEvent(const QString &user, const QString &data, const QString &replyToken)
{
    LineEvent e = event(QStringLiteral("postback"), user, {}, replyToken);
    e.postback = LineEvent::Postback{data, std::nullopt};
    return e;
}

LineEvent ProcessorHarness::mediaEvent(const QString &user, const QString &type, const QString &messageId)
{
    LineEvent e = event(QStringLiteral("message"), user);
    LineEvent::Message message;
    message.id = messageId;
    message.type = type;
    e.message = message;
    return e;
}

void ProcessorHarness::send(const QList<LineEvent> &events)
{
    LineWebhookBody body;
    body.events = events;
    processor->enqueue(body);
    settle();
}

void ProcessorHarness::settle()
{
    // A stopped processor keeps its unanswered events waiting in the journal.
    ASSERT_TRUE(waitUntil([&] {
        // An empty queue alone is not enough: the last event may have left it and still be in
        // work.
        return (processor->queueDepth() == 0 || !processor->isRunning()) && !processor->isProcessing();
    }, 15000));
    flushThreads();
}

void ProcessorHarness::flushThreads()
{
    // Everything the worker posted before this no-op is on its way here once it ran.
    for (int round = 0; round < 3; ++round) {
        // The client's thread comes first in each round. What the worker posts to it in one round
        // is run in the next, and an answer posted back is then run by the worker in that same
        // round.
        for (QThread *thread : {&lineWorker, &worker}) {
            QObject context;
            context.moveToThread(thread);
            QMetaObject::invokeMethod(&context, [] {}, Qt::BlockingQueuedConnection);
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QStringList ProcessorHarness::logMessages(const QString &category) const
{
    QStringList messages;
    for (const LogEntry &entry : log->recentEntries()) {
        if (entry.category == category)
            messages.append(entry.message);
    }
    return messages;
}

QStringList ProcessorHarness::logMessages(const QString &category, LogLevel level) const
{
    QStringList messages;
    for (const LogEntry &entry : log->recentEntries()) {
        if (entry.category == category && entry.level == level)
            messages.append(entry.message);
    }
    return messages;
}

QList<ConversationMessage> ProcessorHarness::conversation(const QString &user) const
{
    // Reads at most 100 messages, and a failed read looks like an empty conversation.
    return store->recentMessages(user, 100).valueOr({});
}

QList<StandInRequest> ProcessorHarness::replies() const
{
    return line.requestsTo("POST", QStringLiteral("/v2/bot/message/reply"));
}

QList<StandInRequest> ProcessorHarness::pushes() const
{
    return line.requestsTo("POST", QStringLiteral("/v2/bot/message/push"));
}

QStringList ProcessorHarness::texts(const StandInRequest &request)
{
    QStringList found;
    // A message without text, such as a card, adds an empty string, so positions in the list match
    // those in the request.
    for (const auto &message : request.json().value(QStringLiteral("messages")).toArray())
        found.append(message.toObject().value(QStringLiteral("text")).toString());
    return found;
}

} // namespace TestSupport
