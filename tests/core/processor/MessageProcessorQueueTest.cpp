// The processor's frame: queue and consumer, lifecycle, reply tokens and the
// record stream.

#include "ProcessorHarness.h"

#include "FileQuery.h"

#include "Coro.h"

#include "core/store/WriteAheadLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace Ostrel;
using namespace TestSupport;

namespace {

class MessageProcessorQueueTest : public ProcessorHarness
{
protected:
    // A customer staff has taken over: every text gets a silent record, nothing is sent.
    void putInHumanMode(const QString &user) { ASSERT_TRUE(store->setHumanMode(user, 30, QStringLiteral("測試")).hasValue()); }
};

// The stage the journal file itself holds for an event, through a connection of
// its own (what a crash would leave); -1 when the event is not there.
int journalStage(const QString &file, const QString &eventId)
{
    sqlite3 *db = nullptr;
    int stage = -2;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT stage FROM events WHERE eventId = ?", -1, &statement, nullptr) == SQLITE_OK) {
            const QByteArray id = eventId.toUtf8();
            sqlite3_bind_text(statement, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            stage = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return stage;
}

TEST_F(MessageProcessorQueueTest, EventsBeforeStartOrAfterStopAreDropped)
{
    MessageProcessor idle(MessageProcessor::Dependencies{.settings = settings, .store = store, .log = log.get()});
    LineWebhookBody body;
    body.events = {textEvent(userId(1), QStringLiteral("你好"), QStringLiteral("e1"))};
    idle.enqueue(body);
    EXPECT_EQ(idle.queueDepth(), 0);
    EXPECT_FALSE(idle.isRunning());

    processor->stop();
    EXPECT_FALSE(processor->isRunning());
    processor->enqueue(body);
    EXPECT_EQ(processor->queueDepth(), 0);
    settle();
    EXPECT_TRUE(records.isEmpty());
    EXPECT_FALSE(store->hasProcessedEvent(QStringLiteral("e1")));
}

// Each customer's events of one body in the order of the body, all with the
// body's one receive time. (Different customers' events proceed side by side,
// so only each customer's own order is kept.)
TEST_F(MessageProcessorQueueTest, OneBodyIsHandledInOrderWithOneReceiveTime)
{
    const QStringList users{userId(1), userId(2), userId(1)};
    putInHumanMode(userId(1));
    putInHumanMode(userId(2));
    QList<LineEvent> events;
    for (int i = 0; i < 3; ++i)
        events.append(textEvent(users[i], QStringLiteral("第%1則").arg(i + 1), QStringLiteral("e%1").arg(i),
                                QStringLiteral("token%1").arg(i)));
    LineWebhookBody body;
    body.events = events;
    processor->enqueue(body);
    // Counted as they are taken, less those the lanes have begun by now (on a
    // busy machine, all three: the depth of events that wait is checked where
    // a held model call keeps them waiting, in the lanes' tests).
    EXPECT_LE(processor->queueDepth(), 3);
    settle();
    EXPECT_EQ(processor->queueDepth(), 0);

    ASSERT_EQ(records.size(), 3);
    QStringList first;
    QStringList second;
    for (const ProcessedRecord &record : std::as_const(records)) {
        EXPECT_EQ(record.outcome.kind, ProcessingOutcome::Kind::HumanMode);
        (record.userId == userId(1) ? first : second).append(record.question);
    }
    EXPECT_EQ(first, (QStringList{QStringLiteral("第1則"), QStringLiteral("第3則")}));
    EXPECT_EQ(second, QStringList{QStringLiteral("第2則")});
    // Each kept token's window ends 50 s after the one receive time of the body.
    ASSERT_TRUE(waitUntil([&] { return windowCalls.size() == 3; }));
    EXPECT_TRUE(windowCalls[0].second.has_value());
    EXPECT_EQ(windowCalls[0].second, windowCalls[1].second);
    EXPECT_EQ(windowCalls[1].second, windowCalls[2].second);
}

TEST_F(MessageProcessorQueueTest, BodiesAreHandledOneAfterAnotherInArrivalOrder)
{
    putInHumanMode(userId(1));
    // The first event waits for the profile request; the second must wait for it.
    line.onNext("GET", QStringLiteral("/v2/bot/profile/") + userId(1),
                StandInAnswer::json(200, {{QStringLiteral("userId"), userId(1)}, {QStringLiteral("displayName"), QStringLiteral("王小明")}})
                    .after(300));
    LineWebhookBody first;
    first.events = {textEvent(userId(1), QStringLiteral("一"), QStringLiteral("a"))};
    LineWebhookBody second;
    second.events = {textEvent(userId(1), QStringLiteral("二"), QStringLiteral("b"))};
    processor->enqueue(first);
    processor->enqueue(second);
    settle();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].question, QStringLiteral("一"));
    EXPECT_EQ(records[1].question, QStringLiteral("二"));
    // The profile was fetched once: the second event found it stored.
    EXPECT_EQ(line.requestsTo("GET", QStringLiteral("/v2/bot/profile/") + userId(1)).size(), 1);
}

// The replies of the events taken in find their connections to LINE open: one
// is opened for each customer whose events are under way, as they are taken.
TEST_F(MessageProcessorQueueTest, EventsTakenInOpenAConnectionToLineForEachCustomer)
{
    for (int n = 21; n <= 23; ++n) {
        ASSERT_TRUE(store->saveProfile(userId(n), QStringLiteral("客%1").arg(n), std::nullopt).hasValue());
        putInHumanMode(userId(n));
    }
    send({textEvent(userId(21), QStringLiteral("一"), QStringLiteral("w1")),
          textEvent(userId(22), QStringLiteral("二"), QStringLiteral("w2")),
          textEvent(userId(23), QStringLiteral("三"), QStringLiteral("w3")),
          textEvent(userId(21), QStringLiteral("四"), QStringLiteral("w4"))});
    ASSERT_EQ(records.size(), 4);
    ASSERT_TRUE(waitUntil([&] { return line.apiConnectionsAccepted() == 3; }));
    settle();
    EXPECT_EQ(line.apiConnectionsAccepted(), 3) << "one for each customer, not for each event";
    EXPECT_EQ(line.requestCount(), 0) << "staff answer these customers: nothing is sent";
}

TEST_F(MessageProcessorQueueTest, StartingTwiceKeepsOneConsumerAndStopThenStartOpensAFreshQueue)
{
    putInHumanMode(userId(1));
    processor->start();
    send({textEvent(userId(1), QStringLiteral("一"), QStringLiteral("a"))});
    EXPECT_EQ(records.size(), 1);

    processor->stop();
    processor->start();
    EXPECT_TRUE(processor->isRunning());
    send({textEvent(userId(1), QStringLiteral("二"), QStringLiteral("b"))});
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].question, QStringLiteral("二"));
}

// A stop sends nothing more, but loses nothing either: the event in hand ends
// (its answer went out before the stop), the events waiting stay in the
// journal, their texts already in the conversation, and the next processor on
// the same journal answers each of them once, without storing or counting any
// of them again.
TEST_F(MessageProcessorQueueTest, AStopSendsNothingAndTheNextStartAnswersEachEventOnce)
{
    // Its marks reach the file only with a flush or at its close.
    std::shared_ptr<WebhookJournal> journal = useJournalFile(std::chrono::hours(1)); // the only owner besides the processor
    ASSERT_TRUE(journal);

    const QString user = userId(7);
    // The profile fetch holds the first event after its welcome, long enough
    // to stop in the middle of it.
    line.on("GET", QStringLiteral("/v2/bot/profile/") + user,
            StandInAnswer::json(200, {{QStringLiteral("userId"), user}, {QStringLiteral("displayName"), QStringLiteral("林")}})
                .after(400));
    LineWebhookBody body;
    body.events = {event(QStringLiteral("follow"), user, QStringLiteral("f1"), QStringLiteral("t1")),
                   textEvent(user, QStringLiteral("請問營業時間"), QStringLiteral("m2"), QStringLiteral("t2")),
                   textEvent(user, QStringLiteral("還有停車位嗎"), QStringLiteral("m3"), QStringLiteral("t3"))};
    ASSERT_TRUE(processor->enqueue(body));
    ASSERT_TRUE(waitUntil([&] { return replies().size() == 1; }));
    processor->stop();
    EXPECT_FALSE(processor->enqueue(body)) << "a stopped processor takes nothing";
    ASSERT_TRUE(waitUntil([&] { return !processor->isProcessing(); }, 5000));
    settle();

    ASSERT_EQ(replies().size(), 1) << "only the welcome, sent before the stop";
    EXPECT_EQ(replies()[0].json().value(QStringLiteral("replyToken")).toString(), QStringLiteral("t1"));
    EXPECT_TRUE(pushes().isEmpty());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].question, QStringLiteral("(加入好友)"));
    EXPECT_TRUE(store->hasProcessedEvent(QStringLiteral("f1")));
    EXPECT_FALSE(store->hasProcessedEvent(QStringLiteral("m2")));
    EXPECT_EQ(store->displayName(user).valueOr(std::nullopt), QStringLiteral("林"));
    // The waiting texts were recorded for staff, without an answer.
    auto stored = conversation(user);
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[0].role, QStringLiteral("assistant"));
    EXPECT_EQ(stored[1].text, QStringLiteral("請問營業時間"));
    EXPECT_EQ(stored[2].text, QStringLiteral("還有停車位嗎"));
    EXPECT_EQ(store->todayStats()->received, 3);
    // What was done for them is held by the journal, not yet in its file.
    for (const QString &id : {QStringLiteral("m2"), QStringLiteral("m3")})
        EXPECT_EQ(journalStage(journalPath(), id), int(WebhookJournal::Stage::Received)) << id.toStdString();

    // The next start: a new processor over the same journal (as after a quit,
    // which closes the journal without a flush).
    stopProcessor();
    journal.reset();
    EXPECT_EQ(journalStage(journalPath(), QStringLiteral("f1")), -1) << "handled, so gone from the journal";
    EXPECT_EQ(journalStage(journalPath(), QStringLiteral("m2")), int(WebhookJournal::Stage::Stored));
    EXPECT_EQ(journalStage(journalPath(), QStringLiteral("m3")), int(WebhookJournal::Stage::Stored));
    line.clearRequests();
    journal = useJournalFile();
    ASSERT_TRUE(journal);
    ASSERT_TRUE(waitUntil([&] { return records.size() == 3; }, 10000));
    settle();

    EXPECT_EQ(records[1].question, QStringLiteral("請問營業時間"));
    EXPECT_EQ(records[2].question, QStringLiteral("還有停車位嗎"));
    QStringList tokens;
    for (const auto &reply : replies())
        tokens.append(reply.json().value(QStringLiteral("replyToken")).toString());
    EXPECT_EQ(tokens, (QStringList{QStringLiteral("t2"), QStringLiteral("t3")}));
    EXPECT_TRUE(pushes().isEmpty());
    for (const QString &id : {QStringLiteral("f1"), QStringLiteral("m2"), QStringLiteral("m3")})
        EXPECT_TRUE(store->hasProcessedEvent(id)) << id.toStdString();
    EXPECT_EQ(store->todayStats()->received, 3) << "nothing is counted twice";
    stored = conversation(user);
    EXPECT_EQ(std::count_if(stored.begin(), stored.end(), [](const ConversationMessage &m) { return m.role == u"user"; }), 2)
        << "nothing is stored twice";
    ASSERT_TRUE(journal->flush().hasValue());
    EXPECT_EQ(journal->waiting(), 0);
}

// What a crash leaves: events on disk that no processor finished. They are
// answered at the next start, in order; one whose identifier was recorded as
// handled before the crash is not answered again.
TEST_F(MessageProcessorQueueTest, EventsLeftInTheJournalAreAnsweredAtTheNextStartAndHandledOnesAreNot)
{
    const QString user = userId(8);
    {
        auto opened = WebhookJournal::open(journalPath());
        ASSERT_TRUE(opened.hasValue());
        ASSERT_TRUE((*opened)
                        ->append({textEvent(user, QStringLiteral("第一則"), QStringLiteral("c1"), QStringLiteral("r1")),
                                  textEvent(user, QStringLiteral("第二則"), QStringLiteral("c2"), QStringLiteral("r2")),
                                  textEvent(user, QStringLiteral("第三則"), QStringLiteral("c3"), QStringLiteral("r3"))},
                                 QDateTime::currentDateTimeUtc())
                        .hasValue());
    }
    ASSERT_TRUE(store->markEventProcessed(QStringLiteral("c2")).hasValue());

    const std::shared_ptr<WebhookJournal> journal = useJournalFile();
    ASSERT_TRUE(journal);
    ASSERT_TRUE(waitUntil([&] { return records.size() == 2; }, 10000));
    settle();
    EXPECT_EQ(records[0].question, QStringLiteral("第一則"));
    EXPECT_EQ(records[1].question, QStringLiteral("第三則"));
    EXPECT_EQ(replies().size() + pushes().size(), 2);
    ASSERT_TRUE(journal->flush().hasValue());
    EXPECT_EQ(journal->waiting(), 0);
}

// How far a crash let an event get is in two places: the journal's mark and,
// for a reply or a push, the account database's sending mark, which alone is
// on disk before the request leaves (the journal's follows it). The next start
// goes on from the furthest of the two: an event either of them says may have
// been replied to is not answered afresh (the spent token counts as answered),
// one that may have been pushed is pushed again under its retry key and not
// replied to, one recorded as handled is dropped.
TEST_F(MessageProcessorQueueTest, ARunAfterACrashGoesOnFromTheFurthestStepOfTheJournalAndTheDatabase)
{
    FAQItem faq;
    faq.question = QStringLiteral("營業時間");
    faq.answer = QStringLiteral("每天 08:00 到 18:00");
    faq.createdAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(store->saveFAQ(faq).hasValue());
    using Stage = WebhookJournal::Stage;
    struct Case
    {
        const char *name;
        Stage journal;
        std::optional<Stage> database;
        bool handled;
        bool replied;
        bool pushed;
    };
    const Case cases[] = {
        {"neither marked", Stage::Stored, std::nullopt, false, true, true},
        {"replying in the database only", Stage::Stored, Stage::Replying, false, true, false},
        {"replying in the journal only", Stage::Replying, std::nullopt, false, true, false},
        {"pushing in the database only", Stage::Stored, Stage::Pushing, false, false, true},
        {"pushing in the database, replying in the journal", Stage::Replying, Stage::Pushing, false, false, true},
        {"pushing in the journal, replying in the database", Stage::Pushing, Stage::Replying, false, false, true},
        {"handled", Stage::Replying, Stage::Replying, true, false, false},
    };
    const auto eventId = [](int i) { return QStringLiteral("crash-%1").arg(i); };
    const auto token = [](int i) { return QStringLiteral("token-%1").arg(i); };
    {
        auto opened = WebhookJournal::open(journalPath());
        ASSERT_TRUE(opened.hasValue());
        QList<LineEvent> events;
        for (int i = 0; i < int(std::size(cases)); ++i)
            events.append(textEvent(userId(40 + i), QStringLiteral("請問營業時間"), eventId(i), token(i)));
        const auto appended = (*opened)->append(events, QDateTime::currentDateTimeUtc());
        ASSERT_TRUE(appended.hasValue());
        ASSERT_EQ(appended->size(), events.size());
        for (int i = 0; i < int(std::size(cases)); ++i) {
            (*opened)->advance(appended->at(i).seq, cases[i].journal);
            if (cases[i].database) {
                ASSERT_TRUE(store->markEventSending(eventId(i), int(*cases[i].database)));
            }
            if (cases[i].handled) {
                ASSERT_TRUE(store->markEventProcessed(eventId(i)).valueOr(false));
            }
        }
        // The journal's close writes the marks.
    }
    // Every token was spent before the crash.
    line.on("POST", QStringLiteral("/v2/bot/message/reply"),
            StandInAnswer::json(400, {{QStringLiteral("message"), QStringLiteral("Invalid reply token")}}));

    const std::shared_ptr<WebhookJournal> journal = useJournalFile();
    ASSERT_TRUE(journal);
    const int answered = int(std::count_if(std::begin(cases), std::end(cases), [](const Case &c) { return !c.handled; }));
    ASSERT_TRUE(waitUntil([&] { return records.size() == answered; }, 10000));
    settle();
    const QList<StandInRequest> replyRequests = replies();
    const QList<StandInRequest> pushRequests = pushes();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto replied = std::count_if(replyRequests.cbegin(), replyRequests.cend(), [&](const StandInRequest &request) {
            return request.json().value(QStringLiteral("replyToken")).toString() == token(i);
        });
        const auto pushed = std::count_if(pushRequests.cbegin(), pushRequests.cend(), [&](const StandInRequest &request) {
            return request.json().value(QStringLiteral("to")).toString() == userId(40 + i);
        });
        EXPECT_EQ(replied, cases[i].replied ? 1 : 0);
        EXPECT_EQ(pushed, cases[i].pushed ? 1 : 0);
        EXPECT_TRUE(store->hasProcessedEvent(eventId(i)));
    }
    EXPECT_TRUE(store->sendingEvents().valueOr({{QString(), 0}}).isEmpty()) << "every event came to an end";
    ASSERT_TRUE(journal->flush().hasValue());
    EXPECT_EQ(journal->waiting(), 0);
}

// A repetition that arrives while the first is still waiting is not taken.
TEST_F(MessageProcessorQueueTest, ARepetitionOfAWaitingEventIsAnsweredOnce)
{
    putInHumanMode(userId(3));
    const LineEvent first = textEvent(userId(3), QStringLiteral("哈囉"), QStringLiteral("same"));
    LineWebhookBody body;
    body.events = {first, first};
    ASSERT_TRUE(processor->enqueue(body));
    ASSERT_TRUE(processor->enqueue(body));
    ASSERT_TRUE(waitUntil([&] { return !records.isEmpty(); }));
    settle();
    EXPECT_EQ(records.size(), 1);
    EXPECT_EQ(logMessages(QStringLiteral("queue"), LogLevel::Info).filter(QStringLiteral("重複事件")).size(), 1);
}

// The enqueue that does not wait: told once the events are on disk, with the
// same bookkeeping as the waiting one (the depth, one line for a repetition,
// the events handled); told false, at once, when the processor takes nothing,
// and false after a write that failed.
TEST_F(MessageProcessorQueueTest, AnEnqueueThatDoesNotWaitIsToldOnceTheEventsAreOnDisk)
{
    const std::shared_ptr<WebhookJournal> journal = useJournalFile();
    ASSERT_TRUE(journal);
    putInHumanMode(userId(3));

    struct Told
    {
        std::atomic<int> times{0};
        std::atomic<bool> taken{false};
        std::atomic<int> stageOnFile{-2};
    };
    const auto enqueue = [&](Told &told, const QList<LineEvent> &events, const QString &watched) {
        LineWebhookBody body;
        body.events = events;
        processor->enqueueThen(body, {}, [&told, path = journalPath(), watched](bool taken) {
            if (!watched.isEmpty())
                told.stageOnFile = journalStage(path, watched);
            told.taken = taken;
            ++told.times;
        });
    };
    const LineEvent hello = textEvent(userId(3), QStringLiteral("哈囉"), QStringLiteral("same"));
    Told first;
    enqueue(first, {hello, hello}, QStringLiteral("same"));
    ASSERT_TRUE(waitUntil([&] { return first.times.load() == 1; }));
    EXPECT_TRUE(first.taken.load());
    EXPECT_EQ(first.stageOnFile.load(), int(WebhookJournal::Stage::Received)) << "on the file when told";
    Told second;
    enqueue(second, {hello}, {});
    ASSERT_TRUE(waitUntil([&] { return second.times.load() == 1; }));
    EXPECT_TRUE(second.taken.load()) << "a repetition is taken, and dropped";
    ASSERT_TRUE(waitUntil([&] { return !records.isEmpty(); }));
    settle();
    EXPECT_EQ(records.size(), 1);
    EXPECT_EQ(processor->queueDepth(), 0);
    EXPECT_EQ(logMessages(QStringLiteral("queue"), LogLevel::Info).filter(QStringLiteral("重複事件")).size(), 1);

    // The journal's file refuses the next body (as a broken disk would).
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(journalPath()).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TRIGGER refuse BEFORE INSERT ON events "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    Told refused;
    enqueue(refused, {textEvent(userId(3), QStringLiteral("在嗎"), QStringLiteral("lost"))}, {});
    ASSERT_TRUE(waitUntil([&] { return refused.times.load() == 1; }));
    EXPECT_FALSE(refused.taken.load());
    EXPECT_EQ(processor->queueDepth(), 0);
    EXPECT_EQ(logMessages(QStringLiteral("queue"), LogLevel::Error).filter(QStringLiteral("無法寫入 webhook 收件紀錄")).size(), 1);

    // Stopped: refused before the call returns.
    processor->stop();
    Told late;
    enqueue(late, {textEvent(userId(3), QStringLiteral("晚了"), QStringLiteral("late"))}, {});
    EXPECT_EQ(late.times.load(), 1);
    EXPECT_FALSE(late.taken.load());
    settle();
    EXPECT_EQ(first.times.load() + second.times.load() + refused.times.load(), 3) << "each told exactly once";
}

// A processor destroyed while its enqueue is being written: the writer's answer
// touches nothing of it, the body is taken (it is on disk), and the next
// processor over the journal answers it once.
TEST_F(MessageProcessorQueueTest, AProcessorDestroyedWhileItsEnqueueIsWrittenLosesNothing)
{
    // Before the journal, whose sync thread uses them.
    std::mutex lock;
    std::condition_variable changed;
    bool syncHeld = false;
    bool letGo = false;
    std::atomic<int> told{0};
    std::atomic<bool> taken{false};
    const std::shared_ptr<WebhookJournal> journal = useJournalFile();
    ASSERT_TRUE(journal);
    putInHumanMode(userId(4));

    // The enqueue is committed, and its answer waits for the sync of the log,
    // which is held.
    journal->setLogSync([&](int fd) {
        {
            std::unique_lock held(lock);
            syncHeld = true;
            changed.notify_all();
            changed.wait_for(held, std::chrono::seconds(20), [&] { return letGo; });
        }
        return WriteAheadLog::sync(fd);
    });
    LineWebhookBody body;
    body.events = {textEvent(userId(4), QStringLiteral("還在嗎"), QStringLiteral("kept"))};
    processor->enqueueThen(body, {}, [&](bool wasTaken) {
        taken = wasTaken;
        ++told;
    });
    {
        std::unique_lock held(lock);
        ASSERT_TRUE(changed.wait_for(held, std::chrono::seconds(20), [&] { return syncHeld; }));
    }
    EXPECT_EQ(told.load(), 0);

    // Destroyed on its thread, as its host does, while the write waits.
    destroyProcessor();
    {
        std::lock_guard held(lock);
        letGo = true;
        changed.notify_all();
    }
    ASSERT_TRUE(waitUntil([&] { return told.load() == 1; }));
    EXPECT_TRUE(taken.load()) << "on disk, so taken";
    journal->setLogSync(WriteAheadLog::sync);
    EXPECT_EQ(journalStage(journalPath(), QStringLiteral("kept")), int(WebhookJournal::Stage::Received));

    makeProcessor([&](MessageProcessor::Dependencies &deps) { deps.journal = journal; });
    ASSERT_TRUE(waitUntil([&] { return records.size() == 1; }, 10000));
    settle();
    EXPECT_EQ(records[0].question, QStringLiteral("還在嗎"));
    EXPECT_EQ(told.load(), 1);
}

TEST_F(MessageProcessorQueueTest, AnUnansweredEventKeepsItsTokenForFiftySeconds)
{
    const QString user = userId(2);
    putInHumanMode(user);
    send({textEvent(user, QStringLiteral("在嗎"), QStringLiteral("e1"), QStringLiteral("tok-1"))});
    ASSERT_TRUE(waitUntil([&] { return windowCalls.size() == 1; }));
    ASSERT_TRUE(windowCalls[0].second.has_value());
    const QDateTime until = *windowCalls[0].second;
    const QDateTime receivedAt = until.addSecs(-50);

    EXPECT_EQ(processor->takeReplyToken(user, receivedAt.addMSecs(49'900)), QStringLiteral("tok-1"));
    ASSERT_TRUE(waitUntil([&] { return windowCalls.size() == 2; }));
    EXPECT_EQ(windowCalls[1].first, user);
    EXPECT_FALSE(windowCalls[1].second.has_value());

    // Handed out once: the second call finds nothing and calls nothing.
    EXPECT_FALSE(processor->takeReplyToken(user, receivedAt.addMSecs(49'950)).has_value());
    settle();
    EXPECT_EQ(windowCalls.size(), 2);
}

TEST_F(MessageProcessorQueueTest, ATokenFiftySecondsOldIsDiscardedWhenAskedFor)
{
    const QString user = userId(3);
    putInHumanMode(user);
    send({textEvent(user, QStringLiteral("在嗎"), QStringLiteral("e1"), QStringLiteral("tok-1"))});
    ASSERT_TRUE(waitUntil([&] { return windowCalls.size() == 1; }));
    const QDateTime receivedAt = windowCalls[0].second->addSecs(-50);

    EXPECT_FALSE(processor->takeReplyToken(user, receivedAt.addSecs(50)).has_value());
    ASSERT_TRUE(waitUntil([&] { return windowCalls.size() == 2; }));
    EXPECT_FALSE(windowCalls[1].second.has_value());
    EXPECT_FALSE(processor->takeReplyToken(user, receivedAt.addSecs(1)).has_value());
}

TEST_F(MessageProcessorQueueTest, AReplyWithTheTokenDropsTheKeptOne)
{
    const QString user = userId(4);
    putInHumanMode(user);
    send({textEvent(user, QStringLiteral("在嗎"), QStringLiteral("e1"), QStringLiteral("tok-1"))});
    ASSERT_TRUE(waitUntil([&] { return windowCalls.size() == 1; }));
    ASSERT_TRUE(store->clearHumanMode(user).hasValue());

    // A follow is answered with its own token: the earlier one is no longer kept.
    send({event(QStringLiteral("follow"), user, QStringLiteral("e2"), QStringLiteral("tok-2"))});
    ASSERT_EQ(replies().size(), 1);
    EXPECT_EQ(replies()[0].json().value(QStringLiteral("replyToken")).toString(), QStringLiteral("tok-2"));
    ASSERT_TRUE(waitUntil([&] { return windowCalls.size() == 2; }));
    EXPECT_FALSE(windowCalls[1].second.has_value());
    EXPECT_FALSE(processor->takeReplyToken(user, QDateTime::currentDateTimeUtc()).has_value());
}

TEST_F(MessageProcessorQueueTest, NoTokenIsKeptWhileWebhooksAreForwarded)
{
    const QString user = userId(5);
    putInHumanMode(user);
    editSettings([](AppSettings &s) { s.forward.urls = {QStringLiteral("https://example.com/hook")}; });
    send({textEvent(user, QStringLiteral("在嗎"), QStringLiteral("e1"), QStringLiteral("tok-1"))});
    EXPECT_EQ(records.size(), 1);
    EXPECT_TRUE(windowCalls.isEmpty());
    EXPECT_FALSE(processor->takeReplyToken(user, QDateTime::currentDateTimeUtc()).has_value());
}

TEST_F(MessageProcessorQueueTest, UnfollowAndOtherEventTypesLeaveKeptTokensAlone)
{
    const QString user = userId(6);
    putInHumanMode(user);
    send({textEvent(user, QStringLiteral("在嗎"), QStringLiteral("e1"), QStringLiteral("tok-1"))});
    ASSERT_TRUE(waitUntil([&] { return windowCalls.size() == 1; }));
    const QDateTime receivedAt = windowCalls[0].second->addSecs(-50);

    send({event(QStringLiteral("unfollow"), user, QStringLiteral("e2"), QStringLiteral("tok-2")),
          event(QStringLiteral("beacon"), user, QStringLiteral("e3"), QStringLiteral("tok-3"))});
    EXPECT_EQ(windowCalls.size(), 1);
    EXPECT_EQ(processor->takeReplyToken(user, receivedAt.addSecs(10)), QStringLiteral("tok-1"));
}

TEST_F(MessageProcessorQueueTest, ASubscriberThatGoesAwayLeavesTheOthersReceiving)
{
    putInHumanMode(userId(1));
    auto other = std::make_unique<QObject>();
    QList<ProcessedRecord> seenByOther;
    QObject::connect(processor, &MessageProcessor::recordPublished, other.get(),
                     [&](const ProcessedRecord &record) { seenByOther.append(record); });
    send({textEvent(userId(1), QStringLiteral("一"), QStringLiteral("a"))});
    EXPECT_EQ(seenByOther.size(), 1);
    other.reset();
    send({textEvent(userId(1), QStringLiteral("二"), QStringLiteral("b"))});
    EXPECT_EQ(seenByOther.size(), 1);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].question, QStringLiteral("二"));
}

TEST_F(MessageProcessorQueueTest, AHandlerWhoseReceiverIsGoneIsSkipped)
{
    putInHumanMode(userId(1));
    int calls = 0;
    {
        QObject shortLived;
        processor->setReplyWindowHandler(&shortLived, [&](QString, std::optional<QDateTime>) -> QCoro::Task<void> {
            ++calls;
            co_return;
        });
    }
    send({textEvent(userId(1), QStringLiteral("一"), QStringLiteral("a"), QStringLiteral("tok"))});
    settle();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(records.size(), 1);
}

// The processor's writes to the account database do not wait for the disk when
// committed; by the time a reply leaves, they are there (the customer's message,
// the count) and so is the journal's mark that the reply may have gone out: a
// crash from then on neither loses the message nor answers it twice.
TEST_F(MessageProcessorQueueTest, WhenAReplyLeavesTheEventsStepsAreOnDisk)
{
    const std::shared_ptr<WebhookJournal> journal = useJournalFile();
    ASSERT_TRUE(journal);
    FAQItem faq;
    faq.question = QStringLiteral("營業時間");
    faq.answer = QStringLiteral("每天 08:00 到 18:00");
    faq.createdAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(store->saveFAQ(faq).hasValue());

    const QString user = userId(9);
    // A customer known already: no profile is written beside the reply.
    ASSERT_TRUE(store->saveProfile(user, QStringLiteral("林"), std::nullopt).hasValue());
    line.on("POST", QStringLiteral("/v2/bot/message/reply"), StandInAnswer::empty(200).heldBack());
    LineWebhookBody body;
    body.events = {textEvent(user, QStringLiteral("請問營業時間"), QStringLiteral("d1"), QStringLiteral("rt1"))};
    ASSERT_TRUE(processor->enqueue(body));

    // The reply is at LINE, its answer held back: the processor waits for it.
    ASSERT_TRUE(waitUntil([&] { return replies().size() == 1 && line.heldCount() == 1; }));
    EXPECT_FALSE(store->dbQueue().hasUnsyncedWrites()) << "what led to the reply is on disk";
    // In the account's file itself, as another connection (or the next start
    // after a crash) finds it: the count, the message and the mark that the
    // reply may have gone out are committed. The journal's mark of that step
    // follows on its own.
    const QString accountPath = QDir(home()).filePath(QStringLiteral("account/ostrel.sqlite"));
    EXPECT_EQ(fileCount(accountPath, "SELECT coalesce(max(stage), -1) FROM sending_event WHERE eventId = 'd1'"),
              int(WebhookJournal::Stage::Replying));
    EXPECT_TRUE(waitUntil(
        [&] { return journalStage(journalPath(), QStringLiteral("d1")) == int(WebhookJournal::Stage::Replying); }));
    EXPECT_EQ(fileCount(accountPath, "SELECT count(*) FROM conversation_message WHERE role = 'user'"), 1);
    EXPECT_EQ(fileCount(accountPath, "SELECT coalesce(sum(count), 0) FROM stat_event WHERE kind = 'received'"), 1);
    const auto stored = conversation(user);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].text, QStringLiteral("請問營業時間"));
    line.releaseHeld();

    ASSERT_TRUE(waitUntil([&] { return records.size() == 1; }));
    settle();
    ASSERT_TRUE(journal->flush().hasValue());
    EXPECT_EQ(journalStage(journalPath(), QStringLiteral("d1")), -1) << "handled, and gone from the journal";
    EXPECT_FALSE(store->dbQueue().hasUnsyncedWrites()) << "the removal waited for the handled mark";
    EXPECT_TRUE(store->hasProcessedEvent(QStringLiteral("d1")));
    EXPECT_EQ(fileCount(accountPath, "SELECT count(*) FROM sending_event"), 0);
}

} // namespace
