// Customers' lanes: the events of different customers proceed side by side,
// those of one customer one after another, and a stop in the middle of several
// customers' events loses nothing and answers nothing twice.
//
// Every model classification is held by the model stand-in until the test
// releases it, so "while the model answers" is a state the test waits for,
// never a length of time.

#include "ProcessorHarness.h"

#include "Coro.h"

#include "core/store/WriteAheadLog.h"

#include <QDir>
#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

using namespace Ostrel;
using namespace TestSupport;
using Kind = ProcessingOutcome::Kind;

namespace {

const QString faqQuestion = QStringLiteral("營業時間");
const QString faqAnswer = QStringLiteral("每天 08:00 到 18:00");
const QString modelQuestion = QStringLiteral("你們的招牌甜點是什麼");
const QString modelReply = QStringLiteral("我們的招牌是檸檬塔。");

class MessageProcessorLanesTest : public ProcessorHarness
{
public:
    void SetUp() override
    {
        ProcessorHarness::SetUp();
        useModel();
        editSettings([](AppSettings &s) {
            s.shop.name = QStringLiteral("小山咖啡");
            s.rules.offHoursStart = s.rules.offHoursEnd = 0;
        });
        FAQItem item;
        item.question = faqQuestion;
        item.answer = faqAnswer;
        item.createdAt = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(store->saveFAQ(item).hasValue());
        // Classifications wait for the test; answers come at once.
        model->setHandler("POST", QStringLiteral("/v1/chat/completions"), [](const ModelStandIn::Request &request) {
            if (request.json.contains(QStringLiteral("response_format")))
                return ModelStandIn::held(ModelStandIn::chatJson({{QStringLiteral("intent"), QStringLiteral("inquiry")},
                                                                  {QStringLiteral("confidence"), 0.9},
                                                                  {QStringLiteral("entities"), QJsonArray()}}));
            return ModelStandIn::chatText(modelReply);
        });
    }

    void enqueue(const QList<LineEvent> &events)
    {
        LineWebhookBody body;
        body.events = events;
        ASSERT_TRUE(processor->enqueue(body));
    }

    // The reply tokens the stand-in received, in the order it received them.
    QStringList replyTokens() const
    {
        QStringList tokens;
        for (const StandInRequest &request : replies())
            tokens.append(request.json().value(QStringLiteral("replyToken")).toString());
        return tokens;
    }

    bool replied(const QString &token) const { return replyTokens().contains(token); }

    QString textOfReply(const QString &token) const
    {
        for (const StandInRequest &request : replies()) {
            if (request.json().value(QStringLiteral("replyToken")).toString() == token)
                return texts(request).value(0);
        }
        return {};
    }

    QList<ProcessedRecord> recordsOf(const QString &user) const
    {
        QList<ProcessedRecord> found;
        for (const ProcessedRecord &record : records) {
            if (record.userId == user)
                found.append(record);
        }
        return found;
    }
};

// A customer whose question waits for the model holds up nobody else: the FAQ
// answer of another customer goes out while the model is still answering.
TEST_F(MessageProcessorLanesTest, AReadyAnswerDoesNotWaitForAnotherCustomersModelAnswer)
{
    const QString slow = userId(1);
    const QString quick = userId(2);
    enqueue({textEvent(slow, modelQuestion, QStringLiteral("s1"), QStringLiteral("tok-s1"))});
    ASSERT_TRUE(waitUntil([&] { return model->heldCount() == 1; }, 10000));

    enqueue({textEvent(quick, faqQuestion, QStringLiteral("q1"), QStringLiteral("tok-q1"))});
    ASSERT_TRUE(waitUntil([&] { return replied(QStringLiteral("tok-q1")); }, 10000));
    EXPECT_EQ(textOfReply(QStringLiteral("tok-q1")), faqAnswer);
    EXPECT_EQ(model->heldCount(), 1) << "the model is still answering the first customer";
    EXPECT_FALSE(replied(QStringLiteral("tok-s1")));

    model->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return replied(QStringLiteral("tok-s1")); }, 10000));
    settle();
    EXPECT_EQ(textOfReply(QStringLiteral("tok-s1")), modelReply);
    ASSERT_EQ(recordsOf(slow).size(), 1);
    EXPECT_EQ(recordsOf(slow)[0].outcome.kind, Kind::Generated);
    ASSERT_EQ(recordsOf(quick).size(), 1);
    EXPECT_EQ(recordsOf(quick)[0].outcome.kind, Kind::Faq);
    EXPECT_EQ(replies().size(), 2);
    EXPECT_TRUE(pushes().isEmpty());
}

// One customer's later messages wait for the earlier one, even when they need
// no model and another customer's messages, sent after them, are answered in
// the meantime. They go out in the order the customer wrote them.
TEST_F(MessageProcessorLanesTest, OneCustomersMessagesKeepTheirOrderWhileOthersGoOn)
{
    const QString a = userId(3);
    const QString b = userId(4);
    enqueue({textEvent(a, modelQuestion, QStringLiteral("a1"), QStringLiteral("tok-a1")),
             textEvent(a, faqQuestion, QStringLiteral("a2"), QStringLiteral("tok-a2")),
             textEvent(a, faqQuestion, QStringLiteral("a3"), QStringLiteral("tok-a3")),
             textEvent(b, faqQuestion, QStringLiteral("b1"), QStringLiteral("tok-b1")),
             textEvent(b, faqQuestion, QStringLiteral("b2"), QStringLiteral("tok-b2"))});
    ASSERT_TRUE(waitUntil([&] { return model->heldCount() == 1 && recordsOf(b).size() == 2; }, 10000));
    EXPECT_EQ(replyTokens(), (QStringList{QStringLiteral("tok-b1"), QStringLiteral("tok-b2")}));
    EXPECT_TRUE(recordsOf(a).isEmpty());
    EXPECT_EQ(processor->queueDepth(), 2) << "the first customer's two FAQ questions have not begun";

    model->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return recordsOf(a).size() == 3; }, 10000));
    settle();
    EXPECT_EQ(replyTokens(), (QStringList{QStringLiteral("tok-b1"), QStringLiteral("tok-b2"), QStringLiteral("tok-a1"),
                                          QStringLiteral("tok-a2"), QStringLiteral("tok-a3")}));
    const QList<ProcessedRecord> answered = recordsOf(a);
    EXPECT_EQ(answered[0].outcome.kind, Kind::Generated);
    EXPECT_EQ(answered[1].outcome.kind, Kind::Faq);
    EXPECT_EQ(answered[2].outcome.kind, Kind::Faq);
    // The conversation holds each question before its answer.
    QStringList roles;
    for (const ConversationMessage &message : conversation(a))
        roles.append(message.role);
    EXPECT_EQ(roles, (QStringList{QStringLiteral("user"), QStringLiteral("assistant"), QStringLiteral("user"),
                                  QStringLiteral("assistant"), QStringLiteral("user"), QStringLiteral("assistant")}));
}

// Three customers asking the model at once: the engine's two slots are kept,
// the third waits at its gate, and a customer with an FAQ question is answered
// meanwhile.
TEST_F(MessageProcessorLanesTest, ModelQuestionsStillPassTheEnginesGate)
{
    enqueue({textEvent(userId(5), modelQuestion, QStringLiteral("m5"), QStringLiteral("tok-5")),
             textEvent(userId(6), modelQuestion, QStringLiteral("m6"), QStringLiteral("tok-6")),
             textEvent(userId(7), modelQuestion, QStringLiteral("m7"), QStringLiteral("tok-7"))});
    ASSERT_TRUE(waitUntil([&] { return model->heldCount() == 2 && engine->waitingCount() == 1; }, 10000));
    EXPECT_EQ(engine->runningCount(), 2);
    EXPECT_EQ(chatRequests().size(), 2);

    enqueue({textEvent(userId(8), faqQuestion, QStringLiteral("f8"), QStringLiteral("tok-8"))});
    ASSERT_TRUE(waitUntil([&] { return replied(QStringLiteral("tok-8")); }, 10000));
    EXPECT_EQ(engine->waitingCount(), 1);

    // Released one by one: each answer frees a slot for the one that waited.
    ASSERT_TRUE(waitUntil([&] {
        model->releaseAll();
        return replyTokens().size() == 4;
    }, 15000));
    settle();
    for (int n : {5, 6, 7})
        EXPECT_EQ(textOfReply(QStringLiteral("tok-%1").arg(n)), modelReply) << n;
    EXPECT_EQ(engine->runningCount(), 0);
}

// A stop while two customers' events are in hand and a third's were answered:
// nothing more is sent, everything unanswered stays in the journal (the texts
// recorded for staff), and the next start answers each of them once, in each
// customer's order, and the answered ones not again.
TEST_F(MessageProcessorLanesTest, AStopAmidSeveralCustomersLosesNothingAndAnswersNothingTwice)
{
    std::shared_ptr<WebhookJournal> journal = useJournalFile();
    ASSERT_TRUE(journal);

    const QString a = userId(9);
    const QString b = userId(10);
    const QString c = userId(11);
    enqueue({textEvent(a, modelQuestion, QStringLiteral("a1"), QStringLiteral("tok-a1")),
             textEvent(b, modelQuestion, QStringLiteral("b1"), QStringLiteral("tok-b1")),
             textEvent(a, faqQuestion, QStringLiteral("a2"), QStringLiteral("tok-a2")),
             textEvent(c, faqQuestion, QStringLiteral("c1"), QStringLiteral("tok-c1")),
             textEvent(b, QStringLiteral("還有停車位嗎"), QStringLiteral("b2"), QStringLiteral("tok-b2"))});
    ASSERT_TRUE(waitUntil([&] { return model->heldCount() == 2 && replied(QStringLiteral("tok-c1")); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return recordsOf(c).size() == 1; }, 10000));

    processor->stop();
    // The model answers after the stop: those answers go to nobody.
    model->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !processor->isProcessing(); }, 10000));
    settle();
    EXPECT_EQ(replyTokens(), QStringList{QStringLiteral("tok-c1")});
    EXPECT_TRUE(pushes().isEmpty());
    EXPECT_EQ(records.size(), 1);
    ASSERT_TRUE(journal->flush().hasValue());
    EXPECT_EQ(journal->waiting(), 4);
    // Every text is in its conversation once, also the ones never begun.
    for (const auto &[user, expected] : {std::pair{a, QStringList{modelQuestion, faqQuestion}},
                                         std::pair{b, QStringList{modelQuestion, QStringLiteral("還有停車位嗎")}}}) {
        QStringList stored;
        for (const ConversationMessage &message : conversation(user))
            stored.append(message.text);
        EXPECT_EQ(stored, expected) << user.toStdString();
    }
    EXPECT_EQ(store->todayStats()->received, 5);

    // The next start: a new processor over the same journal, the model answering at once.
    stopProcessor();
    journal.reset();
    model->setHandler("POST", QStringLiteral("/v1/chat/completions"), [](const ModelStandIn::Request &request) {
        if (request.json.contains(QStringLiteral("response_format")))
            return ModelStandIn::chatJson({{QStringLiteral("intent"), QStringLiteral("inquiry")},
                                           {QStringLiteral("confidence"), 0.9},
                                           {QStringLiteral("entities"), QJsonArray()}});
        return ModelStandIn::chatText(modelReply);
    });
    line.clearRequests();
    journal = useJournalFile();
    ASSERT_TRUE(journal);
    ASSERT_TRUE(waitUntil([&] { return records.size() == 5; }, 15000));
    settle();

    const QStringList tokens = replyTokens();
    EXPECT_EQ(tokens.size(), 4);
    EXPECT_FALSE(tokens.contains(QStringLiteral("tok-c1"))) << "answered before the stop";
    EXPECT_LT(tokens.indexOf(QStringLiteral("tok-a1")), tokens.indexOf(QStringLiteral("tok-a2")));
    EXPECT_LT(tokens.indexOf(QStringLiteral("tok-b1")), tokens.indexOf(QStringLiteral("tok-b2")));
    EXPECT_TRUE(pushes().isEmpty());
    EXPECT_EQ(store->todayStats()->received, 5) << "nothing is counted twice";
    for (const QString &user : {a, b}) {
        const auto stored = conversation(user);
        EXPECT_EQ(std::count_if(stored.begin(), stored.end(), [](const ConversationMessage &m) { return m.role == u"user"; }), 2)
            << "nothing is stored twice";
    }
    ASSERT_TRUE(journal->flush().hasValue());
    EXPECT_EQ(journal->waiting(), 0);
}

// Many webhooks at once, as a burst of customers sends them: ten threads,
// each handing over five customers' messages one after another without
// waiting for the disk (as the server does), so the journal writes and tells
// them in batches while the processor takes them. Every message is answered
// once, each customer's in the order handed over, and each question is stored
// before its answer.
TEST_F(MessageProcessorLanesTest, ABurstFromManyConnectionsIsAnsweredOnceEachInEachCustomersOrder)
{
    std::shared_ptr<WebhookJournal> journal = useJournalFile();
    ASSERT_TRUE(journal);
    constexpr int connections = 10;
    constexpr int customersEach = 5;
    constexpr int messagesEach = 4;
    const auto token = [](int customer, int message) { return QStringLiteral("tok-%1-%2").arg(customer).arg(message); };
    std::atomic<int> refused{0};
    std::atomic<int> told{0};
    std::vector<std::thread> senders;
    for (int c = 0; c < connections; ++c) {
        senders.emplace_back([&, c] {
            for (int m = 1; m <= messagesEach; ++m) {
                for (int k = 0; k < customersEach; ++k) {
                    const int customer = c * customersEach + k;
                    LineWebhookBody body;
                    body.events = {textEvent(userId(100 + customer), faqQuestion,
                                             QStringLiteral("e-%1-%2").arg(customer).arg(m), token(customer, m))};
                    processor->enqueueThen(body, {}, [&](bool taken) {
                        if (!taken)
                            ++refused;
                        ++told;
                    });
                }
            }
        });
    }
    for (auto &sender : senders)
        sender.join();
    constexpr int total = connections * customersEach * messagesEach;
    ASSERT_TRUE(waitUntil([&] { return told.load() == total; }, 30000));
    EXPECT_EQ(refused.load(), 0);
    ASSERT_TRUE(waitUntil([&] { return records.size() == total; }, 30000)) << records.size();
    settle();

    const QStringList tokens = replyTokens();
    EXPECT_EQ(tokens.size(), total);
    EXPECT_EQ(QSet<QString>(tokens.begin(), tokens.end()).size(), total) << "nothing is answered twice";
    EXPECT_TRUE(pushes().isEmpty());
    for (int customer = 0; customer < connections * customersEach; ++customer) {
        QList<qsizetype> at;
        for (int m = 1; m <= messagesEach; ++m)
            at.append(tokens.indexOf(token(customer, m)));
        EXPECT_FALSE(at.contains(-1)) << customer;
        EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << customer;
        QStringList roles;
        for (const ConversationMessage &message : conversation(userId(100 + customer)))
            roles.append(message.role);
        QStringList expected;
        for (int m = 0; m < messagesEach; ++m)
            expected << QStringLiteral("user") << QStringLiteral("assistant");
        EXPECT_EQ(roles, expected) << customer;
    }
    EXPECT_EQ(store->todayStats()->received, total);
    ASSERT_TRUE(journal->flush().hasValue());
    EXPECT_EQ(journal->waiting(), 0);
}

// A body whose sync of the journal failed: its sender heard it was not taken,
// but its rows are in the journal, so it is still answered once, before the
// same customer's next message, which comes after it in the journal.
TEST_F(MessageProcessorLanesTest, ABodyWhoseSyncFailedIsStillAnsweredOnceBeforeTheNext)
{
    std::shared_ptr<WebhookJournal> journal = useJournalFile();
    ASSERT_TRUE(journal);
    std::atomic<bool> failNext{false};
    journal->setLogSync([&](int fd) { return failNext.exchange(false) ? EIO : WriteAheadLog::sync(fd); });
    const QString a = userId(20);
    const QString b = userId(21);
    const auto body = [](const QString &user, const QString &id) {
        LineWebhookBody made;
        made.events = {textEvent(user, faqQuestion, id, u"tok-" + id)};
        return made;
    };
    ASSERT_TRUE(processor->enqueue(body(a, QStringLiteral("a1"))));
    ASSERT_TRUE(waitUntil([&] { return records.size() == 1; }, 10000));
    settle();
    // Nothing else is waiting for a sync when the next body's fails.
    ASSERT_TRUE(journal->flush().hasValue());
    failNext = true;
    EXPECT_FALSE(processor->enqueue(body(b, QStringLiteral("b1"))));
    EXPECT_FALSE(failNext.load());
    ASSERT_TRUE(processor->enqueue(body(b, QStringLiteral("b2"))));
    ASSERT_TRUE(waitUntil([&] { return records.size() == 3; }, 10000)) << records.size();
    settle();
    EXPECT_EQ(replyTokens(), (QStringList{QStringLiteral("tok-a1"), QStringLiteral("tok-b1"), QStringLiteral("tok-b2")}));
    QStringList roles;
    for (const ConversationMessage &message : conversation(b))
        roles.append(message.role);
    EXPECT_EQ(roles, (QStringList{QStringLiteral("user"), QStringLiteral("assistant"), QStringLiteral("user"),
                                  QStringLiteral("assistant")}));
    ASSERT_TRUE(journal->flush().hasValue());
    EXPECT_EQ(journal->waiting(), 0);
}

// LINE's second delivery of an event is dropped with the same line whether it
// comes while the first is still in hand (here: waiting for the model) or
// after it was answered.
TEST_F(MessageProcessorLanesTest, ARedeliveryIsLoggedAsARepetitionWhileTheFirstIsInHandAndAfter)
{
    // On a journal file, as an account's.
    const std::shared_ptr<WebhookJournal> journal = useJournalFile();
    ASSERT_TRUE(journal);
    for (const bool inHand : {true, false}) {
        SCOPED_TRACE(inHand ? "while in hand" : "after the answer");
        if (!inHand) {
            // A processor of its own: repetitions within a minute share a line.
            stopProcessor();
            makeProcessor([&](MessageProcessor::Dependencies &deps) { deps.journal = journal; });
        }
        const QString id = inHand ? QStringLiteral("r1") : QStringLiteral("r2");
        const QString line = u"重複事件 " + id + u"，略過";
        const LineEvent event = textEvent(userId(30), modelQuestion, id, u"tok-" + id);
        enqueue({event});
        ASSERT_TRUE(waitUntil([&] { return model->heldCount() == 1; }, 10000));
        if (inHand) {
            enqueue({event});
            ASSERT_TRUE(waitUntil([&] { return logMessages(QStringLiteral("queue"), LogLevel::Info).contains(line); },
                                  10000))
                << logMessages(QStringLiteral("queue")).join(u'\n').toStdString();
            EXPECT_FALSE(replied(u"tok-" + id)) << "the first delivery is still in hand";
        }
        model->releaseAll();
        ASSERT_TRUE(waitUntil([&] { return replied(u"tok-" + id); }, 10000));
        if (!inHand) {
            enqueue({event});
            ASSERT_TRUE(waitUntil([&] { return logMessages(QStringLiteral("queue"), LogLevel::Info).contains(line); },
                                  10000));
        }
        settle();
        EXPECT_EQ(replyTokens().count(u"tok-" + id), 1);
        EXPECT_EQ(logMessages(QStringLiteral("queue"), LogLevel::Info).filter(line).size(), 1);
    }
}

} // namespace
