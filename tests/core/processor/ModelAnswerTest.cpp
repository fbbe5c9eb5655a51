// The model path of the answer chain, against the model server stand-in.

#include "ProcessorHarness.h"

#include "core/line/InboundMedia.h"

#include "Coro.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

using namespace Ostrel;
using namespace TestSupport;
using Kind = ProcessingOutcome::Kind;

namespace {

QString repeated(const QString &unit, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

class ModelAnswerTest : public ProcessorHarness
{
public:
    void SetUp() override
    {
        ProcessorHarness::SetUp();
        useModel();
        editSettings([](AppSettings &s) {
            s.shop.name = QStringLiteral("小山咖啡");
            s.shop.businessHours = QStringLiteral("每天 08:00-18:00");
        });
    }

    const QString user = userId(21);
    const QString noAnswerText = ReplyRules().render(ReplyRules().noAnswerMessage);
};

TEST_F(ModelAnswerTest, AGroundedAnswerIsSentWithItsIntentAndTheShopAsSource)
{
    queueIntent(QStringLiteral("inquiry"), 0.92);
    queueModelText(QStringLiteral("我們每天 08:00-18:00 營業。"));
    const ProcessingOutcome outcome = ask(QStringLiteral("你們幾點開"), user);
    EXPECT_EQ(outcome.kind, Kind::Generated);
    EXPECT_EQ(outcome.replyText, QStringLiteral("我們每天 08:00-18:00 營業。"));
    EXPECT_EQ(outcome.source, QStringLiteral("shop"));
    EXPECT_EQ(outcome.intent, QStringLiteral("inquiry"));
    EXPECT_EQ(outcome.notes, (QStringList{QStringLiteral("意圖 inquiry 0.92"), QStringLiteral("檢索 0 塊")}));
    EXPECT_EQ(chatRequests().size(), 2);
}

TEST_F(ModelAnswerTest, AFailedClassificationAnswersTheMessageAsAnInquiry)
{
    model->queueReply("POST", QStringLiteral("/v1/chat/completions"),
                      ModelStandIn::errorReply(500, QStringLiteral("boom")));
    queueModelText(QStringLiteral("我們每天 08:00-18:00 營業。"));
    const ProcessingOutcome outcome = ask(QStringLiteral("你們幾點開"), user);
    EXPECT_EQ(outcome.kind, Kind::Generated);
    EXPECT_EQ(outcome.intent, QStringLiteral("inquiry"));
    ASSERT_EQ(outcome.notes.size(), 2);
    EXPECT_TRUE(outcome.notes[0].startsWith(u"意圖分類失敗：")) << outcome.notes[0].toStdString();
    for (const QString &note : outcome.notes)
        EXPECT_FALSE(note.startsWith(u"意圖 "));
    const QStringList warnings = logMessages(QStringLiteral("ai"), LogLevel::Warning);
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_TRUE(warnings.last().endsWith(u"，改視為 inquiry"));
}

TEST_F(ModelAnswerTest, GreetingsOfUpToEightyCharactersAreSentElseTheFixedGreeting)
{
    struct Case
    {
        QString generated;
        QString expected;
    };
    const QString eighty = repeated(QStringLiteral("您"), 80);
    const Case cases[] = {
        {eighty, eighty},
        {eighty + u"好", ReplyRules().greetingMessage},
        {QStringLiteral("   "), ReplyRules().greetingMessage},
    };
    for (const Case &c : cases) {
        queueIntent(QStringLiteral("greeting"), 0.99);
        queueModelText(c.generated);
        const ProcessingOutcome outcome = ask(QStringLiteral("哈囉"), user);
        EXPECT_EQ(outcome.kind, Kind::Greeting);
        EXPECT_EQ(outcome.replyText, c.expected);
        EXPECT_EQ(outcome.source, QStringLiteral("intent:greeting"));
        EXPECT_EQ(outcome.intent, QStringLiteral("greeting"));
    }
    // A greeting never reaches retrieval or the answer.
    EXPECT_EQ(chatRequests().size(), 6);

    queueIntent(QStringLiteral("greeting"), 0.99);
    model->queueReply("POST", QStringLiteral("/v1/chat/completions"), ModelStandIn::errorReply(500, QStringLiteral("x")));
    const ProcessingOutcome failed = ask(QStringLiteral("哈囉"), user);
    EXPECT_EQ(failed.replyText, ReplyRules().greetingMessage);
    EXPECT_EQ(failed.lastNote(), QStringLiteral("問候生成失敗，改用固定訊息"));
}

TEST_F(ModelAnswerTest, ComplaintsBelowTheThresholdAreAnsweredAndAboveFollowTheAction)
{
    queueIntent(QStringLiteral("complaint"), 0.79);
    queueModelText(QStringLiteral("很抱歉讓您久等了。"));
    const ProcessingOutcome low = ask(QStringLiteral("等好久"), user);
    EXPECT_EQ(low.kind, Kind::Generated);
    EXPECT_TRUE(low.notes.contains(QStringLiteral("像是客訴但把握不足（0.79 低於 0.80），照一般問題處理")));

    queueIntent(QStringLiteral("complaint"), 0.8);
    const ProcessingOutcome handoff = ask(QStringLiteral("等好久"), user);
    EXPECT_EQ(handoff.kind, Kind::Handoff);
    EXPECT_EQ(handoff.intent, QStringLiteral("complaint"));
    EXPECT_EQ(handoff.lastNote(), QStringLiteral("意圖為客訴"));

    editSettings([](AppSettings &s) { s.rules.complaintAction = ComplaintAction::Offer; });
    queueIntent(QStringLiteral("complaint"), 0.95);
    const ProcessingOutcome offer = ask(QStringLiteral("等好久"), user);
    EXPECT_EQ(offer.kind, Kind::ForbiddenOffer);
    EXPECT_EQ(offer.source, QStringLiteral("complaintOffer"));
    EXPECT_EQ(offer.replyText, ReplyRules().render(ReplyRules().complaintOfferMessage));
    EXPECT_EQ(offer.quickReplies.size(), 2);
    EXPECT_EQ(store->pendingHandoffOffer(user).valueOr(std::nullopt), QStringLiteral("意圖為客訴"));
    ASSERT_TRUE(store->clearHandoffOffer(user).hasValue());

    editSettings([](AppSettings &s) { s.rules.complaintAction = ComplaintAction::Ignore; });
    queueIntent(QStringLiteral("complaint"), 0.95);
    queueModelText(QStringLiteral("很抱歉讓您久等了。"));
    const ProcessingOutcome ignored = ask(QStringLiteral("等好久"), user);
    EXPECT_EQ(ignored.kind, Kind::Generated);
    EXPECT_TRUE(ignored.notes.contains(QStringLiteral("意圖為客訴，依設定照一般問題處理")));
}

TEST_F(ModelAnswerTest, WithNothingToGoOnTheModelIsNotAsked)
{
    editSettings([](AppSettings &s) { s.shop = ShopProfile(); });
    queueIntent(QStringLiteral("faq"), 0.7);
    const ProcessingOutcome outcome = ask(QStringLiteral("有賣咖啡豆嗎"), user);
    EXPECT_EQ(outcome.kind, Kind::NoAnswer);
    EXPECT_EQ(outcome.replyText, noAnswerText);
    EXPECT_EQ(outcome.intent, QStringLiteral("faq"));
    EXPECT_EQ(outcome.lastNote(), QStringLiteral("知識庫沒有相關內容"));
    EXPECT_EQ(chatRequests().size(), 1);
}

TEST_F(ModelAnswerTest, CloseFAQEntriesAreHintsForTheModel)
{
    FAQItem item;
    item.question = QStringLiteral("拿鐵多少錢");
    item.answer = QStringLiteral("拿鐵一杯 120 元。");
    item.createdAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(store->saveFAQ(item).hasValue());
    // A question close to the entry, but not close enough to answer with it.
    QString question;
    for (const QString &candidate : {QStringLiteral("拿鐵多少錢有優惠嗎"), QStringLiteral("拿鐵跟美式多少錢"),
                                     QStringLiteral("熱拿鐵多少錢"), QStringLiteral("拿鐵價格")}) {
        const auto matches = store->matchFAQ(candidate, 5).valueOr({});
        if (!matches.isEmpty() && matches[0].confidence >= 0.3 && matches[0].confidence < 0.6) {
            question = candidate;
            break;
        }
    }
    ASSERT_FALSE(question.isEmpty());
    queueIntent(QStringLiteral("inquiry"), 0.9);
    queueModelText(QStringLiteral("拿鐵一杯 120 元喔。"));
    const ProcessingOutcome outcome = ask(question, user);
    ASSERT_EQ(chatRequests().size(), 2);
    const QString prompt = chatRequests()[1].userMessage();
    EXPECT_TRUE(prompt.contains(QStringLiteral("常見問題：拿鐵多少錢\n答：拿鐵一杯 120 元。"))) << prompt.toStdString();
    EXPECT_EQ(outcome.kind, Kind::Generated);
}

TEST_F(ModelAnswerTest, DecliningRepliesGiveTheNoAnswerText)
{
    // A short refusal, the hand-over marker at any length, and an empty reply decline.
    const QStringList declining{QStringLiteral("不好意思，我不清楚。"), repeated(QStringLiteral("說明"), 60) + u"【轉人工】",
                                QString()};
    for (const QString &reply : declining) {
        queueIntent(QStringLiteral("inquiry"), 0.9);
        queueModelText(reply);
        const ProcessingOutcome outcome = ask(QStringLiteral("你們有外送嗎"), user);
        EXPECT_EQ(outcome.kind, Kind::NoAnswer);
        EXPECT_EQ(outcome.lastNote(), QStringLiteral("模型表示資料不足"));
        EXPECT_EQ(outcome.intent, QStringLiteral("inquiry"));
    }
}

TEST_F(ModelAnswerTest, ADecliningReplyWithManyPassagesGetsOneMoreTryWithTheBestTwo)
{
    // Three short documents: one passage each.
    for (const QString &text : QStringList{QStringLiteral("燕麥奶拿鐵使用燕麥奶，加價 15 元。"), QStringLiteral("燕麥奶美式清爽。"),
                                           QStringLiteral("燕麥奶可可香濃。")}) {
        KnowledgeDocument document;
        document.title = text.left(5);
        document.content = text;
        document.createdAt = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(store->saveDocument(document).hasValue());
    }
    ASSERT_TRUE(store->appendMessage(user, QStringLiteral("assistant"), QStringLiteral("您好"), QStringLiteral("x")).hasValue());
    const auto found = runCoro(retriever->retrieve(QStringLiteral("燕麥奶"), 5, 4500));
    ASSERT_TRUE(found && found->hasValue());
    const int passages = int(found->value().hits.size());
    ASSERT_GE(passages, 3) << "the document gives three passages";

    queueIntent(QStringLiteral("inquiry"), 0.9);
    queueModelText(QStringLiteral("不清楚"));
    queueModelText(QStringLiteral("燕麥奶拿鐵加價 15 元。"));
    const ProcessingOutcome outcome = ask(QStringLiteral("燕麥奶"), user);
    EXPECT_EQ(outcome.kind, Kind::Generated);
    EXPECT_EQ(outcome.replyText, QStringLiteral("燕麥奶拿鐵加價 15 元。"));
    EXPECT_TRUE(outcome.source.startsWith(u"doc:")) << outcome.source.toStdString();
    EXPECT_EQ(outcome.source.mid(4).split(u',').size(), passages);
    EXPECT_TRUE(outcome.notes.contains(QStringLiteral("第一次說資料不足，只留最相關的兩段再試一次")));
    const QString retrieval = outcome.notes.value(1);
    EXPECT_TRUE(retrieval.startsWith(u"檢索 " + QString::number(passages) + u" 塊，覆蓋率 ")) << retrieval.toStdString();
    ASSERT_EQ(chatRequests().size(), 3);
    // The second try has no history and the two best passages only.
    const QString first = chatRequests()[1].userMessage();
    const QString second = chatRequests()[2].userMessage();
    EXPECT_TRUE(first.contains(QStringLiteral("燕麥奶可可")) || first.contains(QStringLiteral("燕麥奶美式")));
    EXPECT_LT(second.size(), first.size());
    EXPECT_TRUE(first.contains(QStringLiteral("您好")));
    EXPECT_FALSE(second.contains(QStringLiteral("您好")));
    int inSecond = 0;
    for (const QString &drink : {QStringLiteral("燕麥奶拿鐵"), QStringLiteral("燕麥奶美式"), QStringLiteral("燕麥奶可可")})
        inSecond += second.contains(drink) ? 1 : 0;
    EXPECT_EQ(inSecond, 2);

    // Declining twice is no answer.
    queueIntent(QStringLiteral("inquiry"), 0.9);
    queueModelText(QStringLiteral("不清楚"));
    queueModelText(QStringLiteral("【轉人工】"));
    const ProcessingOutcome twice = ask(QStringLiteral("燕麥奶"), user);
    EXPECT_EQ(twice.kind, Kind::NoAnswer);
    EXPECT_EQ(twice.notes.mid(twice.notes.size() - 2),
              (QStringList{QStringLiteral("第一次說資料不足，只留兩段再試一次仍然不足"), QStringLiteral("模型表示資料不足")}));
}

TEST(LooksLikeRefusal, OnlyShortRepliesWithARefusalPhraseCount)
{
    EXPECT_TRUE(MessageProcessor::looksLikeRefusal(QStringLiteral("這部分我不清楚")));
    EXPECT_TRUE(MessageProcessor::looksLikeRefusal(repeated(QStringLiteral("啊"), 76) + u"不知道"));
    EXPECT_FALSE(MessageProcessor::looksLikeRefusal(repeated(QStringLiteral("啊"), 77) + u"不知道"));
    EXPECT_FALSE(MessageProcessor::looksLikeRefusal(repeated(QStringLiteral("說明"), 48) + u"不清楚"));
    EXPECT_FALSE(MessageProcessor::looksLikeRefusal(QStringLiteral("營業到晚上六點")));
}

TEST_F(ModelAnswerTest, AReplyWithANumberNoTextSupportsIsWithheld)
{
    queueIntent(QStringLiteral("inquiry"), 0.9);
    queueModelText(QStringLiteral("拿鐵一杯 95 元。"));
    const ProcessingOutcome outcome = ask(QStringLiteral("拿鐵多少"), user);
    EXPECT_EQ(outcome.kind, Kind::NoAnswer);
    EXPECT_EQ(outcome.replyText, noAnswerText);
    EXPECT_TRUE(outcome.lastNote().startsWith(u"防幻覺檢查：")) << outcome.lastNote().toStdString();
    const QStringList warnings = logMessages(QStringLiteral("ai"), LogLevel::Warning);
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_TRUE(warnings.last().startsWith(u"防幻覺檢查未通過："));
}

TEST_F(ModelAnswerTest, RepliesUpToThirtyCharactersOverTheLimitGoOutWhole)
{
    editSettings([](AppSettings &s) { s.rules.maxReplyCharacters = 150; });
    const QString whole = repeated(QStringLiteral("好"), 180);
    queueIntent(QStringLiteral("inquiry"), 0.9);
    queueModelText(whole);
    const ProcessingOutcome kept = ask(QStringLiteral("介紹一下"), user);
    EXPECT_EQ(kept.replyText, whole);
    EXPECT_FALSE(kept.notes.contains(QStringLiteral("回覆過長已截斷")));

    queueIntent(QStringLiteral("inquiry"), 0.9);
    queueModelText(whole + u"了");
    const ProcessingOutcome cut = ask(QStringLiteral("介紹一下"), user);
    EXPECT_EQ(cut.replyText, whole);
    EXPECT_EQ(cut.lastNote(), QStringLiteral("回覆過長已截斷"));
}

// The model server unloads its model while the client still holds it for
// available: the message that finds out is the first of the outage, and the
// shop hears of it then, once.
TEST_F(ModelAnswerTest, TheFirstMessageThatFindsTheModelGoneAlertsTheShop)
{
    model->setReply("GET", QStringLiteral("/v1/models"), ModelStandIn::errorReply(503, QStringLiteral("loading")));
    model->setReply("POST", QStringLiteral("/v1/chat/completions"),
                    ModelStandIn::errorReply(503, QStringLiteral("model unloaded")));
    const ProcessingOutcome first = ask(QStringLiteral("你們有外送嗎"), user);
    EXPECT_EQ(first.kind, Kind::NoAnswer);
    EXPECT_EQ(first.replyText, noAnswerText);
    ASSERT_TRUE(waitUntil([&] { return handoffCalls.size() == 1; }));
    settle();
    ASSERT_EQ(handoffCalls.size(), 1);
    EXPECT_EQ(handoffCalls[0].userId, user);
    EXPECT_TRUE(handoffCalls[0].text.startsWith(u"模型不可用：")) << handoffCalls[0].text.toStdString();

    // The failure made the client look again; from now on the chain knows.
    ASSERT_TRUE(waitUntil([&] { return modelClient->state() != ModelState::Available; }));
    const ProcessingOutcome second = ask(QStringLiteral("你們有外送嗎"), userId(22));
    EXPECT_EQ(second.kind, Kind::NoAnswer);
    EXPECT_TRUE(second.lastNote().startsWith(u"模型不可用：")) << second.lastNote().toStdString();
    settle();
    EXPECT_EQ(handoffCalls.size(), 1) << "once per outage";
}

TEST_F(ModelAnswerTest, ARatioThatIsNotANumberGivesTheBudgetsOwnDefault)
{
    // With the default of one character per token a question keeps 200
    // characters; a ratio turned into the floor of 0.3 would keep only 60.
    editGlobal([](GlobalSettings &g) { g.charactersPerToken = std::nan(""); });
    const QString question = repeated(QStringLiteral("請問營業時間"), 20);
    queueIntent(QStringLiteral("inquiry"), 0.9);
    queueModelText(QStringLiteral("我們每天 08:00-18:00 營業。"));
    const ProcessingOutcome outcome = ask(question, user);
    EXPECT_EQ(outcome.kind, Kind::Generated);
    const auto requests = chatRequests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[1].userMessage().contains(question)) << requests[1].userMessage().toStdString();
}

TEST_F(ModelAnswerTest, AFailedAnswerIsLoggedAndNotedOnce)
{
    queueIntent(QStringLiteral("inquiry"), 0.9);
    model->queueReply("POST", QStringLiteral("/v1/chat/completions"), ModelStandIn::errorReply(500, QStringLiteral("x")));
    const ProcessingOutcome outcome = ask(QStringLiteral("你們有外送嗎"), user);
    EXPECT_EQ(outcome.kind, Kind::NoAnswer);
    EXPECT_TRUE(outcome.lastNote().startsWith(u"生成失敗：")) << outcome.lastNote().toStdString();
    const QStringList errors = logMessages(QStringLiteral("ai"), LogLevel::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], outcome.lastNote());
    EXPECT_EQ(chatRequests().size(), 2);
}

TEST_F(ModelAnswerTest, TheHistoryLeavesOutThisQuestionAndStoredMedia)
{
    InboundMedia::Attachment sticker;
    sticker.kind = InboundMedia::Kind::Sticker;
    ASSERT_TRUE(store->appendMessage(user, QStringLiteral("user"), QStringLiteral("有燕麥奶嗎"), QString()).hasValue());
    ASSERT_TRUE(store->appendMessage(user, QStringLiteral("assistant"), QStringLiteral("有的，加 15 元。"), QStringLiteral("faq:1")).hasValue());
    ASSERT_TRUE(store->appendMessage(user, QStringLiteral("user"), sticker.text(), sticker.source()).hasValue());
    ASSERT_TRUE(store->appendMessage(user, QStringLiteral("staff"), QStringLiteral("店員留言"), QStringLiteral("manual")).hasValue());
    ASSERT_TRUE(store->appendMessage(user, QStringLiteral("user"), QStringLiteral("那拿鐵呢"), QString()).hasValue());
    queueIntent(QStringLiteral("inquiry"), 0.9);
    queueModelText(QStringLiteral("拿鐵也可以換燕麥奶。"));
    ask(QStringLiteral("那拿鐵呢"), user);
    ASSERT_EQ(chatRequests().size(), 2);
    const QJsonArray messages = chatRequests()[0].json.value(QStringLiteral("messages")).toArray();
    const QString all = QString::fromUtf8(QJsonDocument(messages).toJson());
    EXPECT_TRUE(all.contains(QStringLiteral("有燕麥奶嗎")));
    EXPECT_TRUE(all.contains(QStringLiteral("有的，加 15 元。")));
    EXPECT_FALSE(all.contains(QStringLiteral("〔貼圖〕")));
    EXPECT_FALSE(all.contains(QStringLiteral("店員留言")));
    EXPECT_EQ(all.count(QStringLiteral("那拿鐵呢")), 1);
}

} // namespace
