// Event routing: what each webhook event of an account leads to.

#include "ProcessorHarness.h"

#include "core/line/LineActionJSON.h"
#include "core/richmenu/ContentDeck.h"

#include "Coro.h"

using namespace Ostrel;
using namespace TestSupport;
using Kind = ProcessingOutcome::Kind;

namespace {

class MessageProcessorRoutingTest : public ProcessorHarness
{
public:
    void SetUp() override
    {
        ProcessorHarness::SetUp();
        editSettings([](AppSettings &s) {
            // With start and end equal, the range does not split the day, so results do not depend
            // on the hour at which the tests run.
            s.rules.offHoursStart = s.rules.offHoursEnd = 0;
            s.rules.welcomeMessage = QStringLiteral("歡迎加入");
            s.rules.aiDisclosure = QStringLiteral("（AI 回覆，找人請輸入「{關鍵字}」）");
        });
    }

    // Blocking is a flag on the customer's note, so an otherwise empty note with the flag set is
    // enough to make a blocked customer.
    void block(const QString &user)
    {
        CustomerNote note = CustomerNote::empty(user, QDateTime::currentDateTimeUtc());
        note.blocked = true;
        store->saveCustomerNote(note);
    }

    // The text is derived from the name but differs from it, so a test can tell the deck's name in
    // a record from the content that was sent. The caller supplies updatedAt because it decides
    // which of two decks with the same keyword wins.
    ContentDeck saveDeck(const QString &name, const QStringList &keywords, const QDateTime &updatedAt)
    {
        ContentDeck deck;
        deck.name = name;
        deck.kind = DeckKind::Text;
        deck.text = name + u"的內容";
        deck.keywords = keywords;
        deck.updatedAt = updatedAt;
        // A fatal ASSERT cannot be used here: it returns without a value, and this helper returns
        // a deck.
        EXPECT_TRUE(store->saveContentDeck(deck).hasValue());
        return deck;
    }

    // Looks the customer up by a linear search and gives nullopt when the store has no row, so a
    // test must assert that there is a result before it reads through it.
    std::optional<CustomerSummary> summary(const QString &user)
    {
        for (const CustomerSummary &s : store->customerSummaries()) {
            if (s.userId == user)
                return s;
        }
        return std::nullopt;
    }

    const QString user = userId(51);
};

// The first round has three fates: a standby event, a group event and a normal one. The second
// round repeats the ids as plain one-to-one messages that would each leave a record if accepted,
// so an unchanged record count shows that an id is remembered even when its first event was
// dropped.
TEST_F(MessageProcessorRoutingTest, ARedeliveredEventIsDroppedWhateverHappenedToTheFirst)
{
    LineEvent standby = textEvent(user, QStringLiteral("一"), QStringLiteral("dup-1"));
    standby.mode = QStringLiteral("standby");
    LineEvent group = textEvent(user, QStringLiteral("二"), QStringLiteral("dup-2"));
    group.source->type = QStringLiteral("group");
    group.source->groupId = QStringLiteral("C1");
    send({standby, group, textEvent(user, QStringLiteral("三"), QStringLiteral("dup-3"))});
    // In human mode a repetition that slipped through would still add a record, without involving
    // the answer chain.
    ASSERT_TRUE(store->setHumanMode(user, 30, QStringLiteral("x")).hasValue());
    const int recordsBefore = records.size();
    send({textEvent(user, QStringLiteral("一"), QStringLiteral("dup-1")), textEvent(user, QStringLiteral("二"), QStringLiteral("dup-2")),
          textEvent(user, QStringLiteral("三"), QStringLiteral("dup-3"))});
    EXPECT_EQ(records.size(), recordsBefore);
    // One line for the burst: the first repetition; the others are summed up
    // when the burst's window ends.
    const QStringList info = logMessages(QStringLiteral("queue"), LogLevel::Info);
    EXPECT_TRUE(info.contains(u"重複事件 dup-1，略過"));
    EXPECT_EQ(info.filter(QStringLiteral("重複事件")).size(), 1) << info.join(u'\n').toStdString();
    // Only the one one-to-one event was counted.
    EXPECT_EQ(store->todayStats()->received, 1);
}

// Repetition is judged by the event id and not by the content: two equal texts without an id give
// two records and count as two received.
TEST_F(MessageProcessorRoutingTest, EventsWithoutIdentifierAreHandledEveryTime)
{
    ASSERT_TRUE(store->setHumanMode(user, 30, QStringLiteral("x")).hasValue());
    send({textEvent(user, QStringLiteral("同一句")), textEvent(user, QStringLiteral("同一句"))});
    EXPECT_EQ(records.size(), 2);
    EXPECT_EQ(store->todayStats()->received, 2);
}

TEST_F(MessageProcessorRoutingTest, GroupAndRoomMessagesAreDroppedUncounted)
{
    LineEvent group = textEvent(user, QStringLiteral("大家好"), QStringLiteral("g1"));
    group.source->type = QStringLiteral("group");
    LineEvent room = textEvent(user, QStringLiteral("大家好"), QStringLiteral("r1"));
    // The group event above only has its type changed, while the room's source is replaced as a
    // whole and leaves two of its optional ids absent.
    room.source = LineEvent::Source{QStringLiteral("room"), std::nullopt, std::nullopt, QStringLiteral("R1")};
    send({group, room});
    EXPECT_TRUE(records.isEmpty());
    EXPECT_EQ(store->todayStats()->received, 0);
    EXPECT_EQ(logMessages(QStringLiteral("queue"), LogLevel::Debug).count(QStringLiteral("忽略非一對一事件：message")), 2);
    EXPECT_TRUE(conversation(user).isEmpty());
}

// An unfollow leaves a mark on the customer but no record and no received count. The later follow
// removes the mark and is counted, which makes the total 1.
TEST_F(MessageProcessorRoutingTest, UnfollowMarksTheCustomerAndALaterFollowClearsIt)
{
    send({event(QStringLiteral("unfollow"), user, QStringLiteral("u1"))});
    EXPECT_TRUE(records.isEmpty());
    EXPECT_EQ(store->todayStats()->received, 0);
    EXPECT_TRUE(logMessages(QStringLiteral("queue"), LogLevel::Info).contains(u"[測試店] 顧客 …" + user.right(6) + u" 封鎖了官方帳號"));
    ASSERT_TRUE(summary(user));
    EXPECT_TRUE(summary(user)->unfollowedAt.has_value());

    send({event(QStringLiteral("follow"), user, QStringLiteral("f1"), QStringLiteral("tok"))});
    EXPECT_FALSE(summary(user)->unfollowedAt.has_value());
    EXPECT_EQ(store->todayStats()->received, 1);
}

TEST_F(MessageProcessorRoutingTest, TheWelcomeIsTheMessageAndTheDisclosureWithTheKeyword)
{
    struct Case
    {
        QString welcome;
        QString disclosure;
        std::optional<QString> sent; // absent: nothing is sent
    };
    // The parts are joined by a line break only when there is a disclosure: an empty message with
    // a disclosure therefore starts with the break, and an empty disclosure adds none. With both
    // empty nothing is sent, yet the follow is still recorded as a welcome, with route None.
    const Case cases[] = {
        {QStringLiteral("歡迎加入"), QStringLiteral("（找人請輸入「{關鍵字}」）"), QStringLiteral("歡迎加入\n（找人請輸入「專人」）")},
        {QStringLiteral("歡迎加入"), QString(), QStringLiteral("歡迎加入")},
        {QString(), QStringLiteral("（AI）"), QStringLiteral("\n（AI）")},
        {QString(), QString(), std::nullopt},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        // Requests and records are emptied for each case so that index 0 below belongs to this
        // case and not to an earlier one.
        line.clearRequests();
        records.clear();
        editSettings([&](AppSettings &s) {
            s.rules.welcomeMessage = c.welcome;
            s.rules.aiDisclosure = c.disclosure;
        });
        // The number goes into the event id, giving f1 to f4. With a constant id, the second
        // follow would be dropped as a repetition. The trace above is set before the increment, so
        // trace 0 belongs to f1.
        ++n;
        send({event(QStringLiteral("follow"), user, QStringLiteral("f%1").arg(n), QStringLiteral("tok%1").arg(n))});
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].outcome.kind, Kind::Welcome);
        // A follow carries no message text, so the record holds this fixed label as its question.
        EXPECT_EQ(records[0].question, QStringLiteral("(加入好友)"));
        if (c.sent) {
            ASSERT_EQ(replies().size(), 1);
            EXPECT_EQ(texts(replies()[0]), QStringList{*c.sent});
            EXPECT_EQ(records[0].deliveredVia, DeliveryRoute::Reply);
        } else {
            EXPECT_TRUE(replies().isEmpty());
            EXPECT_EQ(records[0].deliveredVia, DeliveryRoute::None);
        }
    }
}

// With a forwarding URL set, a follow gives neither a reply nor a record, only a log line, since
// the other service is expected to greet. The welcomeWhenForwarding flag brings the welcome back.
TEST_F(MessageProcessorRoutingTest, AFollowIsLeftToTheForwardedServiceUnlessTheWelcomeIsWanted)
{
    editSettings([](AppSettings &s) { s.forward.urls = {QStringLiteral("https://shop.example.com/hook")}; });
    send({event(QStringLiteral("follow"), user, QStringLiteral("f1"), QStringLiteral("tok"))});
    EXPECT_TRUE(replies().isEmpty());
    EXPECT_TRUE(records.isEmpty());
    EXPECT_TRUE(logMessages(QStringLiteral("queue"), LogLevel::Info)
                    .contains(QStringLiteral("[測試店] 有 Webhook 轉發，加入好友的歡迎訊息交給原本的服務")));
    EXPECT_TRUE(windowCalls.isEmpty());

    // The URL is left in place, so the flag alone makes the difference. The first follow sent
    // nothing, so the single reply counted below is the second one's.
    editSettings([](AppSettings &s) { s.forward.welcomeWhenForwarding = true; });
    send({event(QStringLiteral("follow"), user, QStringLiteral("f2"), QStringLiteral("tok2"))});
    EXPECT_EQ(replies().size(), 1);
}

TEST_F(MessageProcessorRoutingTest, MessagesWithoutUsableTextAreDroppedWithADebugLine)
{
    // Besides a space, a line feed and a tab, the text ends in a full-width space, which must
    // count as blank too.
    LineEvent blank = textEvent(user, QStringLiteral(" \n\t　"), QStringLiteral("b1"));
    LineEvent location = mediaEvent(user, QStringLiteral("location"), QStringLiteral("l1"));
    send({blank, location, event(QStringLiteral("join"), user, QStringLiteral("j1"))});
    EXPECT_TRUE(records.isEmpty());
    const QStringList debug = logMessages(QStringLiteral("queue"), LogLevel::Debug);
    EXPECT_TRUE(debug.contains(QStringLiteral("忽略非文字訊息 text")));
    EXPECT_TRUE(debug.contains(QStringLiteral("忽略非文字訊息 location")));
    EXPECT_TRUE(debug.contains(QStringLiteral("忽略事件 join")));
    EXPECT_TRUE(replies().isEmpty());
    // Dropped for their content, these events still count as received, unlike group and room
    // messages, which are dropped before counting.
    EXPECT_EQ(store->todayStats()->received, 3);
}

// Matching ignores case and full-width forms, so both "ＯＫ" and "Ok" match "ok". "ok thanks" is not
// equal to the keyword and is ignored only when ignoreContains is on.
TEST_F(MessageProcessorRoutingTest, IgnoreWordsMatchWholeMessagesOrParts)
{
    struct Case
    {
        bool contains;
        QString message;
        bool ignored;
    };
    const Case cases[] = {
        {false, QStringLiteral("ＯＫ"), true},       {false, QStringLiteral("Ok"), true},
        {false, QStringLiteral("ok thanks"), false}, {true, QStringLiteral("ok thanks"), true},
        {true, QStringLiteral("好的"), false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        records.clear();
        editSettings([&](AppSettings &s) {
            // The blank entry must be skipped: in contains mode an empty keyword would match every
            // message, and "好的" would be ignored. The padded entry shows that keywords are trimmed
            // before comparing.
            s.forward.ignoredKeywords = {QStringLiteral("   "), QStringLiteral(" ok ")};
            s.forward.ignoreContains = c.contains;
        });
        // Human mode gives messages that are not ignored a fixed outcome without the answer chain.
        // It also shows that ignored words are checked first, since a match is recorded as Ignored
        // and not as HumanMode.
        ASSERT_TRUE(store->setHumanMode(user, 30, QStringLiteral("x")).hasValue());
        send({textEvent(user, c.message, QStringLiteral("i%1").arg(++n))});
        ASSERT_EQ(records.size(), 1);
        const ConversationMessage stored = conversation(user).last();
        // The conversation keeps the text as the customer typed it, full-width letters included;
        // folding serves the comparison only.
        EXPECT_EQ(stored.text, c.message);
        if (c.ignored) {
            EXPECT_EQ(records[0].outcome.kind, Kind::Ignored);
            EXPECT_EQ(records[0].outcome.source, QStringLiteral("ignoredKeyword"));
            EXPECT_EQ(stored.source, QStringLiteral("ignored"));
            EXPECT_EQ(logMessages(QStringLiteral("queue"), LogLevel::Info).last(),
                      u"[測試店] 「" + c.message + u"」屬於不回應的關鍵字，Vorsk不回覆");
        } else {
            EXPECT_EQ(records[0].outcome.kind, Kind::HumanMode);
            EXPECT_EQ(stored.source, QString());
        }
    }
}

// A blocked customer shares the HumanMode kind with a real handover, and only the source "blocked"
// tells the two apart. The message is stored and counted as usual, and the shop's notice gets a
// prefix naming the block list.
TEST_F(MessageProcessorRoutingTest, ABlockedCustomerIsStoredCountedAndReportedOnly)
{
    block(user);
    // A reply token is supplied, so the missing reply cannot be put down to the lack of one.
    send({textEvent(user, QStringLiteral("確認出席 #1"), QStringLiteral("b1"), QStringLiteral("tok"))});
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].outcome.kind, Kind::HumanMode);
    EXPECT_EQ(records[0].outcome.source, QStringLiteral("blocked"));
    EXPECT_EQ(records[0].deliveredVia, DeliveryRoute::None);
    EXPECT_EQ(conversation(user).last().text, QStringLiteral("確認出席 #1"));
    EXPECT_EQ(store->todayStats()->received, 1);
    // The handoff notice may arrive after send() has returned, so the test waits for it before
    // reading the first entry.
    ASSERT_TRUE(waitUntil([&] { return handoffCalls.size() == 1; }));
    EXPECT_EQ(handoffCalls[0].text, QStringLiteral("（黑名單）確認出席 #1"));
    EXPECT_TRUE(replies().isEmpty());
    EXPECT_TRUE(pushes().isEmpty());
    EXPECT_TRUE(logMessages(QStringLiteral("queue"), LogLevel::Info)
                    .contains(u"[測試店] 黑名單顧客 …" + user.right(6) + u" 來訊，不回覆，只通知店家"));
}

// The deck keyword and the ordinary question both end as Paused, while the ignored word still ends
// as Ignored, so that check runs before the pause. Hence three records but only two log lines
// about the pause.
TEST_F(MessageProcessorRoutingTest, PausedRepliesSkipDecksAndTheChainOnly)
{
    editSettings([](AppSettings &s) {
        s.autoReplyEnabled = false;
        s.forward.ignoredKeywords = {QStringLiteral("收到")};
    });
    saveDeck(QStringLiteral("菜單"), {QStringLiteral("menu")}, QDateTime::currentDateTimeUtc());
    send({textEvent(user, QStringLiteral("menu"), QStringLiteral("p1"), QStringLiteral("tok1")),
          textEvent(user, QStringLiteral("營業時間？"), QStringLiteral("p2"), QStringLiteral("tok2")),
          textEvent(user, QStringLiteral("收到"), QStringLiteral("p3"), QStringLiteral("tok3"))});
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].outcome.kind, Kind::Paused);
    EXPECT_EQ(records[0].outcome.source, QStringLiteral("paused"));
    EXPECT_EQ(records[1].outcome.kind, Kind::Paused);
    EXPECT_EQ(records[2].outcome.kind, Kind::Ignored);
    EXPECT_TRUE(replies().isEmpty());
    EXPECT_EQ(logMessages(QStringLiteral("queue"), LogLevel::Info).count(u"自動回覆已暫停，略過 " + user.right(6)), 2);
}

// The message equals a deck's keyword and has a reply token, so only human mode keeps the deck
// from being sent.
TEST_F(MessageProcessorRoutingTest, InHumanModeDeckKeywordsAreNotAnswered)
{
    saveDeck(QStringLiteral("菜單"), {QStringLiteral("menu")}, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(store->setHumanMode(user, 30, QStringLiteral("x")).hasValue());
    send({textEvent(user, QStringLiteral("menu"), QStringLiteral("h1"), QStringLiteral("tok"))});
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].outcome.kind, Kind::HumanMode);
    EXPECT_EQ(records[0].outcome.source, QStringLiteral("humanMode"));
    EXPECT_TRUE(logMessages(QStringLiteral("queue"), LogLevel::Info).contains(u"使用者 " + user.right(6) + u" 在人工模式，AI 不回覆"));
    EXPECT_TRUE(replies().isEmpty());
}

TEST_F(MessageProcessorRoutingTest, ADeckKeywordIsTheWholeMessageAndTheNewestDeckWins)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The explicit gap of 60 seconds settles which deck is newer without relying on the clock
    // moving between the two saves.
    saveDeck(QStringLiteral("舊菜單"), {QStringLiteral("menu")}, now.addSecs(-60));
    const ContentDeck newer = saveDeck(QStringLiteral("新菜單"), {QStringLiteral(" "), QStringLiteral("menu")}, now);
    // Upper case and full-width letters both have to find the keyword "menu", and the blank
    // keyword beside it must not get in the way.
    send({textEvent(user, QStringLiteral("MENU"), QStringLiteral("d1"), QStringLiteral("t1")),
          textEvent(user, QStringLiteral("ｍｅｎｕ"), QStringLiteral("d2"), QStringLiteral("t2"))});
    ASSERT_EQ(records.size(), 2);
    for (const ProcessedRecord &record : records) {
        EXPECT_EQ(record.outcome.kind, Kind::Content);
        EXPECT_EQ(record.outcome.source, u"deck:" + newer.id);
        // The record's reply text is the deck's name, while the customer receives the deck's
        // content, as checked below.
        EXPECT_EQ(record.outcome.replyText, QStringLiteral("新菜單"));
        EXPECT_EQ(record.deliveredVia, DeliveryRoute::Reply);
    }
    ASSERT_EQ(replies().size(), 2);
    EXPECT_EQ(texts(replies()[0]), QStringList{QStringLiteral("新菜單的內容")});
    // Decks and the other answers without the model never ask for the loading animation.
    EXPECT_TRUE(line.requestsTo("POST", QStringLiteral("/v2/bot/chat/loading/start")).isEmpty());

    records.clear();
    ASSERT_TRUE(store->setHumanMode(user, 30, QStringLiteral("x")).hasValue());
    ASSERT_TRUE(store->clearHumanMode(user).hasValue());
    send({textEvent(user, QStringLiteral("menu please"), QStringLiteral("d3"), QStringLiteral("t3"))});
    ASSERT_EQ(records.size(), 1);
    // Only a deck answer is ruled out: "menu please" contains the keyword but is not equal to it.
    // What the message leads to instead is left open.
    EXPECT_NE(records[0].outcome.kind, Kind::Content);
}

TEST_F(MessageProcessorRoutingTest, OnlyTheAnswerChainAsksForTheLoadingAnimation)
{
    send({textEvent(user, QStringLiteral("你們有外送嗎"), QStringLiteral("a1"), QStringLiteral("t1"))});
    ASSERT_TRUE(line.waitForRequests(line.requestCount()));
    // The animation request can reach the server after send() has returned, so it is awaited
    // before the exact count is checked.
    ASSERT_TRUE(waitUntil([&] { return !line.requestsTo("POST", QStringLiteral("/v2/bot/chat/loading/start")).isEmpty(); }));
    const auto loading = line.requestsTo("POST", QStringLiteral("/v2/bot/chat/loading/start"));
    ASSERT_EQ(loading.size(), 1);
    EXPECT_EQ(loading[0].json().value(QStringLiteral("chatId")).toString(), user);
    EXPECT_EQ(loading[0].json().value(QStringLiteral("loadingSeconds")).toInt(), 20);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].outcome.kind, Kind::NoAnswer);
}

// An answer the chain has at once (an FAQ entry) ends the animation the moment
// it arrives: it is not asked for, and the reply has no request ahead of it.
TEST_F(MessageProcessorRoutingTest, AnAnswerReadyAtOnceAsksForNoLoadingAnimation)
{
    FAQItem faq;
    faq.question = QStringLiteral("營業時間");
    faq.answer = QStringLiteral("每天 08:00 到 18:00");
    faq.createdAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(store->saveFAQ(faq).hasValue());
    send({textEvent(user, QStringLiteral("營業時間"), QStringLiteral("f1"), QStringLiteral("t1"))});
    // The check at the end is for a request that must not come, so work still under way gets its
    // chance to finish first.
    settle();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].outcome.kind, Kind::Faq);
    ASSERT_EQ(replies().size(), 1);
    EXPECT_EQ(texts(replies()[0]), QStringList{QStringLiteral("每天 08:00 到 18:00")});
    EXPECT_TRUE(line.requestsTo("POST", QStringLiteral("/v2/bot/chat/loading/start")).isEmpty());
}

// The fetch happens in human mode too, so it does not depend on the message being answered.
TEST_F(MessageProcessorRoutingTest, ACustomerProfileIsFetchedOnceAndRetriedAfterAFailure)
{
    const QString profilePath = QStringLiteral("/v2/bot/profile/") + user;
    // This failure is served for one request only; later requests fall through to the standing
    // answer set up next.
    line.onNext("GET", profilePath, StandInAnswer::json(500, {{QStringLiteral("message"), QStringLiteral("x")}}));
    line.on("GET", profilePath,
            StandInAnswer::json(200, {{QStringLiteral("userId"), user},
                                      {QStringLiteral("displayName"), QStringLiteral("王小明")},
                                      {QStringLiteral("pictureUrl"), QStringLiteral("https://profile.line-scdn.net/x")}}));
    ASSERT_TRUE(store->setHumanMode(user, 30, QStringLiteral("x")).hasValue());
    send({textEvent(user, QStringLiteral("一"), QStringLiteral("p1"))});
    // A store error and a missing name both become nullopt here, so this only says that no name
    // can be read after the failed fetch.
    EXPECT_FALSE(store->displayName(user).valueOr(std::nullopt).has_value());
    send({textEvent(user, QStringLiteral("二"), QStringLiteral("p2")), textEvent(user, QStringLiteral("三"), QStringLiteral("p3"))});
    EXPECT_EQ(store->displayName(user).valueOr(std::nullopt), QStringLiteral("王小明"));
    // The first message accounts for the failed request and the next two share one successful
    // request, since a stored name stops further fetches: 1 + 1 = 2 for three messages.
    EXPECT_EQ(line.requestsTo("GET", profilePath).size(), 2);
}

} // namespace
