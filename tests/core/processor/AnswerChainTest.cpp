// The answer chain: the fixed order of checks before the model path.

#include "ProcessorHarness.h"

#include "Coro.h"

using namespace Ostrel;
using namespace TestSupport;
using Kind = ProcessingOutcome::Kind;

namespace {

// Tests send messages through ask() and then check both the outcome and the store, because
// hand-off offers and booking dialogues carry over from one message to the next.
class AnswerChainTest : public ProcessorHarness
{
public:
    void SetUp() override
    {
        ProcessorHarness::SetUp();
        // A window that never contains the test's hour unless a test opens it.
        editSettings([](AppSettings &s) {
            // Equal ends make the window empty, as the OffHours test below checks for every hour
            // of the day.
            s.rules.offHoursStart = 0;
            s.rules.offHoursEnd = 0;
        });
    }

    // Returns the stored id, or 0 if saving failed. A failure is also reported here, but it does
    // not stop the calling test.
    qint64 addFAQ(const QString &question, const QString &answer)
    {
        FAQItem item;
        item.question = question;
        item.answer = answer;
        item.createdAt = QDateTime::currentDateTimeUtc();
        auto saved = store->saveFAQ(item);
        EXPECT_TRUE(saved.hasValue());
        return saved ? saved->id.value_or(0) : 0;
    }

    // The customer shared by these tests. Where one test needs a customer with no open dialogue,
    // it takes another number, such as 12 to 14 below.
    const QString user = userId(11);
};

TEST_F(AnswerChainTest, TheCustomerCanAskForTheirOwnUserId)
{
    // The third spelling has full-width letters, an ideographic space and a full-width question
    // mark, so matching must look past character width, letter case and closing punctuation.
    for (const QString &question : {QStringLiteral("我的ID"), QStringLiteral("my id"), QStringLiteral("ＭＹ　ＩＤ？"),
                                    QStringLiteral("userId")}) {
        SCOPED_TRACE(question.toStdString());
        const ProcessingOutcome outcome = ask(question, user);
        EXPECT_EQ(outcome.kind, Kind::MyId);
        EXPECT_EQ(outcome.replyText, u"您的 LINE userId 是：\n" + user);
        EXPECT_EQ(outcome.source, QStringLiteral("myId"));
        EXPECT_TRUE(outcome.notes.isEmpty());
    }
    // The id is echoed as it was passed in, even when it is a plain name such as this one.
    EXPECT_EQ(ask(QStringLiteral("my id"), QStringLiteral("test-console")).replyText,
              QStringLiteral("您的 LINE userId 是：\ntest-console"));
    // The message contains a known phrase but goes on after it, so only a message that is the
    // request as a whole counts.
    EXPECT_NE(ask(QStringLiteral("我的id是多少"), user).kind, Kind::MyId);
}

TEST_F(AnswerChainTest, AHandOffKeywordHandsOverAndWinsOverAForbiddenTopic)
{
    // Holds both a hand-off keyword (專人) and a forbidden topic (醫療建議). The topic alone would give
    // ForbiddenOffer, so the result pins down which check comes first.
    const ProcessingOutcome outcome = ask(QStringLiteral("我想找專人問醫療建議"), user);
    EXPECT_EQ(outcome.kind, Kind::Handoff);
    EXPECT_EQ(outcome.source, QStringLiteral("handoff"));
    EXPECT_EQ(outcome.replyText, ReplyRules().handoffMessage);
    EXPECT_EQ(outcome.notes, QStringList{QStringLiteral("命中轉人工關鍵字「專人」")});
    EXPECT_FALSE(outcome.intent.has_value());
    EXPECT_TRUE(outcome.quickReplies.isEmpty());
}

TEST_F(AnswerChainTest, HandOffRepliesFollowTheOffHoursWindow)
{
    // The windows are built around the current local hour because ask() is given no time. At 23
    // the open window is 23 to 0, which crosses midnight, and the closed one is 0 to 1.
    const int hour = QDateTime::currentDateTime().time().hour();
    struct Case
    {
        const char *name;
        QString offHoursMessage;
        bool inWindow;
        QString expected;
    };
    // The placeholder comes out as 專人 although the customer writes 真人, so it is not filled from
    // the message. An empty off-hours text falls back to the ordinary hand-off text, even inside
    // the window.
    const Case cases[] = {
        {"inside the window with an off-hours text", QStringLiteral("現在是休息時間，「{關鍵字}」明天回覆"), true,
         QStringLiteral("現在是休息時間，「專人」明天回覆")},
        {"inside the window without one", QString(), true, ReplyRules().handoffMessage},
        {"outside the window", QStringLiteral("休息中"), false, ReplyRules().handoffMessage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editSettings([&](AppSettings &s) {
            s.rules.offHoursMessage = c.offHoursMessage;
            s.rules.offHoursStart = c.inWindow ? hour : (hour + 1) % 24;
            s.rules.offHoursEnd = c.inWindow ? (hour + 1) % 24 : (hour + 2) % 24;
        });
        EXPECT_EQ(ask(QStringLiteral("請幫我轉真人"), user).replyText, c.expected);
    }
}

// The start hour is inside the window and the end hour is outside. For 22 to 8, both 22:00 and
// 7:59 are off hours, while 8:00 and 21:59 are not.
TEST(OffHours, TheWindowMayCrossMidnightAndEqualEndsMeanNone)
{
    ReplyRules rules;
    rules.offHoursStart = 22;
    rules.offHoursEnd = 8;
    const auto at = [](int h, int m) { return QDateTime(QDate(2025, 3, 7), QTime(h, m)); };
    EXPECT_TRUE(MessageProcessor::isOffHours(rules, at(22, 0)));
    EXPECT_TRUE(MessageProcessor::isOffHours(rules, at(7, 59)));
    EXPECT_FALSE(MessageProcessor::isOffHours(rules, at(8, 0)));
    EXPECT_FALSE(MessageProcessor::isOffHours(rules, at(21, 59)));
    rules.offHoursStart = 9;
    rules.offHoursEnd = 18;
    EXPECT_TRUE(MessageProcessor::isOffHours(rules, at(9, 0)));
    EXPECT_FALSE(MessageProcessor::isOffHours(rules, at(18, 0)));
    // With 9 to 9 the window is empty rather than a full day, so no hour may match.
    rules.offHoursEnd = 9;
    for (int h = 0; h < 24; ++h)
        EXPECT_FALSE(MessageProcessor::isOffHours(rules, at(h, 30)));
}

TEST_F(AnswerChainTest, AForbiddenTopicOffersAHandOffThatTheNextShortYesAccepts)
{
    const ProcessingOutcome offer = ask(QStringLiteral("可以給我一些醫療建議嗎"), user);
    EXPECT_EQ(offer.kind, Kind::ForbiddenOffer);
    EXPECT_EQ(offer.source, QStringLiteral("forbidden"));
    // The expected text goes through render() as well, so any placeholder in the default message
    // is filled in before the comparison.
    EXPECT_EQ(offer.replyText, ReplyRules().render(ReplyRules().forbiddenMessage));
    EXPECT_EQ(offer.notes, QStringList{QStringLiteral("命中禁止主題「醫療建議」")});
    ASSERT_EQ(offer.quickReplies.size(), 2);
    EXPECT_EQ(offer.quickReplies[0].label, QStringLiteral("要，轉接專人"));
    EXPECT_EQ(offer.quickReplies[0].text, QStringLiteral("要"));
    EXPECT_EQ(offer.quickReplies[1].label, QStringLiteral("不用了"));
    EXPECT_EQ(offer.quickReplies[1].text, QStringLiteral("不用"));
    // Without postback data the button sends its text, so tapping it arrives as the plain message
    // 要, which is what the test sends next.
    EXPECT_FALSE(offer.quickReplies[0].postbackData.has_value());
    // The note on the reply is also stored as the reason for the offer, and the acceptance note
    // below quotes it in brackets.
    EXPECT_EQ(store->pendingHandoffOffer(user).valueOr(std::nullopt), QStringLiteral("命中禁止主題「醫療建議」"));

    const ProcessingOutcome accepted = ask(QStringLiteral("要"), user);
    EXPECT_EQ(accepted.kind, Kind::Handoff);
    EXPECT_EQ(accepted.lastNote(), QStringLiteral("顧客同意轉人工（命中禁止主題「醫療建議」）"));
    // Accepting uses the offer up, so a later 要 cannot accept it a second time.
    EXPECT_FALSE(store->pendingHandoffOffer(user).valueOr(std::nullopt).has_value());
}

TEST_F(AnswerChainTest, APendingOfferIsSettledByTheNextMessage)
{
    struct Case
    {
        QString answer;
        std::optional<Kind> kind; // absent: the offer is withdrawn and the chain goes on
    };
    // Replies are judged by how they begin and how long they are. 要不要都可以 contains 不要 and still
    // counts as a yes, while the last case begins with 好 but is too long to be a short answer.
    const Case cases[] = {
        {QStringLiteral("好的謝謝"), Kind::Handoff},
        {QStringLiteral("要不要都可以"), Kind::Handoff}, // begins with 要: a yes
        {QStringLiteral("不要"), Kind::Declined},
        {QStringLiteral("NO!"), Kind::Declined},
        {QStringLiteral("nah"), Kind::Declined},
        {QStringLiteral("好，那我想再問一下營業"), std::nullopt}, // nine CJK characters and more
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        // Each round needs a new offer, since the answer in the round before has settled the last
        // one.
        ASSERT_TRUE(store->setHandoffOffer(user, 10, QStringLiteral("命中禁止主題「法律意見」")).hasValue());
        const ProcessingOutcome outcome = ask(c.answer, user);
        if (c.kind) {
            EXPECT_EQ(outcome.kind, *c.kind);
        } else {
            // What the rest of the chain answers is not the point here, only that the message was
            // not taken as a yes or a no.
            EXPECT_NE(outcome.kind, Kind::Handoff);
            EXPECT_NE(outcome.kind, Kind::Declined);
        }
        // An absent kind compares unequal to Declined, so the case that goes on down the chain
        // skips these checks.
        if (c.kind == Kind::Declined) {
            EXPECT_EQ(outcome.replyText, ReplyRules().declineMessage);
            EXPECT_EQ(outcome.source, QStringLiteral("declined"));
            EXPECT_EQ(outcome.lastNote(), QStringLiteral("顧客婉拒轉人工"));
        }
        // Holds for all the cases: a message that neither accepts nor declines withdraws the offer
        // too.
        EXPECT_FALSE(store->pendingHandoffOffer(user).valueOr(std::nullopt).has_value());
    }
}

TEST_F(AnswerChainTest, AnExpiredOfferTakesNoAnswerAsAYes)
{
    // A lifetime of 0 means the offer has run out by the time the answer comes. The same 要 accepts
    // a live offer in the test above, so expiry is the only difference.
    ASSERT_TRUE(store->setHandoffOffer(user, 0, QStringLiteral("命中禁止主題「法律意見」")).hasValue());
    const ProcessingOutcome outcome = ask(QStringLiteral("要"), user);
    EXPECT_NE(outcome.kind, Kind::Handoff);
}

TEST_F(AnswerChainTest, AnFAQEntryAnswersWithItsIdentifier)
{
    const qint64 id = addFAQ(QStringLiteral("營業時間"), QStringLiteral("每天 10:00 到 20:00"));
    const ProcessingOutcome outcome = ask(QStringLiteral("營業時間"), user);
    EXPECT_EQ(outcome.kind, Kind::Faq);
    EXPECT_EQ(outcome.replyText, QStringLiteral("每天 10:00 到 20:00"));
    // The source carries the row id returned by the store, which ties a reply to the entry that
    // gave it.
    EXPECT_EQ(outcome.source, u"faq:" + QString::number(id));
    EXPECT_EQ(outcome.intent, QStringLiteral("faq"));
    // The message equals the stored question, hence a similarity of 1.00; the note also names the
    // matched question.
    EXPECT_EQ(outcome.notes, QStringList{QStringLiteral("FAQ 相似度 1.00（營業時間）")});
}

TEST_F(AnswerChainTest, ADocumentQuestionAnswersWhenNoFAQEntryDoes)
{
    KnowledgeDocument document;
    document.title = QStringLiteral("停車說明");
    // A line starting with Q： is the question and the text after it is the answer. The expected
    // reply has neither the question nor the final line break.
    document.content = QStringLiteral("Q：可以停車嗎\n門口有三個免費車位。\n");
    document.createdAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(store->saveDocument(document).hasValue());
    const ProcessingOutcome outcome = ask(QStringLiteral("可以停車嗎"), user);
    EXPECT_EQ(outcome.kind, Kind::Faq);
    EXPECT_EQ(outcome.replyText, QStringLiteral("門口有三個免費車位。"));
    EXPECT_TRUE(outcome.source.startsWith(u"docqa:")) << outcome.source.toStdString();
    EXPECT_EQ(outcome.intent, QStringLiteral("faq"));
    ASSERT_EQ(outcome.notes.size(), 1);
    EXPECT_TRUE(outcome.notes[0].startsWith(u"文件問答相似度 1.00（")) << outcome.notes[0].toStdString();
}

// While the model cannot be used every such message gets the no-answer text and
// an error line, and the shop hears of the outage once.
TEST_F(AnswerChainTest, AnUnavailableModelAlertsTheShopOncePerOutage)
{
    // Two messages in one outage: both get the reply and an error line, but only the first may
    // alert the shop.
    for (int i = 0; i < 2; ++i) {
        const ProcessingOutcome outcome = ask(QStringLiteral("你們有賣咖啡豆嗎"), user);
        EXPECT_EQ(outcome.kind, Kind::NoAnswer);
        EXPECT_EQ(outcome.replyText, ReplyRules().render(ReplyRules().noAnswerMessage));
        EXPECT_EQ(outcome.source, QStringLiteral("noAnswer"));
        ASSERT_FALSE(outcome.notes.isEmpty());
        EXPECT_TRUE(outcome.lastNote().startsWith(u"模型不可用：")) << outcome.lastNote().toStdString();
    }
    EXPECT_EQ(logMessages(QStringLiteral("ai"), LogLevel::Error).size(), 2);
    ASSERT_TRUE(waitUntil([&] { return handoffCalls.size() == 1; }));
    // The wait above ends as soon as one alert is in. Counting again after settle() catches a
    // second one that arrives late.
    settle();
    ASSERT_EQ(handoffCalls.size(), 1);
    EXPECT_EQ(handoffCalls[0].userId, user);
    EXPECT_TRUE(handoffCalls[0].text.startsWith(u"模型不可用："));
}

// The booking and quote dialogues need no model to begin: their trigger words
// open them while the model is down, and each later step works without it.
TEST_F(AnswerChainTest, TriggerWordsOpenTheDialoguesWhileTheModelIsDown)
{
    editSettings([](AppSettings &s) {
        s.booking.enabled = true;
        s.quote.enabled = true;
    });
    const ProcessingOutcome booking = ask(QStringLiteral("我想訂位"), user);
    EXPECT_EQ(booking.kind, Kind::BookingStep);
    EXPECT_EQ(booking.source, QStringLiteral("booking"));
    EXPECT_EQ(booking.lastNote(), QStringLiteral("預約步驟 問日期"));
    EXPECT_TRUE(store->bookingSession(user).has_value()) << "the dialogue goes on with the next message";
    // 明天 holds no trigger word; it is read as a date only because the open session is waiting for
    // one, and the dialogue moves on to the time.
    const ProcessingOutcome next = ask(QStringLiteral("明天"), user);
    EXPECT_EQ(next.kind, Kind::BookingStep);
    EXPECT_EQ(next.lastNote(), QStringLiteral("預約步驟 問時間"));
    store->clearBookingSession(user);

    // A second customer, so that no booking dialogue is there to take the quote request as its
    // next answer.
    const QString other = userId(12);
    const ProcessingOutcome quote = ask(QStringLiteral("我要報價"), other);
    EXPECT_EQ(quote.kind, Kind::QuoteStep);
    EXPECT_EQ(quote.source, QStringLiteral("quote"));

    // A bare booking word with bookings switched off is still no booking.
    editSettings([](AppSettings &s) { s.booking.enabled = false; });
    // With bookings off, the trigger word runs through the chain like any other message and ends
    // at the unavailable model.
    EXPECT_EQ(ask(QStringLiteral("訂位"), userId(13)).kind, Kind::NoAnswer);
    // Other messages still get the no-answer text.
    editSettings([](AppSettings &s) { s.booking.enabled = true; });
    EXPECT_EQ(ask(QStringLiteral("你們有賣咖啡豆嗎"), userId(14)).kind, Kind::NoAnswer);
}

TEST_F(AnswerChainTest, DefaultQuickRepliesFollowTheAccountsMode)
{
    editSettings([](AppSettings &s) { s.quickReplies = QuickReplySettings(); });
    // The local variable hides the member of the same name, even in its own initializer, so this->
    // is needed to reach the member.
    const AppSettings settings = this->settings->current();
    // The default mode gives buttons to no-answer replies, not to hand-offs.
    const ProcessingOutcome noAnswer = ask(QStringLiteral("你們有賣咖啡豆嗎"), user);
    EXPECT_EQ(noAnswer.quickReplies, settings.quickRepliesFor(QStringLiteral("noAnswer")));
    // The comparison above would also pass with two empty lists; this makes sure there are buttons
    // at all.
    EXPECT_FALSE(noAnswer.quickReplies.isEmpty());
    EXPECT_TRUE(ask(QStringLiteral("找專人"), user).quickReplies.isEmpty());

    editSettings([](AppSettings &s) { s.quickReplies.mode = QuickReplySettings::Mode::Always; });
    // Reads the settings again, because the local copy was taken before the mode was changed to
    // Always.
    EXPECT_EQ(ask(QStringLiteral("找專人"), user).quickReplies,
              this->settings->current().quickRepliesFor(QStringLiteral("handoff")));
}

} // namespace
