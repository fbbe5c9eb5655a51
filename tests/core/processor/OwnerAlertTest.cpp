// The push to the shop owners when a conversation is handed to staff.

#include "ProcessorHarness.h"

#include "Coro.h"

using namespace Ostrel;
using namespace TestSupport;

namespace {

const QString pushPath = QStringLiteral("/v2/bot/message/push");

class OwnerAlertTest : public ProcessorHarness
{
public:
    void SetUp() override
    {
        ProcessorHarness::SetUp();
        editSettings([this](AppSettings &s) {
            s.handoffNotifyUserIds = owner1 + u"，" + owner2 + u"\n" + owner1;
            s.rules.humanModeMinutes = 30;
            s.rules.offHoursStart = s.rules.offHoursEnd = 0;
        });
        line.on("GET", QStringLiteral("/v2/bot/profile/") + customer,
                StandInAnswer::json(200, {{QStringLiteral("userId"), customer}, {QStringLiteral("displayName"), QStringLiteral("陳小姐")}}));
    }

    QList<StandInRequest> ownerPushes() const
    {
        QList<StandInRequest> found;
        for (const auto &request : pushes()) {
            const QString to = request.json().value(QStringLiteral("to")).toString();
            if (to == owner1 || to == owner2)
                found.append(request);
        }
        return found;
    }

    const QString customer = userId(0xabc123);
    const QString owner1 = userId(0x1001);
    const QString owner2 = userId(0x1002);
};

TEST_F(OwnerAlertTest, EveryOwnerGetsTheCustomerTheReasonAndTheirLastLines)
{
    const QString longLine = QString(200, QChar(u'長'));
    ASSERT_TRUE(store->appendMessage(customer, QStringLiteral("user"), QStringLiteral("第一句"), QString()).hasValue());
    ASSERT_TRUE(store->appendMessage(customer, QStringLiteral("user"), longLine, QString()).hasValue());
    ASSERT_TRUE(store->appendMessage(customer, QStringLiteral("assistant"), QStringLiteral("答覆"), QStringLiteral("faq:1")).hasValue());
    send({textEvent(customer, QStringLiteral("我要找真人"), QStringLiteral("e1"), QStringLiteral("tok"))});

    const auto alerts = ownerPushes();
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[0].json().value(QStringLiteral("to")).toString(), owner1);
    EXPECT_EQ(alerts[1].json().value(QStringLiteral("to")).toString(), owner2);
    // The alert goes out after the hand-off reply is stored: of the four newest
    // entries two are the customer's (the oldest line falls out); the long one is
    // cut at 80 characters.
    const QString expected = u"【測試店・需要專人回覆】\n顧客：陳小姐（…abc123）\n原因：命中轉人工關鍵字「真人」\n最近訊息：\n・"
                             + QString(80, QChar(u'長')) + u"\n・我要找真人\n\nAI 已暫停回覆此顧客 30 分鐘，請到 LINE 官方帳號或「Vorsk」的對話視窗回覆。";
    EXPECT_EQ(texts(alerts[0]), QStringList{expected});
    EXPECT_EQ(texts(alerts[1]), QStringList{expected});
    EXPECT_NE(alerts[0].header("X-Line-Retry-Key"), alerts[1].header("X-Line-Retry-Key"));
    EXPECT_EQ(logMessages(QStringLiteral("notify"), LogLevel::Info),
              (QStringList{u"已推播通知給 …" + owner1.right(6), u"已推播通知給 …" + owner2.right(6)}));
}

// A customer new to the shop: the answer does not wait for their profile,
// and what names them (the owners' alert, the published record) waits for it.
TEST_F(OwnerAlertTest, TheReplyGoesOutBeforeTheProfileAndTheAlertNamesTheCustomer)
{
    line.on("GET", QStringLiteral("/v2/bot/profile/") + customer,
            StandInAnswer::json(200, {{QStringLiteral("userId"), customer}, {QStringLiteral("displayName"), QStringLiteral("陳小姐")}})
                .heldBack());
    LineWebhookBody body;
    body.events = {textEvent(customer, QStringLiteral("我要找真人"), QStringLiteral("e1"), QStringLiteral("tok"))};
    ASSERT_TRUE(processor->enqueue(body));
    ASSERT_TRUE(waitUntil([&] { return replies().size() == 1; }));
    EXPECT_EQ(line.heldCount(), 1) << "the profile is still on its way";
    flushThreads();
    EXPECT_TRUE(ownerPushes().isEmpty());
    EXPECT_TRUE(records.isEmpty());
    EXPECT_TRUE(handoffCalls.isEmpty());

    line.releaseHeld();
    settle();
    const auto alerts = ownerPushes();
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_TRUE(texts(alerts[0]).value(0).contains(u"顧客：陳小姐（…abc123）"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].deliveredVia, DeliveryRoute::Reply);
    EXPECT_EQ(handoffCalls.size(), 1);
    EXPECT_EQ(store->displayName(customer).valueOr(std::nullopt), QStringLiteral("陳小姐"));
}

TEST_F(OwnerAlertTest, AnAccountWithoutNameAndACustomerWithoutProfileUseTheDefaults)
{
    line.on("GET", QStringLiteral("/v2/bot/profile/") + customer,
            StandInAnswer::json(404, {{QStringLiteral("message"), QStringLiteral("Not found")}}));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(store->appendMessage(customer, QStringLiteral("assistant"), QStringLiteral("答%1").arg(i), QStringLiteral("x")).hasValue());
    stopProcessor();
    makeProcessor([](MessageProcessor::Dependencies &deps) { deps.accountName.clear(); });
    send({textEvent(customer, QStringLiteral("找專人"), QStringLiteral("e1"), QStringLiteral("tok"))});
    const auto alerts = ownerPushes();
    ASSERT_EQ(alerts.size(), 2);
    // Of the four newest entries only the customer's own text is theirs.
    EXPECT_EQ(texts(alerts[0]).value(0),
              QStringLiteral("【需要專人回覆】\n顧客：顧客（…abc123）\n原因：命中轉人工關鍵字「專人」\n最近訊息：\n・找專人\n\n"
                             "AI 已暫停回覆此顧客 30 分鐘，請到 LINE 官方帳號或「Vorsk」的對話視窗回覆。"));
}

TEST_F(OwnerAlertTest, AFailedPushToOneOwnerDoesNotStopTheNext)
{
    // The customer's reply goes first; the first owner's push then fails.
    line.onNext("POST", QStringLiteral("/v2/bot/message/reply"), StandInAnswer::json(200, {}));
    line.onNext("POST", pushPath, StandInAnswer::json(500, {{QStringLiteral("message"), QStringLiteral("Internal")}}));
    send({textEvent(customer, QStringLiteral("找專人"), QStringLiteral("e1"), QStringLiteral("tok"))});
    EXPECT_EQ(ownerPushes().size(), 2);
    EXPECT_EQ(logMessages(QStringLiteral("notify"), LogLevel::Warning),
              QStringList{u"推播通知給 …" + owner1.right(6) + u" 失敗：LINE API 500：Internal"});
    EXPECT_EQ(logMessages(QStringLiteral("notify"), LogLevel::Info), QStringList{u"已推播通知給 …" + owner2.right(6)});
}

TEST_F(OwnerAlertTest, NoValidOwnerIdMeansNoAlertAndNoLogLine)
{
    editSettings([](AppSettings &s) { s.handoffNotifyUserIds = QStringLiteral("U123, 老闆, Uzz"); });
    send({textEvent(customer, QStringLiteral("找專人"), QStringLiteral("e1"), QStringLiteral("tok"))});
    EXPECT_TRUE(ownerPushes().isEmpty());
    EXPECT_TRUE(pushes().isEmpty());
    EXPECT_TRUE(logMessages(QStringLiteral("notify")).isEmpty());
    EXPECT_EQ(records.size(), 1);
    EXPECT_EQ(handoffCalls.size(), 1);
}

} // namespace
