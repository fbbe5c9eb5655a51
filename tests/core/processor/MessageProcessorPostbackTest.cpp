// Postbacks from the system's own buttons.

#include "ProcessorHarness.h"

#include "core/booking/Booking.h"
#include "core/line/FlexBuilder.h"
#include "core/richmenu/ContentDeck.h"
#include "core/richmenu/RichMenuDesign.h"

#include "Coro.h"

#include <QDate>

using namespace Ostrel;
using namespace TestSupport;
using Kind = ProcessingOutcome::Kind;

namespace {

// Taps the system's own menu buttons as a customer would and checks what the processor does with
// each. The fixture stores one three-item list deck; a test builds a "vk:" data string from the
// deck's id or a menu area's id, sends it as a postback, then reads the published records, the
// requests to LINE, the log and the stored conversation. Records pile up over a test, so loops
// that look at records[0] clear them before each tap. The conversation and the log are not
// cleared, so there the newest entry is compared.
class MessageProcessorPostbackTest : public ProcessorHarness
{
public:
    void SetUp() override
    {
        ProcessorHarness::SetUp();
        // Start and end are the same hour here; the hand-off test at the end sets a one-hour span
        // around the present hour instead.
        editSettings([](AppSettings &s) { s.rules.offHoursStart = s.rules.offHoursEnd = 0; });
        menuDeck.name = QStringLiteral("菜單");
        menuDeck.kind = DeckKind::List;
        for (const QString &title : {QStringLiteral("拿鐵"), QStringLiteral("美式"), QStringLiteral("可頌")}) {
            ContentItem item;
            item.title = title;
            item.body = title + u"的介紹";
            menuDeck.items.append(item);
        }
        // Three items at three a page fill exactly one page, so a tap for page 2 goes past the
        // last item.
        menuDeck.pageSize = 3;
        EXPECT_TRUE(store->saveContentDeck(menuDeck).hasValue());
    }

    // A design with one tab holding the given areas.
    void saveMenu(const QList<RichMenuArea> &areas)
    {
        RichMenuDesign design;
        design.name = QStringLiteral("主選單");
        RichMenuTab tab;
        tab.name = QStringLiteral("首頁");
        tab.areas = areas;
        design.tabs = {tab};
        // A failed ASSERT leaves only this helper, not the test that called it; the test then goes
        // on without its menu.
        ASSERT_TRUE(store->saveRichMenu(design).hasValue());
    }

    // Builds a reply area. Deck and text may both be given: the deck then wins, the text is sent
    // when the deck id is empty, and with neither the area falls back to a general label.
    static RichMenuArea area(const QString &id, const QString &title, const QString &deckId, const QString &text)
    {
        RichMenuArea a;
        a.id = id;
        a.title = title;
        a.action.kind = RichMenuActionKind::Reply;
        a.action.deckId = deckId;
        a.action.text = text;
        return a;
    }

    // Sends one postback and returns when its effects can be read: the tests look at records
    // directly after it. Params stand for what a date picker adds; without them the postback
    // carries none.
    void tap(const QString &data, std::optional<QMap<QString, QString>> params = std::nullopt)
    {
        // The third argument comes from the data alone, so tapping the same button twice repeats
        // it. Both taps must still be handled, as the bookings and hand-off tests rely on.
        LineEvent e = postbackEvent(user, data, QStringLiteral("tok-") + data);
        e.postback->params = std::move(params);
        send({e});
    }

    // Walks back from the newest entry to the last one the customer made, passing over the
    // assistant's answer stored after it. Empty when the customer has no entry.
    QString lastEntryText() const
    {
        const auto entries = conversation(user);
        for (qsizetype i = entries.size() - 1; i >= 0; --i) {
            if (entries[i].role == u"user")
                return entries[i].text;
        }
        return {};
    }

    // Stores a booking so many days from today, negative for the past, and returns the stored
    // copy, because the tests need the id it carries. The check is an EXPECT since ASSERT cannot
    // be used in a function that returns a value.
    Booking saveBooking(int daysAhead, const QString &status)
    {
        Booking booking;
        booking.userId = user;
        booking.date = QDate::currentDate().addDays(daysAhead).toString(QStringLiteral("yyyy-MM-dd"));
        booking.time = QStringLiteral("14:30");
        booking.status = status;
        booking.createdAt = QDateTime::currentDateTimeUtc();
        booking.entries = {{QStringLiteral("姓名"), QStringLiteral("王小明")}};
        auto saved = store->saveBooking(booking);
        EXPECT_TRUE(saved.hasValue());
        return saved ? *saved : booking;
    }

    // The same object is stored in SetUp and used to build the expected messages, so a test that
    // changes it must save it again.
    ContentDeck menuDeck;
    const QString user = userId(61);
};

TEST_F(MessageProcessorPostbackTest, DataThatIsNotOursIsLoggedAndOtherwiseIgnored)
{
    tap(QStringLiteral("action=buy&item=1"));
    // A postback event made without any data has to take the same path as foreign data, which is
    // why two log lines are expected below.
    send({event(QStringLiteral("postback"), user, {}, QStringLiteral("tok"))});
    EXPECT_TRUE(records.isEmpty());
    EXPECT_TRUE(conversation(user).isEmpty());
    EXPECT_TRUE(replies().isEmpty());
    EXPECT_EQ(logMessages(QStringLiteral("queue"), LogLevel::Debug).count(QStringLiteral("[測試店] 略過不是Vorsk的按鈕資料")), 2);
}

TEST_F(MessageProcessorPostbackTest, ATabSwitchDoesNothingAtAll)
{
    tap(QStringLiteral("vk:tab:1"));
    EXPECT_TRUE(records.isEmpty());
    EXPECT_TRUE(conversation(user).isEmpty());
    EXPECT_TRUE(replies().isEmpty());
    // The line logged for foreign data contains this word, so an empty result shows that a tab
    // switch is recognised and not merely skipped as unknown.
    EXPECT_TRUE(logMessages(QStringLiteral("queue"), LogLevel::Debug).filter(QStringLiteral("按鈕")).isEmpty());
}

TEST_F(MessageProcessorPostbackTest, BlockedCustomersAndPausedAccountsGetNothing)
{
    CustomerNote note = CustomerNote::empty(user, QDateTime::currentDateTimeUtc());
    note.blocked = true;
    store->saveCustomerNote(note);
    tap(u"vk:d:" + menuDeck.id);
    tap(QStringLiteral("vk:handoff"));
    // The block is lifted before the account is paused, so that the last tap is held back by the
    // pause alone.
    store->saveCustomerNote(CustomerNote::empty(user, QDateTime::currentDateTimeUtc()));
    editSettings([](AppSettings &s) { s.autoReplyEnabled = false; });
    tap(QStringLiteral("vk:mybookings"));
    EXPECT_TRUE(records.isEmpty());
    EXPECT_TRUE(conversation(user).isEmpty());
    EXPECT_TRUE(replies().isEmpty());
}

TEST_F(MessageProcessorPostbackTest, InHumanModeContentIsAnsweredButDialoguesAndHandOffsAreNot)
{
    ASSERT_TRUE(store->setHumanMode(user, 30, QStringLiteral("x")).hasValue());
    for (const QString &data : QStringList{u"vk:d:" + menuDeck.id, u"vk:l:" + menuDeck.id + u":1", QStringLiteral("vk:mybookings")})
        tap(data);
    // One record for each content button. The four taps that follow must leave this count as it
    // is: they are dropped without even a silent record.
    EXPECT_EQ(records.size(), 3);
    for (const QString &data : QStringList{QStringLiteral("vk:booking"), QStringLiteral("vk:bookdate"),
                                           QStringLiteral("vk:quote"), QStringLiteral("vk:handoff")})
        tap(data);
    EXPECT_EQ(records.size(), 3);
    EXPECT_EQ(replies().size(), 3);
}

TEST_F(MessageProcessorPostbackTest, DeckButtonsSendTheDeckPagesItemsAndTabs)
{
    struct Case
    {
        QString data;
        QString label;
        QList<LineOutgoing> messages;
    };
    // List pages count from 1, items and tabs from 0: "li" with 1 is the second item, 美式. A tab
    // index past the end, 7 of three, is no missing target: the card is still sent and the deck's
    // name takes the place of the item's title in the label.
    const Case cases[] = {
        {u"vk:d:" + menuDeck.id, QStringLiteral("菜單"), FlexBuilder::messages(menuDeck, 1, 0, {})},
        {u"vk:l:" + menuDeck.id + u":2", QStringLiteral("菜單 第 2 頁"), {FlexBuilder::listPage(menuDeck, 2)}},
        {u"vk:li:" + menuDeck.id + u":1", QStringLiteral("美式"), {*FlexBuilder::listItem(menuDeck, 1)}},
        {u"vk:t:" + menuDeck.id + u":0", QStringLiteral("菜單・拿鐵"), {FlexBuilder::tabCard(menuDeck, 0)}},
        {u"vk:t:" + menuDeck.id + u":7", QStringLiteral("菜單・菜單"), {FlexBuilder::tabCard(menuDeck, 7)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data.toStdString());
        records.clear();
        tap(c.data);
        ASSERT_EQ(records.size(), 1);
        const ProcessingOutcome &outcome = records[0].outcome;
        EXPECT_EQ(outcome.kind, Kind::Content);
        EXPECT_EQ(outcome.source, u"deck:" + menuDeck.id);
        EXPECT_EQ(outcome.replyText, c.label);
        // Buttons get fresh identifiers each time; what goes on the wire must match.
        EXPECT_EQ(LineOutgoing::payload(outcome.messages), LineOutgoing::payload(c.messages));
        EXPECT_TRUE(outcome.quickReplies.isEmpty());
        EXPECT_EQ(records[0].question, u"〔選單〕" + c.label);
        EXPECT_EQ(lastEntryText(), u"〔選單〕" + c.label);
        // The customer's entry is stored first and the answer after it.
        EXPECT_EQ(conversation(user).last().role, QStringLiteral("assistant"));
    }
}

TEST_F(MessageProcessorPostbackTest, AButtonWhoseTargetIsGoneApologises)
{
    // The area exists but its deck was never stored, so the warning must name the deck as missing,
    // not the area.
    saveMenu({area(QStringLiteral("a-deleted-deck"), QStringLiteral("本週特價"), QStringLiteral("nodeck"), QString())});
    struct Case
    {
        QString data;
        QString word;
    };
    // The word tells which lookup failed. Item 9 of the stored deck counts as a missing item
    // although the deck itself is there.
    const Case cases[] = {
        {QStringLiteral("vk:r:no-such-area"), QStringLiteral("選單區塊")},
        {QStringLiteral("vk:r:a-deleted-deck"), QStringLiteral("內容組")},
        {QStringLiteral("vk:d:gone"), QStringLiteral("內容組")},
        {QStringLiteral("vk:l:gone:2"), QStringLiteral("清單")},
        {QStringLiteral("vk:li:gone:0"), QStringLiteral("清單項目")},
        {u"vk:li:" + menuDeck.id + u":9", QStringLiteral("清單項目")},
        {QStringLiteral("vk:t:gone:0"), QStringLiteral("內容組")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data.toStdString());
        records.clear();
        tap(c.data);
        // Warnings of earlier cases are still in the log, so only the newest belongs to this tap.
        EXPECT_EQ(logMessages(QStringLiteral("queue"), LogLevel::Warning).last(),
                  u"[測試店] 按鈕指向的" + c.word + u"已不存在（" + c.data + u"）");
        ASSERT_EQ(records.size(), 1);
        const ProcessingOutcome &outcome = records[0].outcome;
        EXPECT_EQ(outcome.kind, Kind::Content);
        EXPECT_EQ(outcome.source, QStringLiteral("postback:missing"));
        // The general label is used in every case, even for the area whose own title, 本週特價, could
        // be found.
        EXPECT_EQ(outcome.replyText, QStringLiteral("選單按鈕"));
        EXPECT_EQ(outcome.messages,
                  QList<LineOutgoing>{LineOutgoing::text(QStringLiteral("不好意思，這個按鈕的內容已經更新了，請重新打開選單再點一次 🙏"))});
        EXPECT_EQ(lastEntryText(), QStringLiteral("〔選單〕選單按鈕"));
        EXPECT_EQ(records[0].question, QStringLiteral("〔選單〕選單按鈕"));
    }
}

TEST_F(MessageProcessorPostbackTest, MenuAreasSendTheirDeckOrTheirTextWithTheContentButtons)
{
    editSettings([](AppSettings &s) {
        s.quickReplies.mode = QuickReplySettings::Mode::Always;
        s.quickReplies.items = {QuickReply::make(QStringLiteral("找{關鍵字}"), QStringLiteral("{關鍵字}"))};
    });
    // The first area has both a deck and a text, to show that the text is ignored; the last has no
    // title either.
    saveMenu({area(QStringLiteral("a-deck"), QStringLiteral("看菜單"), menuDeck.id, QStringLiteral("ignored")),
              area(QStringLiteral("a-text"), QStringLiteral("營業資訊"), QString(), QStringLiteral("需要協助請輸入「{關鍵字}」")),
              area(QStringLiteral("a-empty"), QString(), QString(), QString())});
    // Read after the edit, so it holds the new button with its placeholder filled in: 找{關鍵字} has
    // become 找專人.
    const QList<QuickReply> content = settings->current().quickRepliesFor(QStringLiteral("content"));
    ASSERT_EQ(content.size(), 1);
    EXPECT_EQ(content[0].label, QStringLiteral("找專人"));

    tap(QStringLiteral("vk:r:a-deck"));
    tap(QStringLiteral("vk:r:a-text"));
    tap(QStringLiteral("vk:r:a-empty"));
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].outcome.source, QStringLiteral("menu:a-deck"));
    EXPECT_EQ(LineOutgoing::payload(records[0].outcome.messages), LineOutgoing::payload(FlexBuilder::messages(menuDeck, 1, 0, {})));
    EXPECT_EQ(records[0].question, QStringLiteral("〔選單〕看菜單"));
    EXPECT_EQ(records[1].outcome.messages,
              QList<LineOutgoing>{LineOutgoing::text(QStringLiteral("需要協助請輸入「專人」"), content)});
    // With no title, deck or text, the general label serves both as the recorded reply and as the
    // message sent.
    EXPECT_EQ(records[2].outcome.replyText, QStringLiteral("選單按鈕"));
    EXPECT_EQ(records[2].outcome.messages, QList<LineOutgoing>{LineOutgoing::text(QStringLiteral("選單按鈕"), content)});
}

TEST_F(MessageProcessorPostbackTest, MyBookingsListsTheFirstTenUpcomingBookings)
{
    tap(QStringLiteral("vk:mybookings"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].outcome.messages, QList<LineOutgoing>{LineOutgoing::text(QStringLiteral("目前沒有尚未完成的預約。"))});
    EXPECT_EQ(records[0].outcome.source, QStringLiteral("myBookings"));
    EXPECT_EQ(records[0].outcome.replyText, QStringLiteral("我的預約"));

    QList<Booking> saved;
    // Bookings for tomorrow up to twelve days ahead, even indexes pending and odd ones confirmed,
    // so the first two lines of the list show both status texts.
    for (int i = 0; i < 12; ++i)
        saved.append(saveBooking(i + 1, i % 2 ? QStringLiteral("confirmed") : QStringLiteral("pending")));
    saveBooking(-1, QStringLiteral("confirmed")); // in the past: not listed
    records.clear();
    tap(QStringLiteral("vk:mybookings"));
    ASSERT_EQ(records.size(), 1);
    const QString text = records[0].outcome.messages.value(0).textValue();
    QStringList lines = text.split(u'\n');
    // One heading and ten bookings, although twelve are upcoming.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], QStringLiteral("您的預約："));
    EXPECT_EQ(lines[1], u"・#" + QString::number(*saved[0].id) + u' ' + saved[0].displayDate() + u"（待店家確認）");
    EXPECT_EQ(lines[2], u"・#" + QString::number(*saved[1].id) + u' ' + saved[1].displayDate() + u"（已確認）");
}

TEST_F(MessageProcessorPostbackTest, BookingAndQuoteButtonsReplayASentenceThroughTheChain)
{
    struct Case
    {
        QString data;
        std::optional<QMap<QString, QString>> params;
        QString sentence;
    };
    // Text after "vk:booking:" is added to the sentence after a space. A picked date is written as
    // month/day without leading zeros, so 2025-03-07 gives 3/7; a date that lacks its year, or
    // none at all, leaves the plain booking sentence.
    const Case cases[] = {
        {QStringLiteral("vk:booking:剪髮"), std::nullopt, QStringLiteral("我要預約 剪髮")},
        {QStringLiteral("vk:booking"), std::nullopt, QStringLiteral("我要預約")},
        {QStringLiteral("vk:bookdate"), QMap<QString, QString>{{QStringLiteral("date"), QStringLiteral("2025-03-07")}},
         QStringLiteral("我要預約 3/7")},
        {QStringLiteral("vk:bookdate"), QMap<QString, QString>{{QStringLiteral("date"), QStringLiteral("03-07")}},
         QStringLiteral("我要預約")},
        {QStringLiteral("vk:bookdate"), std::nullopt, QStringLiteral("我要預約")},
        {QStringLiteral("vk:quote"), std::nullopt, QStringLiteral("我要詢價")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sentence.toStdString());
        records.clear();
        tap(c.data, c.params);
        const auto entries = conversation(user);
        ASSERT_FALSE(entries.isEmpty());
        // The sentence stands in the conversation as if typed, without the 〔選單〕 mark that content
        // buttons get.
        EXPECT_EQ(lastEntryText(), c.sentence);
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].question, c.sentence);
    }
}

TEST_F(MessageProcessorPostbackTest, TheHandOffButtonUsesTheOffHoursTextOnlyWhenThereIsOne)
{
    // The off-hours span is laid around the present local hour, so the tap falls inside it: at 14
    // it runs from 14 to 15, and at 23 the remainder makes it end at 0.
    const int hour = QDateTime::currentDateTime().time().hour();
    editSettings([&](AppSettings &s) {
        s.rules.offHoursStart = hour;
        s.rules.offHoursEnd = (hour + 1) % 24;
        s.rules.offHoursMessage.clear();
    });
    tap(QStringLiteral("vk:handoff"));
    ASSERT_EQ(records.size(), 1);
    // Inside the off-hours but with an empty text, the default hand-off message is sent.
    EXPECT_EQ(records[0].outcome.replyText, ReplyRules().handoffMessage);
    // The first tap handed the customer to staff, and in human mode a second hand-off tap would
    // get no answer.
    ASSERT_TRUE(store->clearHumanMode(user).hasValue());
    editSettings([](AppSettings &s) { s.rules.offHoursMessage = QStringLiteral("休息中，{關鍵字}明天回覆"); });
    tap(QStringLiteral("vk:handoff"));
    ASSERT_EQ(records.size(), 2);
    // The placeholder in the off-hours text is filled in before it is sent.
    EXPECT_EQ(records[1].outcome.replyText, QStringLiteral("休息中，專人明天回覆"));
}

} // namespace
