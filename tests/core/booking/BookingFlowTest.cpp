// The dialogue state machine as pure functions: scripted turns over the
// restaurant questions (人數, 姓名, 備註) with date and time asked, and the quote
// form without them.

#include "core/booking/BookingFlow.h"
#include "core/booking/QuoteSettings.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using BookingFlow::Step;

namespace Ostrel::BookingFlow {
// Stands in the namespace of Step because GoogleTest finds PrintTo through argument-dependent
// lookup. Without it a failed comparison would not show the readable label.
void PrintTo(const Step &step, std::ostream *os)
{
    *os << step.label().toStdString();
}
} // namespace Ostrel::BookingFlow

namespace {

// 2025-12-17 19:33:20 UTC. A fixed instant keeps the timestamps in the results predictable.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'766'000'000, Qt::UTC);
const QString userId = QStringLiteral("U0123456789abcdef0123456789abcdef");

class BookingFlowTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so a test may change the settings without
    // touching the others.
    BookingSettings settings;
    // These references point at elements of settings.fields, so settings must be declared before
    // them. Replacing the settings or the list of fields leaves them unusable; the tests that do
    // so work with their own fields from then on.
    const BookingField &people = settings.fields[0];
    const BookingField &name = settings.fields[1];
    const BookingField &note = settings.fields[2];
    const FlowTexts &texts = FlowTexts::booking();

    BookingFlowTest() = default;

    // Runs one turn without keeping anything: the caller passes r.session into the next call to
    // carry the dialogue on. The clock is t0 plus 60 seconds in each turn, however many came
    // before. With the default extraction, advance has just the message to go by.
    BookingFlow::Result turn(const BookingSession &state, const QString &message,
                             const BookingExtracted &extracted = {}, bool opening = false)
    {
        return BookingFlow::advance(state, message, extracted, settings, texts, opening, t0.addSecs(60));
    }

    // Everything collected and the summary shown.
    BookingSession confirming()
    {
        BookingSession s(userId, t0);
        s.date = QStringLiteral("2025-12-25");
        s.time = QStringLiteral("19:00");
        s.values.insert(people.key(), QStringLiteral("2"));
        s.values.insert(name.key(), QStringLiteral("王小明"));
        // Marks the optional note as already asked. Without this the flow would ask for it before
        // it got back to the summary.
        s.askedOptional.insert(note.key());
        s.awaitingConfirm = true;
        return s;
    }

    // The state after the customer has asked for a change at the summary: the data is still
    // complete, but the next message is read as a choice of item and not as yes or no.
    BookingSession choosing()
    {
        BookingSession s = confirming();
        s.awaitingConfirm = false;
        s.choosingField = true;
        return s;
    }
};

// Plays the part of the step that reads date and time out of the message before advance is called.
// A nullptr leaves that value absent, which differs from an empty string.
BookingExtracted withDateAndTime(const char16_t *date, const char16_t *time)
{
    BookingExtracted e;
    if (date)
        e.date = QString::fromUtf16(date);
    if (time)
        e.time = QString::fromUtf16(time);
    return e;
}

TEST_F(BookingFlowTest, AWholeBookingStepByStep)
{
    BookingSession s(userId, t0);
    // The opening flag puts the greeting in front of the first question. The later questions come
    // without it.
    auto r = turn(s, QStringLiteral("我要預約"), {}, true);
    EXPECT_EQ(r.step, Step::askDate());
    EXPECT_EQ(r.reply, QStringLiteral("好的，幫您登記預約 📅 請問想預約哪一天呢？（例如：10/12 或 明天）"));
    EXPECT_EQ(r.session.updatedAt, t0.addSecs(60));

    r = turn(r.session, QStringLiteral("12/25"), withDateAndTime(u"2025-12-25", nullptr));
    EXPECT_EQ(r.step, Step::askTime());
    EXPECT_EQ(r.reply, QStringLiteral("請問幾點呢？"));

    r = turn(r.session, QStringLiteral("晚上7點"), withDateAndTime(nullptr, u"19:00"));
    EXPECT_EQ(r.step, Step::askField(people));
    EXPECT_EQ(r.reply, people.question);

    // Nothing is extracted here, so the answer is read by the kind of the field being asked, and
    // 兩位 is stored as 2.
    r = turn(r.session, QStringLiteral("兩位"));
    EXPECT_EQ(r.step, Step::askField(name));
    EXPECT_EQ(r.session.values.value(people.key()), QStringLiteral("2"));

    r = turn(r.session, QStringLiteral("王小明"));
    EXPECT_EQ(r.step, Step::askField(note));
    EXPECT_EQ(r.session.askingKey, note.key()) << "an optional question marks itself as asked";
    EXPECT_TRUE(r.session.askedOptional.contains(note.key()));

    r = turn(r.session, QStringLiteral("靠窗"));
    EXPECT_EQ(r.step, Step::confirm());
    EXPECT_EQ(r.reply, QStringLiteral("請確認預約內容：\n・日期：12 月 25 日（四）\n・時間：19:00\n・人數：2\n"
                                      "・姓名：王小明\n・備註：靠窗\n以上正確嗎？回「是」送出預約，回「改」修改其中一項。"));
    EXPECT_TRUE(r.session.awaitingConfirm);

    // The finishing turn has an empty reply and leaves the collected data in the session, from
    // which makeBooking then builds the record.
    r = turn(r.session, QStringLiteral("是"));
    EXPECT_EQ(r.step, Step::done());
    EXPECT_EQ(r.reply, QString());
    EXPECT_TRUE(r.session.awaitingConfirm) << "a finished dialogue keeps the flag";

    // createdAt comes from the time passed in here, t0 plus 120 seconds, and not from the
    // updatedAt of the session.
    const auto booking = BookingFlow::makeBooking(r.session, settings, t0.addSecs(120));
    ASSERT_TRUE(booking);
    EXPECT_EQ(booking->id, std::nullopt);
    EXPECT_EQ(booking->userId, userId);
    EXPECT_EQ(booking->date, QStringLiteral("2025-12-25"));
    EXPECT_EQ(booking->time, QStringLiteral("19:00"));
    EXPECT_EQ(booking->summary(), QStringLiteral("人數：2／姓名：王小明／備註：靠窗"));
    EXPECT_EQ(booking->status, QStringLiteral("pending"));
    EXPECT_EQ(booking->createdAt, t0.addSecs(120));
    EXPECT_TRUE(booking->attendance.isEmpty() && booking->remindersSent.isEmpty() && booking->staffNote.isEmpty());
}

TEST_F(BookingFlowTest, AnOpeningMessageThatCarriesEverything)
{
    BookingExtracted e = withDateAndTime(u"2025-12-25", u"19:00");
    // Extracted values go through the same normalising as typed answers, so 3位 ends up as 3. The
    // opening message fills date, time and both required answers at once, which leaves the
    // optional note as the next step.
    e.values.insert(people.key(), QStringLiteral("3位"));
    e.values.insert(name.key(), QStringLiteral("陳小姐"));
    auto r = turn(BookingSession(userId, t0), QStringLiteral("12/25 晚上7點 3位 陳小姐"), e, true);
    EXPECT_EQ(r.step, Step::askField(note)) << "the optional note is still asked once";
    EXPECT_EQ(r.session.values.value(people.key()), QStringLiteral("3")) << "extracted answers are normalised";
    // Declining an optional question is a valid answer: no value is stored and it does not count
    // as a miss.
    r = turn(r.session, QStringLiteral("沒有"));
    EXPECT_EQ(r.step, Step::confirm());
    EXPECT_FALSE(r.session.values.contains(note.key()));
    EXPECT_EQ(r.session.misses, 0);
}

TEST_F(BookingFlowTest, CancelWinsInEveryState)
{
    // Built by hand: the summary is no longer waiting and the date is being changed, so the
    // message would otherwise be read as a new date.
    BookingSession editing = confirming();
    editing.awaitingConfirm = false;
    editing.editingKey = QStringLiteral("date");
    const BookingSession states[] = {BookingSession(userId, t0), confirming(), choosing(), editing};
    for (const BookingSession &state : states) {
        // Just the first state is a new dialogue, so the comparison sets the opening flag for that
        // one alone.
        const auto r = turn(state, QStringLiteral("取消"), {}, state == states[0]);
        EXPECT_EQ(r.step, Step::cancelled());
        EXPECT_EQ(r.reply, texts.cancelled);
        EXPECT_FALSE(r.gaveUp);
    }
    // The word for cancel inside a longer sentence is not enough, since the customer may be
    // hesitating. The same sentence does cancel once the extraction reports the wish.
    const QString longer = QStringLiteral("我想取消但是先等一下好了");
    EXPECT_NE(turn(confirming(), longer).step, Step::cancelled());
    BookingExtracted wish;
    wish.wantsCancel = true;
    EXPECT_EQ(turn(confirming(), longer, wish).step, Step::cancelled());
}

TEST_F(BookingFlowTest, ConfirmationAnswers)
{
    // A word of refusal outweighs a word of consent: 不好 and 好像不對 contain 好 or 對 and still open the
    // change menu, and so does 好，但時間錯了. Consent has to be short; the long polite sentence is not
    // taken as a yes and shows the summary again, which is the harmless outcome because nothing is
    // sent.
    const struct
    {
        const char16_t *answer;
        Step::Kind step;
    } cases[] = {
        {u"好的", Step::Kind::Done},
        {u"OK!", Step::Kind::Done},
        {u"是", Step::Kind::Done},
        {u"沒錯", Step::Kind::Done},
        {u"對，沒錯", Step::Kind::Done},
        {u"確認送出", Step::Kind::Done},
        {u"不好", Step::Kind::AskWhichField},
        {u"改", Step::Kind::AskWhichField},
        {u"要改", Step::Kind::AskWhichField},
        {u"好像不對", Step::Kind::AskWhichField},
        {u"好，但時間錯了", Step::Kind::AskWhichField},
        {u"no", Step::Kind::AskWhichField},
        {u"有誤", Step::Kind::AskWhichField},
        {u"好的沒問題就這樣送出吧謝謝", Step::Kind::Confirm},
        {u"嗯", Step::Kind::Confirm},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.answer).toStdString());
        const auto r = turn(confirming(), QString::fromUtf16(c.answer));
        // Compares the kind alone, because the table holds kinds and not complete steps.
        EXPECT_EQ(r.step.kind, c.step);
        if (c.step == Step::Kind::AskWhichField) {
            // The two flags change places. If both stayed set, the next message could be read as a
            // yes or as a menu choice.
            EXPECT_EQ(r.reply, QStringLiteral("好的，請點選要修改的項目："));
            EXPECT_TRUE(r.session.choosingField);
            EXPECT_FALSE(r.session.awaitingConfirm);
        }
        if (c.step == Step::Kind::Confirm) {
            EXPECT_TRUE(r.reply.endsWith(texts.confirmPrompt)) << "new information leads back to the summary";
            EXPECT_TRUE(r.session.awaitingConfirm);
        }
    }
}

TEST_F(BookingFlowTest, NewInformationAtTheConfirmationIsTaken)
{
    // The lambda is called on the spot to build the extraction inside the argument list. The value
    // 三 replaces the stored 2, and the reply is the summary with the new number.
    const auto r = turn(confirming(), QStringLiteral("其實是三個人一起來"), [&] {
        BookingExtracted e;
        e.values.insert(people.key(), QStringLiteral("三"));
        return e;
    }());
    EXPECT_EQ(r.step, Step::confirm());
    EXPECT_EQ(r.session.values.value(people.key()), QStringLiteral("3"));
    EXPECT_TRUE(r.reply.contains(u"・人數：3"));
}

TEST_F(BookingFlowTest, ChangeMenu)
{
    // Numbers follow the order of the menu, counted from 1: date, time, then the fields. So 2 is
    // the time, 3 the first field and 5 the third, while 0 and 6 fall outside. Words match by the
    // name of an item or by a question word such as 哪天 or 幾點.
    const struct
    {
        const char16_t *answer;
        std::optional<QString> key; // absent: the menu stays open
    } cases[] = {
        {u"2", QStringLiteral("time")},
        {u"3", people.key()},
        {u"5", note.key()},
        {u"6", std::nullopt},
        {u"0", std::nullopt},
        {u"改人數", people.key()},
        {u"日期", QStringLiteral("date")},
        {u"哪天", QStringLiteral("date")},
        {u"改天", QStringLiteral("date")},
        {u"幾點", QStringLiteral("time")},
        {u"不用了", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.answer).toStdString());
        // matchFieldKey is checked by itself and then through a whole turn, so a failure shows
        // whether the matching or the state change is at fault.
        EXPECT_EQ(BookingFlow::matchFieldKey(QString::fromUtf16(c.answer), settings), c.key);
        const auto r = turn(choosing(), QString::fromUtf16(c.answer));
        if (!c.key) {
            EXPECT_EQ(r.step, Step::askWhichField());
            EXPECT_EQ(r.reply, QStringLiteral("請點選要修改的項目："));
            EXPECT_TRUE(r.session.choosingField);
        } else {
            EXPECT_EQ(r.session.editingKey, c.key);
            EXPECT_FALSE(r.session.choosingField);
        }
    }
    // The positions a customer may type refer to this list, so its order has to agree with the
    // numbers in the table above.
    EXPECT_EQ(BookingFlow::editableNames(settings),
              (QStringList{QStringLiteral("日期"), QStringLiteral("時間"), QStringLiteral("人數"), QStringLiteral("姓名"),
                           QStringLiteral("備註")}));

    // Backs out of the menu: the flow returns to the summary with nothing changed and closes with
    // the shorter repeat prompt. The near variant 不用了 in the table leaves the menu open.
    auto r = turn(choosing(), QStringLiteral("不用"));
    EXPECT_EQ(r.step, Step::confirm());
    EXPECT_TRUE(r.reply.endsWith(u"\n" + texts.confirmAgain));
    EXPECT_TRUE(r.session.awaitingConfirm);
}

TEST_F(BookingFlowTest, ChangingOneItem)
{
    // Choosing an item deletes its old value at once and notes it in editingKey. That is why the
    // date is empty before a new one has been given.
    auto r = turn(choosing(), QStringLiteral("1"));
    EXPECT_EQ(r.step, Step::askDate());
    EXPECT_EQ(r.reply, QStringLiteral("好的，請問要改成哪一天呢？"));
    EXPECT_EQ(r.session.date, std::nullopt);
    EXPECT_EQ(BookingFlow::asking(r.session, settings), Step::askDate());

    // An unreadable answer keeps the item under edit, so the next message is still taken for the
    // date.
    auto miss = turn(r.session, QStringLiteral("嗯"));
    EXPECT_EQ(miss.step, Step::askDate());
    EXPECT_EQ(miss.session.editingKey, QStringLiteral("date"));
    EXPECT_EQ(miss.session.misses, 1);

    // A good answer ends the edit and clears the misses. As the other values were kept, nothing is
    // missing and the flow goes straight back to the summary.
    r = turn(miss.session, QStringLiteral("12/26"), withDateAndTime(u"2025-12-26", nullptr));
    EXPECT_EQ(r.step, Step::confirm());
    EXPECT_EQ(r.session.date, QStringLiteral("2025-12-26"));
    EXPECT_EQ(r.session.editingKey, std::nullopt);
    EXPECT_EQ(r.session.misses, 0);

    r = turn(choosing(), QStringLiteral("人數"));
    EXPECT_EQ(r.step, Step::askField(people));
    EXPECT_FALSE(r.session.values.contains(people.key()));
    r = turn(r.session, QStringLiteral("四位"));
    EXPECT_EQ(r.step, Step::confirm());
    EXPECT_EQ(r.session.values.value(people.key()), QStringLiteral("4"));

    r = turn(choosing(), QStringLiteral("時間"));
    // The extraction may deliver a valid but unpadded time. It is brought into the form 09:05
    // before it is stored.
    r = turn(r.session, QStringLiteral("9:5"), withDateAndTime(nullptr, u"9:5"));
    EXPECT_EQ(r.session.time, QStringLiteral("09:05")) << "kept in its canonical form";
}

TEST_F(BookingFlowTest, MissesAndGivingUp)
{
    BookingSession s(userId, t0);
    s.date = QStringLiteral("2025-12-25");
    s.time = QStringLiteral("19:00");
    // Date and time are set, so the number of people is asked. 很多人 holds no number, and the reply
    // is the hint for that kind instead of the bare question.
    auto r = turn(s, QStringLiteral("很多人"));
    const QString hint = QStringLiteral("請用數字告訴我人數，例如「2」。");
    EXPECT_EQ(r.step, Step::askField(people));
    EXPECT_EQ(r.reply, hint);
    EXPECT_EQ(r.session.misses, 1);
    r = turn(r.session, QStringLiteral("很多人"));
    EXPECT_EQ(r.session.misses, 2);
    EXPECT_FALSE(r.gaveUp);
    // The third miss in a row ends the dialogue. The step is the same as for a cancellation by the
    // customer, so gaveUp is what tells the two apart.
    r = turn(r.session, QStringLiteral("很多人"));
    EXPECT_EQ(r.step, Step::cancelled());
    EXPECT_EQ(r.reply, texts.gaveUp);
    EXPECT_TRUE(r.gaveUp);

    // A usable answer in between starts the count again.
    r = turn(s, QStringLiteral("很多人"));
    // Starts again from s, which has no misses; the usable answer takes the count from 1 back to
    // 0.
    r = turn(r.session, QStringLiteral("兩位"));
    EXPECT_EQ(r.session.misses, 0);

    BookingSession askingDate(userId, t0);
    r = turn(askingDate, QStringLiteral("好"));
    EXPECT_EQ(r.reply, QStringLiteral("不好意思，我沒看懂日期，可以再說一次嗎？（例如 10/12、明天、下週三）"));
    // With the date filled in, the time becomes the open question, so the same useless answer gets
    // the hint for times.
    askingDate.date = QStringLiteral("2025-12-25");
    r = turn(askingDate, QStringLiteral("好"));
    EXPECT_EQ(r.reply, QStringLiteral("不好意思，我沒看懂時間，可以再說一次嗎？（例如 下午 3 點、14:30）"));
}

TEST_F(BookingFlowTest, FreeTextAnswersBesideOtherAnswers)
{
    // Date, time and number of people are present, which makes the name the open question. The
    // message then brings a new date and time as well as a clause that belongs to neither.
    BookingSession s(userId, t0);
    s.date = QStringLiteral("2025-12-20");
    s.time = QStringLiteral("12:00");
    s.values.insert(people.key(), QStringLiteral("2"));
    // 姓名 is asked; the message also moves the booking.
    auto r = turn(s, QStringLiteral("明天晚上7點，靠窗"), withDateAndTime(u"2025-12-21", u"19:00"));
    EXPECT_EQ(r.session.values.value(name.key()), QStringLiteral("靠窗")) << "the clause without the date and time";
    EXPECT_EQ(r.session.date, QStringLiteral("2025-12-21"));

    BookingField story{QUuid::createUuid(), QStringLiteral("需求"), QStringLiteral("請描述需求"),
                       BookingField::Kind::LongText, true, {}};
    settings.fields = {story};
    // Without a date the time is not asked either, although askTime keeps its default, so the
    // story is the first question.
    settings.askDate = false;
    BookingSession q(userId, t0);
    BookingExtracted dated;
    dated.date = QStringLiteral("2025-12-21");
    // The message is a single clause that also carries the date, so no leftover clause remains as
    // the answer. The turn counts as a miss and repeats the question.
    r = turn(q, QStringLiteral("明天要辦活動"), dated);
    EXPECT_EQ(r.step, Step::askField(story));
    EXPECT_EQ(r.reply, story.question);
    EXPECT_EQ(r.session.misses, 1);
    EXPECT_EQ(r.session.date, QStringLiteral("2025-12-21")) << "the new date stays in the state";
}

TEST_F(BookingFlowTest, OptionalQuestionsAreAskedOnce)
{
    // Puts the dialogue one question before the note: the name is missing, and the note no longer
    // counts as asked.
    BookingSession s = confirming();
    s.awaitingConfirm = false;
    s.askedOptional.clear();
    s.values.remove(name.key());
    auto r = turn(s, QStringLiteral("王小明"));
    ASSERT_EQ(r.step, Step::askField(note));
    r = turn(r.session, QStringLiteral("沒有"));
    EXPECT_EQ(r.step, Step::confirm());
    EXPECT_FALSE(r.session.values.contains(note.key()));
    EXPECT_TRUE(r.session.askedOptional.contains(note.key()));
    // The note has no value but stays marked as asked, and that mark is what keeps it from being
    // asked again.
    EXPECT_EQ(BookingFlow::nextMissing(r.session, settings), std::nullopt);
}

TEST_F(BookingFlowTest, QuoteFormHasNoDateOrTime)
{
    const QuoteSettings quote;
    // Replaces the fixture settings with those of the quote form, so from here on the fields are
    // taken from quote.
    settings = quote.flowSettings();
    EXPECT_FALSE(settings.askDate);
    EXPECT_EQ(BookingFlow::nextMissing(BookingSession(userId, t0), settings), Step::askField(quote.fields[0]));
    // With no date or time in the menu the numbers start at the fields, so 3 is the third field
    // here and not the first as in the booking menu. For the same reason 改天 finds no date to
    // change.
    EXPECT_EQ(BookingFlow::matchFieldKey(QStringLiteral("3"), settings), quote.fields[2].key());
    EXPECT_EQ(BookingFlow::matchFieldKey(QStringLiteral("改天"), settings), std::nullopt);
    EXPECT_EQ(BookingFlow::editableNames(settings).first(), QStringLiteral("活動類型"));
    BookingSession s(userId, t0);
    // The form does not ask for a date, so the one in the session must not turn up in the summary.
    // Fields without a value are left out too.
    s.date = QStringLiteral("2025-12-21");
    s.values.insert(quote.fields[0].key(), QStringLiteral("尾牙"));
    EXPECT_EQ(BookingFlow::summary(s, settings, FlowTexts::quote()), QStringLiteral("跟您確認需求：\n・活動類型：尾牙"));
}

TEST_F(BookingFlowTest, MakeBookingNeedsTheDateAndAnAskedTime)
{
    BookingSession s(userId, t0);
    s.date = QStringLiteral("2025-12-25");
    s.values.insert(people.key(), QStringLiteral("2"));
    s.values.insert(note.key(), QString());
    // The time is missing while the settings ask for it, so there is no booking.
    EXPECT_EQ(BookingFlow::makeBooking(s, settings), std::nullopt);
    // Once the time is not asked, the same session is enough, and the time becomes an empty
    // string. The name has no value either, and the booking is still made, so makeBooking does not
    // replace the check for missing answers.
    settings.askTime = false;
    const auto booking = BookingFlow::makeBooking(s, settings);
    ASSERT_TRUE(booking);
    EXPECT_EQ(booking->time, QString());
    EXPECT_EQ(booking->entries.size(), 1) << "empty answers are left out";
    s.date.reset();
    EXPECT_EQ(BookingFlow::makeBooking(s, settings), std::nullopt);
}

TEST(BookingFlow, Render)
{
    Booking booking;
    booking.date = QStringLiteral("2026-10-12");
    booking.time = QStringLiteral("14:30");
    booking.entries = {{QStringLiteral("人數"), QStringLiteral("2")}, {QStringLiteral("姓名"), QStringLiteral("甲")}};
    // A placeholder that matches nothing becomes empty, and the two spaces left around it shrink
    // to one.
    EXPECT_EQ(BookingFlow::render(QStringLiteral("{日期} {座位} {時間}"), booking),
              QStringLiteral("10 月 12 日（一） 14:30"));
    EXPECT_EQ(BookingFlow::render(BookingSettings().confirmationMessage, booking),
              QStringLiteral("已收到您的預約：\n日期：10 月 12 日（一）\n時間：14:30\n人數：2\n姓名：甲\n"
                             "店家確認後會再與您聯繫，謝謝！"));
    // The template may begin or end with blank space or a line break; both are cut from the
    // result.
    EXPECT_EQ(BookingFlow::render(QStringLiteral("\n {姓名}您好 "), booking), QStringLiteral("甲您好"));
    // With an empty time, its whole line disappears from the rendered contents instead of showing
    // a label without a value.
    booking.time.clear();
    EXPECT_EQ(BookingFlow::render(QStringLiteral("{預約內容}"), booking),
              QStringLiteral("日期：10 月 12 日（一）\n人數：2\n姓名：甲"));
}

TEST(BookingFlow, LeftoverClauseAndHints)
{
    // A clause is left over when another one in the message is already accounted for, either by a
    // time or by a value in the list passed in. 靠窗，安靜 has no such clause, so there is nothing to
    // split off. Outer spaces are trimmed and inner ones kept, and a single character such as 窗 is
    // too short to count.
    const std::pair<const char16_t *, std::optional<QString>> cases[] = {
        {u"明天晚上7點，靠窗", QStringLiteral("靠窗")},
        {u"靠窗", std::nullopt},
        {u"靠窗，安靜", std::nullopt},
        {u"靠窗，王先生", QStringLiteral("靠窗")},
        {u"７點、 靠 窗 ", QStringLiteral("靠 窗")},
        {u"7點，窗", std::nullopt},
    };
    for (const auto &[message, expected] : cases) {
        SCOPED_TRACE(QString::fromUtf16(message).toStdString());
        // The empty string in the list of known values must not rule out every clause, although it
        // is contained in each of them.
        EXPECT_EQ(BookingFlow::leftoverClause(QString::fromUtf16(message), {QStringLiteral("王先生"), QString()}),
                  expected);
    }
    BookingField choice{QUuid::createUuid(), QStringLiteral("項目"), QStringLiteral("哪個項目？"),
                        BookingField::Kind::Choice, true, {QStringLiteral("剪髮"), QStringLiteral("染髮")}};
    EXPECT_EQ(BookingFlow::invalidHint(choice), QStringLiteral("請從以下選項選一個：剪髮／染髮"));
    // Changes just the kind and leaves the options in place, which shows that the kind decides on
    // the hint. LongText has no hint of its own and falls back to the question.
    choice.kind = BookingField::Kind::Phone;
    EXPECT_EQ(BookingFlow::invalidHint(choice), QStringLiteral("請輸入 8 到 10 碼的電話號碼。"));
    choice.kind = BookingField::Kind::LongText;
    EXPECT_EQ(BookingFlow::invalidHint(choice), QStringLiteral("哪個項目？"));
}

} // namespace
