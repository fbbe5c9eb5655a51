// A scripted customer asks for a quote through the quote turn: the request row
// from the first message on, the dialogue state between turns, a side question
// answered from the FAQ, stops and give-ups, and the owners' alert.

#include "TurnFixture.h"

#include "core/booking/FlowTexts.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace TurnDoubles;
using Kind = ProcessingOutcome::Kind;

namespace {

// Drives whole conversations against the fixture's doubles. open() sends a first message and say()
// a later one, each moving the clock on by 30 seconds. The dialogue state is read back from the
// store on every say(), so whatever a turn fails to save is lost to the next one, and a test can
// edit the stored session to jump ahead.
class QuoteTurnTest : public TurnFixture
{
protected:
    const QList<BookingField> &fields() const { return settings.quote.fields; }

    // The alert is switched on after the base set-up, so that nothing assigned there can undo it.
    void SetUp() override
    {
        TurnFixture::SetUp();
        settings.quote.notifyLine = true;
    }

    // Calls startQuote directly, whether or not a dialogue is already stored for the customer.
    // Some tests below use this to start afresh.
    ProcessingOutcome open(const QString &message)
    {
        current = current.addSecs(30);
        return run(conversations->startQuote(message, customerId, settings, {}, current));
    }

    // Needs an open dialogue, because the session and its request identifier come from the
    // customer's stored entry. A test that expects the dialogue to have ended must not call this
    // again before another open().
    ProcessingOutcome say(const QString &message)
    {
        const auto &stored = store.quoteSessions.at(customerId);
        current = current.addSecs(30);
        return run(conversations->continueQuote(stored.session, stored.requestId, message, customerId, settings, {},
                                                current, false));
    }

    // Builds what the model is to report for one message: a value for a single field, given by its
    // position in the question list, and optionally a wish to stop. It has to be queued with
    // ai.answer() before the say() or open() that uses it.
    BookingExtracted answer(int field, const char16_t *value, bool cancel = false)
    {
        BookingExtracted e;
        e.values.insert(fields()[field].key(), QString::fromUtf16(value));
        e.wantsCancel = cancel;
        return e;
    }

    const QuoteRequest &request(qint64 id) const { return store.quotes.at(id); }
};

TEST_F(QuoteTurnTest, ACustomerRequestsAQuoteStepByStep)
{
    auto out = open(QStringLiteral("我要詢價"));
    EXPECT_EQ(store.purges, 1);
    EXPECT_TRUE(ai.calls.isEmpty()) << "a trigger alone needs no model";
    EXPECT_EQ(out.kind, Kind::QuoteStep);
    EXPECT_EQ(out.source, QStringLiteral("quote"));
    EXPECT_EQ(out.replyText, settings.quote.intro + u'\n' + fields()[0].question);
    EXPECT_EQ(out.quoteId, 1);
    EXPECT_EQ(out.notes, (QStringList{QStringLiteral("開始詢價收單 #1"), QStringLiteral("詢價步驟 問活動類型")}));
    EXPECT_EQ(labelsOf(out.quickReplies), QStringList{QStringLiteral("先不用了=取消")});
    EXPECT_EQ(request(1).status, QuoteRequest::Status::Incomplete);
    EXPECT_EQ(request(1).origin, QStringLiteral("我要詢價"));
    // Asserted first, since the next line and every later say() look the entry up.
    ASSERT_EQ(store.quoteSessions.count(customerId), 1u);
    EXPECT_EQ(store.quoteSessions.at(customerId).requestId, 1);

    ai.answer(answer(0, u"尾牙"));
    out = say(QStringLiteral("公司尾牙"));
    ASSERT_EQ(ai.calls.size(), 1);
    EXPECT_FALSE(ai.calls[0].settings.askDate) << "the quote wording";
    EXPECT_EQ(out.replyText, fields()[1].question);
    // The date question offers an extra 還沒決定 button that the activity question did not have,
    // although both fields are required.
    EXPECT_EQ(labelsOf(out.quickReplies), (QStringList{QStringLiteral("還沒決定"), QStringLiteral("先不用了=取消")}));
    EXPECT_EQ(request(1).entries, (QList<Booking::Entry>{{QStringLiteral("活動類型"), QStringLiteral("尾牙")}}));

    // A side question is answered from the FAQ and the date is asked again.
    FAQItem invoice;
    invoice.id = 7;
    invoice.question = QStringLiteral("可以開發票嗎");
    invoice.answer = QStringLiteral("可以，統編請告訴我們。");
    // The score of 0.6 lies exactly on the threshold and is accepted. Another test uses 0.59 to
    // show the other side.
    store.faq = {FAQMatch{invoice, 0.6, QStringLiteral("可以開發票嗎")}};
    // A copy is needed: request() returns a reference into the store, and comparing that with
    // itself would prove nothing.
    const QuoteRequest before = request(1);
    out = say(QStringLiteral("可以開發票嗎？"));
    EXPECT_EQ(ai.calls.size(), 1) << "the model is not asked for a side question";
    EXPECT_EQ(out.kind, Kind::QuoteStep);
    EXPECT_EQ(out.replyText, QStringLiteral("可以，統編請告訴我們。\n\n") + fields()[1].question);
    EXPECT_EQ(out.source, QStringLiteral("faq:7"));
    // The event carries no quote number, since this turn left the request alone.
    EXPECT_EQ(out.quoteId, std::nullopt);
    EXPECT_EQ(out.notes.last(), QStringLiteral("詢價中途的提問，先用常見問題回答（可以開發票嗎）"));
    EXPECT_EQ(request(1), before) << "the request row is not touched";
    // The side answer still renews the session's time, although the same question remains open.
    EXPECT_EQ(store.quoteSessions.at(customerId).updatedAt, current) << "the dialogue does not lapse";

    ai.answer(answer(1, u"下個月中"));
    out = say(QStringLiteral("下個月中"));
    EXPECT_EQ(out.replyText, fields()[2].question);
    ai.answer(answer(2, u"30"));
    out = say(QStringLiteral("30位"));
    EXPECT_EQ(out.notes.last(), QStringLiteral("詢價步驟 問地點"));
    // The place is optional, so 沒有 skips it without a scripted extraction. No value is stored,
    // which is why the place is missing from the summary further down.
    out = say(QStringLiteral("沒有"));
    EXPECT_EQ(out.notes.last(), QStringLiteral("詢價步驟 問預算"));
    ai.answer(answer(4, u"五萬"));
    out = say(QStringLiteral("五萬以內"));
    EXPECT_EQ(out.notes.last(), QStringLiteral("詢價步驟 問其他需求"));
    out = say(QStringLiteral("沒有"));
    EXPECT_EQ(out.notes.last(), QStringLiteral("詢價步驟 確認"));
    // Four of the six fields appear. The place and the other needs were declined, and the summary
    // leaves them out instead of showing blank lines.
    EXPECT_EQ(out.replyText, QStringLiteral("跟您確認需求：\n・活動類型：尾牙\n・日期：下個月中\n・人數：30\n・預算：五萬\n")
                                 + FlowTexts::quote().confirmPrompt);
    EXPECT_EQ(labelsOf(out.quickReplies),
              (QStringList{QStringLiteral("是，送出=是"), QStringLiteral("要修改=改"), QStringLiteral("先不用了=取消")}));
    // Nothing may reach the owners before the customer confirms.
    EXPECT_TRUE(pushes().isEmpty());

    out = say(QStringLiteral("是"));
    EXPECT_EQ(out.kind, Kind::QuoteDone);
    EXPECT_EQ(out.quoteId, 1);
    EXPECT_EQ(out.replyText, QStringLiteral("已收到您的需求：\n活動類型：尾牙\n日期：下個月中\n人數：30\n預算：五萬\n"
                                            "專人會盡快回覆報價，謝謝！"));
    EXPECT_EQ(out.notes.last(), QStringLiteral("詢價單送出 #1：活動類型：尾牙／日期：下個月中／人數：30／預算：五萬"));
    // Confirming moves the row from Incomplete to Pending, ends the dialogue and raises the
    // counter, and the request handed on equals the stored row. These effects belong together: a
    // confirmation without them would promise a quote that nobody sees.
    EXPECT_EQ(request(1).status, QuoteRequest::Status::Pending);
    EXPECT_FALSE(request(1).cancelledByCustomer);
    EXPECT_EQ(store.quoteSessions.count(customerId), 0u);
    EXPECT_EQ(store.counters.value(QStringLiteral("quote")), 1);
    ASSERT_EQ(handedQuotes.size(), 1);
    EXPECT_EQ(handedQuotes[0], request(1));

    const auto sent = pushes();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(pushedText(sent[0]), QStringLiteral("【小巷咖啡・新詢價單 #1】\n活動類型：尾牙\n日期：下個月中\n人數：30\n預算：五萬\n"
                                                  "LINE：小明\n\n請到 LINE 官方帳號或「Vorsk」的詢價頁回覆顧客報價。"));
    EXPECT_TRUE(pushedButtons(sent[0]).isEmpty());
    // LINE treats a repeated retry key as the same request, so two messages sharing one key would
    // lose the second.
    EXPECT_NE(sent[0].header("X-Line-Retry-Key"), sent[1].header("X-Line-Retry-Key"));
    EXPECT_EQ(store.counters.value(QStringLiteral("pushNotify")), 2);
}

TEST_F(QuoteTurnTest, OpeningsThatTheModelReads)
{
    QuoteSettings &quote = settings.quote;
    // The keyword is written in full-width capitals with an ideographic space, the message in
    // plain lower case. They match only if both are folded to one width and case.
    quote.keywords = {QStringLiteral("ＢＩＧ　Ｑ")};
    quote.intro = QStringLiteral("  \n ");
    open(QStringLiteral("big q"));
    EXPECT_TRUE(ai.calls.isEmpty()) << "a configured keyword in other width and case is a trigger alone";

    // A long opening is read, and a model-reported wish to stop is dropped on it.
    BookingExtracted e = answer(0, u"婚禮", true);
    ai.answer(e);
    // This opens over the dialogue left from "big q". The message holds more than a trigger, so
    // the model reads it once. The wedding is kept as the answer to field 0, the reported stop is
    // ignored with a note, and the next question is therefore field 1.
    const auto out = open(QStringLiteral("我想詢價，明年春天的婚禮"));
    EXPECT_EQ(ai.calls.size(), 1);
    EXPECT_EQ(out.kind, Kind::QuoteStep);
    EXPECT_EQ(out.replyText, fields()[1].question) << "a blank intro adds nothing";
    EXPECT_TRUE(out.notes.contains(QStringLiteral("已忽略模型自行補上的項目")));
    EXPECT_EQ(request(*out.quoteId).entries.size(), 1);
}

TEST_F(QuoteTurnTest, StopsAndGiveUps)
{
    // A stop before any answer deletes the request.
    open(QStringLiteral("報價"));
    // The extraction is empty apart from its last member, the wish to stop. The message 算了
    // supports it, so it is believed.
    ai.answer(BookingExtracted{std::nullopt, std::nullopt, {}, true});
    auto out = say(QStringLiteral("算了"));
    EXPECT_EQ(out.kind, Kind::QuoteCancelled);
    EXPECT_EQ(out.replyText, FlowTexts::quote().cancelled);
    EXPECT_EQ(out.notes.last(), QStringLiteral("顧客表示先不用詢價"));
    // The request is gone from the store, so the event must not point to it.
    EXPECT_EQ(out.quoteId, std::nullopt);
    EXPECT_EQ(store.quotes.count(1), 0u);
    EXPECT_EQ(store.deletedQuotes, QList<qint64>{1});
    EXPECT_EQ(store.quoteSessions.count(customerId), 0u);

    // A stop after one answer keeps the request as cancelled by the customer.
    open(QStringLiteral("報價"));
    ai.answer(answer(0, u"發表會"));
    say(QStringLiteral("新品發表會"));
    ai.answer(BookingExtracted{std::nullopt, std::nullopt, {}, true});
    out = say(QStringLiteral("我再想想，先這樣算了吧"));
    EXPECT_EQ(out.kind, Kind::QuoteCancelled);
    // The second request gets number 2 although number 1 was deleted. It stays Incomplete, and the
    // cancel flag is what tells it apart from one that merely went quiet.
    EXPECT_EQ(request(2).status, QuoteRequest::Status::Incomplete);
    EXPECT_TRUE(request(2).cancelledByCustomer);

    // A model-reported stop without any stop word in the message is dropped.
    open(QStringLiteral("報價"));
    // The model reports an answer and a stop together. 婚禮 contains no stop word, so the stop is
    // dropped while the answer counts and the dialogue goes on.
    ai.answer(BookingExtracted{std::nullopt, std::nullopt, {{fields()[0].key(), QStringLiteral("婚禮")}}, true});
    out = say(QStringLiteral("婚禮"));
    EXPECT_EQ(out.kind, Kind::QuoteStep);
    EXPECT_TRUE(out.notes.contains(QStringLiteral("已忽略模型自行補上的項目")));

    // Three unusable answers in a row give up, keeping what was collected.
    for (int i = 0; i < 3; ++i)
        out = say(QStringLiteral("嗯嗯"));
    // The third message is the one that ends it. Had the dialogue ended sooner, the next say()
    // would have found no stored session.
    EXPECT_EQ(out.kind, Kind::QuoteCancelled);
    EXPECT_EQ(out.replyText, FlowTexts::quote().gaveUp + BookingConversations::handoffHint(settings.rules));
    EXPECT_EQ(out.notes.last(), QStringLiteral("連續看不懂顧客的回答，停止詢價收單"));
    EXPECT_EQ(request(3).status, QuoteRequest::Status::Incomplete);
    // The customer never asked to stop, so the flag stays unset even though the outcome is
    // QuoteCancelled as well.
    EXPECT_FALSE(request(3).cancelledByCustomer);
}

TEST_F(QuoteTurnTest, SideQuestionsOnlyWhileAFieldIsAsked)
{
    FAQItem parking;
    parking.id = 3;
    parking.answer = QStringLiteral("有停車場");
    open(QStringLiteral("報價"));

    store.faq = {FAQMatch{parking, 0.59, QStringLiteral("有停車場嗎")}};
    // Below the threshold the question is read as an answer to the open field, so the model needs
    // an extraction ready.
    ai.answer(answer(0, u"有停車場嗎"));
    auto out = say(QStringLiteral("有停車場嗎？"));
    EXPECT_EQ(ai.calls.size(), 1) << "below 0.6 the message goes to the dialogue";
    EXPECT_NE(out.source, QStringLiteral("faq:3"));

    // While the summary awaits confirmation no question is answered from the FAQ.
    store.faq = {FAQMatch{parking, 0.9, QStringLiteral("有停車場嗎")}};
    // The session is edited in the store rather than walked through all six questions. say() picks
    // the change up from there.
    BookingSession confirming = store.quoteSessions.at(customerId).session;
    confirming.awaitingConfirm = true;
    store.quoteSessions.at(customerId).session = confirming;
    // Comparing the count shows that no search is made at all, which the reply's source alone
    // could not prove.
    const int searches = store.faqSearches;
    out = say(QStringLiteral("有停車場嗎？"));
    EXPECT_EQ(store.faqSearches, searches);
    EXPECT_NE(out.source, QStringLiteral("faq:3"));

    // A failing search only prevents the side answer.
    open(QStringLiteral("報價"));
    // The fresh open() above put a field question back in play, so this turn does try the search.
    // Its failure leaves the ordinary quote step in charge of the message.
    store.faqFails = true;
    out = say(QStringLiteral("有停車場嗎？"));
    EXPECT_EQ(out.source, QStringLiteral("quote"));
}

TEST_F(QuoteTurnTest, RequestsThatCannotBeStored)
{
    store.failQuoteInsert = true;
    auto out = open(QStringLiteral("報價"));
    EXPECT_EQ(out.kind, Kind::NoAnswer);
    EXPECT_EQ(out.notes, QStringList{QStringLiteral("詢價單建立失敗")});
    // No session may remain without a request row, or the next message would continue a quote that
    // does not exist.
    EXPECT_EQ(store.quoteSessions.count(customerId), 0u);
    store.failQuoteInsert = false;

    // The staff delete the request mid-dialogue: the next step recreates it.
    open(QStringLiteral("報價"));
    // The rows vanish but the session still refers to request 1. The next step finds no such row,
    // inserts number 2 and stores the new number in the session.
    store.quotes.clear();
    ai.answer(answer(0, u"尾牙"));
    out = say(QStringLiteral("尾牙"));
    EXPECT_EQ(out.quoteId, 2);
    EXPECT_EQ(store.quoteSessions.at(customerId).requestId, 2);
    // The origin is the message that caused the new row, not the 報價 that opened the dialogue.
    EXPECT_EQ(request(2).origin, QStringLiteral("尾牙"));

    // Submitting a request that cannot be stored confirms nothing and alerts no one.
    BookingSession done = store.quoteSessions.at(customerId).session;
    // With every field filled and the confirmation pending, a plain 是 submits at once.
    for (const BookingField &field : fields())
        done.values.insert(field.key(), QStringLiteral("x"));
    done.awaitingConfirm = true;
    store.quoteSessions.at(customerId).session = done;
    // The row is missing and inserting fails too, so neither an update nor a new row can save the
    // submission.
    store.quotes.clear();
    store.failQuoteInsert = true;
    out = say(QStringLiteral("是"));
    // The turn ends as a handoff, without the usual thanks, quote number, alert or count. The
    // answers survive in the note for the staff, and the failure is logged once.
    EXPECT_EQ(out.kind, Kind::Handoff);
    EXPECT_FALSE(out.replyText->contains(u"已收到您的需求"));
    EXPECT_EQ(out.replyText, QStringLiteral("抱歉，系統暫時無法記錄您的詢價需求，已請專人協助，店家會再與您聯繫。"));
    EXPECT_EQ(out.quoteId, std::nullopt);
    EXPECT_TRUE(out.notes.last().startsWith(u"詢價單無法儲存，轉專人處理：")) << out.notes.last().toStdString();
    EXPECT_EQ(store.quoteSessions.count(customerId), 0u) << "the staff take the dialogue over";
    EXPECT_TRUE(pushes().isEmpty());
    EXPECT_TRUE(handedQuotes.isEmpty());
    EXPECT_EQ(store.counters.value(QStringLiteral("quote")), 0);
    EXPECT_EQ(logged(LogLevel::Error, QStringLiteral("booking")).size(), 1);
}

TEST_F(QuoteTurnTest, AFailedFinalUpdateIsNeitherConfirmedNorAlerted)
{
    // The request row exists from the first message on; the save that submits
    // it is an update, and that update fails.
    open(QStringLiteral("報價"));
    // Kept aside because the session that holds the number may be gone after the failed
    // submission, and the stored row is looked up again at the end.
    const qint64 id = store.quoteSessions.at(customerId).requestId;
    BookingSession done = store.quoteSessions.at(customerId).session;
    for (const BookingField &field : fields())
        done.values.insert(field.key(), QStringLiteral("x"));
    done.awaitingConfirm = true;
    store.quoteSessions.at(customerId).session = done;
    store.failQuoteUpdate = true;
    const auto out = say(QStringLiteral("是"));
    EXPECT_EQ(out.kind, Kind::Handoff);
    EXPECT_FALSE(out.replyText->contains(u"已收到您的需求"));
    EXPECT_EQ(out.quoteId, std::nullopt);
    // The note carries the answers themselves, here the name of the first field with its value x,
    // since the stored row never received them.
    const QString answers = out.notes.last();
    EXPECT_TRUE(answers.startsWith(u"詢價單無法儲存，轉專人處理：") && answers.contains(fields()[0].name + u"：x"))
        << answers.toStdString();
    EXPECT_TRUE(pushes().isEmpty()) << "no alert about a request the staff cannot see";
    EXPECT_TRUE(handedQuotes.isEmpty());
    EXPECT_EQ(store.counters.value(QStringLiteral("quote")), 0);
    EXPECT_EQ(request(id).status, QuoteRequest::Status::Incomplete) << "the stored row is unchanged";
    const auto errors = logged(LogLevel::Error, QStringLiteral("booking"));
    ASSERT_EQ(errors.size(), 1);
    // The text of the database error is passed through to the log, so the cause can be read there.
    EXPECT_TRUE(errors[0].message.contains(u"database is locked")) << errors[0].message.toStdString();
}

// The dialogue state cannot be deleted (the database refuses the write): the
// request is as the customer left it, and the open dialogue is logged and noted
// on the event instead of passing for ended.
TEST_F(QuoteTurnTest, ADialogueThatCannotBeEndedIsLoggedAndNoted)
{
    open(QStringLiteral("報價"));
    ai.answer(answer(0, u"發表會"));
    say(QStringLiteral("新品發表會"));
    // Set after two normal turns, so that the first deletion of the session is the one that fails.
    store.clearQuoteFails = true;
    ai.answer(BookingExtracted{std::nullopt, std::nullopt, {}, true});
    auto out = say(QStringLiteral("我再想想，先這樣算了吧"));
    EXPECT_EQ(out.kind, Kind::QuoteCancelled);
    EXPECT_TRUE(out.notes.contains(QStringLiteral("詢價對話的狀態無法清除")));
    // The session outlives the cancelled turn, and this is what lets the second half of the test
    // continue from it.
    EXPECT_EQ(store.quoteSessions.count(customerId), 1u);
    auto errors = logged(LogLevel::Error, QStringLiteral("booking"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].message.contains(u"disk I/O error")) << errors[0].message.toStdString();

    // Submitted: stored and confirmed (the staff see it), the failure beside it.
    BookingSession done = store.quoteSessions.at(customerId).session;
    for (const BookingField &field : fields())
        done.values.insert(field.key(), QStringLiteral("x"));
    done.awaitingConfirm = true;
    store.quoteSessions.at(customerId).session = done;
    out = say(QStringLiteral("是"));
    EXPECT_EQ(out.kind, Kind::QuoteDone);
    ASSERT_TRUE(out.quoteId.has_value());
    EXPECT_EQ(request(*out.quoteId).status, QuoteRequest::Status::Pending);
    EXPECT_TRUE(out.notes.contains(QStringLiteral("詢價對話的狀態無法清除")));
    // The failure note comes before the submission note, which stays last as in an ordinary
    // submission.
    EXPECT_TRUE(out.notes.last().startsWith(u"詢價單送出 #")) << out.notes.last().toStdString();
    // The log is read again because the earlier list does not grow. The count of two includes the
    // entry from the cancelled turn.
    errors = logged(LogLevel::Error, QStringLiteral("booking"));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[1].message.contains(u"詢價對話的狀態無法清除")) << errors[1].message.toStdString();
}

TEST_F(QuoteTurnTest, OwnerAlertSwitchAndFailures)
{
    settings.quote.notifyLine = false;
    open(QStringLiteral("報價"));
    BookingSession done = store.quoteSessions.at(customerId).session;
    done.values.insert(fields()[0].key(), QStringLiteral("尾牙"));
    // All fields are marked as already asked and all have values, so 好 is taken as the
    // confirmation and no question is left to come up.
    for (const BookingField &field : fields())
        done.askedOptional.insert(field.key());
    for (int i = 1; i < fields().size(); ++i)
        done.values.insert(fields()[i].key(), QStringLiteral("未定"));
    done.awaitingConfirm = true;
    store.quoteSessions.at(customerId).session = done;
    auto out = say(QStringLiteral("好"));
    EXPECT_EQ(out.kind, Kind::QuoteDone);
    // The hand-over and the counter do not depend on the alert switch, which governs just the LINE
    // messages.
    EXPECT_EQ(handedQuotes.size(), 1);
    EXPECT_EQ(store.counters.value(QStringLiteral("quote")), 1);
    EXPECT_TRUE(pushes().isEmpty()) << "alerts are off";

    // One failing answer is queued for two messages. The first gets the 429 and the second goes
    // through, which gives one warning and a count of one below.
    line.onNext("POST", pushPath, TestSupport::StandInAnswer::json(429, {{QStringLiteral("message"), QStringLiteral("slow")}}));
    QuoteRequest empty{5, customerId, {}, QuoteRequest::Status::Pending, {}, {}, false, current, current};
    // Called directly, this sends although notifyLine is off: the switch is applied before the
    // call, not inside it.
    run(conversations->notifyOwnersQuote(empty));
    const auto sent = pushes();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(pushedText(sent[1]).split(u'\n').at(1), QStringLiteral("LINE：小明")) << "no entries: the name line follows";
    const auto warnings = logged(LogLevel::Warning, QStringLiteral("notify"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].message.startsWith(QStringLiteral("[小巷咖啡] 詢價單通知推播失敗：LINE API 429")));
    // The counter follows successful deliveries, not attempts.
    EXPECT_EQ(store.counters.value(QStringLiteral("pushNotify")), 1);

    // A blank shop name drops the name and its separator from the heading, so 【小巷咖啡・新詢價單 #1】 turns
    // into the 【新詢價單 #5】 form.
    makeConversations(QString());
    // Requests already recorded would still show up in pushes(), so they are cleared before each
    // further alert.
    line.clearRequests();
    run(conversations->notifyOwnersQuote(empty));
    ASSERT_FALSE(pushes().isEmpty());
    EXPECT_TRUE(pushedText(pushes()[0]).startsWith(QStringLiteral("【新詢價單 #5】")));

    // An owner entry that is not a valid identifier is skipped without any request to LINE.
    setOwners(QStringLiteral("not-an-id"));
    line.clearRequests();
    run(conversations->notifyOwnersQuote(empty));
    EXPECT_TRUE(pushes().isEmpty());
}

} // namespace
