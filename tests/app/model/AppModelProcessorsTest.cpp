// The message processors wired into the application: signed webhooks posted to
// the real webhook server reach each account's processor, whose callbacks and
// records become the account's published state and local notifications. LINE
// is the loopback stand-in, the keyring the real one of the test run, the tunnel
// tool is missing (the service stays local). Local notifications land in the
// event log (category "notify", "<title>：<body>") without a desktop
// notification service.
#include "ModelFixture.h"
#include "app/model/Settled.h"

#include "app/jobs/BookingCalendar.h"
#include "core/booking/BookingField.h"
#include "core/line/LineSignature.h"
#include "core/line/LineWebhookBody.h"
#include "core/platform/KeychainStore.h"
#include "core/server/WebhookTarget.h"
#include "core/processor/MessageProcessor.h"
#include "core/store/KnowledgeStore.h"

#include "LineStandIn.h"
#include "LineWebhookEvents.h"
#include "LoopbackClient.h"
#include "core/processor/WebhookJournal.h"
#include "modelstandin/ModelStandIn.h"

#include <QDir>

#include <QElapsedTimer>

#include <QJsonArray>
#include <QUuid>

#include <atomic>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using TestSupport::ModelStandIn;
using TestSupport::runCoro;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;
using Kind = ProcessingOutcome::Kind;

namespace {

QJsonObject bot(const QString &userId, const QString &name)
{
    return {{QStringLiteral("userId"), userId}, {QStringLiteral("basicId"), QStringLiteral("@shop")},
            {QStringLiteral("displayName"), name}};
}

// LINE user IDs: "U" and 32 hexadecimal digits.
QString user(int n)
{
    return u'U' + QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
}

class AppModelProcessorsTest : public TestSupport::ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        if (!keyringAvailable())
            GTEST_SKIP() << "needs the keyring that scripts/test provides";
        line.on("GET", QStringLiteral("/v2/bot/info"),
                StandInAnswer::json(200, bot(QStringLiteral("U000000000000000000000000000000a1"), QStringLiteral("小店"))));
        writeSettings(QStringLiteral("http://127.0.0.1:%1/v1").arg(TestSupport::freePort()));
    }

    // The service finds no tunnel tool and stays local; the model server is `modelURL`.
    void writeSettings(const QString &modelURL)
    {
        GlobalSettings g = quietGlobal();
        m_port = g.port;
        g.setupCompleted = true;
        g.modelServerURL = modelURL;
        writeGlobal(g);
    }

    // An account whose credentials are in the keyring.
    LineAccount configured(const QString &name, int color = 0)
    {
        const LineAccount a = uniqueAccount(name, color);
        storeCredentials(a, secretOf(a.id), QStringLiteral("token-") + a.id);
        return a;
    }
    // In the form of a channel secret (32 hexadecimal characters), one per account.
    static QString secretOf(const QString &accountId)
    {
        return QString::fromLatin1(QCryptographicHash::hash(accountId.toUtf8(), QCryptographicHash::Md5).toHex());
    }

    // The model with the accounts, its service running with a processor for
    // every account that has credentials.
    AppModel &startService(const QList<LineAccount> &accounts)
    {
        writeRegistry(accounts);
        AppModelOptions o;
        o.accounts.lineEndpoints = line.endpoints();
        const auto before = logSnapshot();
        AppModel &m = start(o);
        EXPECT_TRUE(waitUntil([&] { return m.isServiceRunning() && m.serverRunning(); }, 10000));
        // The tunnel tool is missing: its failure is over before the test begins.
        EXPECT_TRUE(waitForTunnelFailure(m, before));
        for (const AccountRuntime *rt : m.runtimes()) {
            if (rt->hasCredentials()) {
                EXPECT_TRUE(rt->hasProcessor());
                EXPECT_TRUE(waitUntil([&] { return rt->botInfo().has_value(); }));
            }
        }
        return m;
    }

    static void edit(AccountRuntime &rt, const std::function<void(AppSettings &)> &change)
    {
        AppSettings s = rt.settings();
        change(s);
        rt.setSettings(s);
        rt.setSavedSettings(s);
        ASSERT_TRUE(rt.settingsStore().update(change).hasValue());
    }

    // One text message as LINE posts it, with a reply token of its own.
    static QByteArray textBody(const QString &userId, const QString &text)
    {
        return TestSupport::webhookBody(TestSupport::TextMessageEvent::fresh(userId, text));
    }

    // Posts the body, signed with the account's secret, to the account's path.
    int post(const QString &accountId, const QByteArray &body) const
    {
        TestSupport::LoopbackClient client;
        if (!client.connect(m_port))
            return -1;
        client.send(TestSupport::LoopbackClient::request(
            "POST", QByteArray("/webhook/" + accountId.toLatin1()), body,
            {{"X-Line-Signature", LineSignature::compute(body, secretOf(accountId)).toLatin1()}}));
        const auto answer = client.read();
        return answer ? answer->status : -1;
    }

    // Sends a customer's text to the account and waits for the record it makes.
    ProcessedRecord say(AccountRuntime &rt, const QString &userId, const QString &text)
    {
        const qsizetype before = rt.recentRecords().size();
        EXPECT_EQ(post(rt.accountId(), textBody(userId, text)), 200);
        std::optional<ProcessedRecord> found;
        EXPECT_TRUE(waitUntil(
            [&] {
                // Newest first: only the records that came after the post.
                const auto &records = rt.recentRecords();
                for (qsizetype i = 0; i < records.size() - before; ++i) {
                    if (records[i].userId == userId && records[i].question == text)
                        found = records[i];
                }
                return found.has_value();
            },
            15000))
            << text.toStdString();
        return found.value_or(ProcessedRecord{});
    }

    void answerProfile(const QString &userId, const QString &name)
    {
        line.on("GET", QStringLiteral("/v2/bot/profile/") + userId,
                StandInAnswer::json(200, {{QStringLiteral("userId"), userId}, {QStringLiteral("displayName"), name}}));
    }

    // The local notifications posted since the snapshot whose text begins so.
    static QStringList notifications(const QList<LogEntry> &before, const QString &beginning)
    {
        QStringList out;
        for (const QString &text : messagesSince(before, QStringLiteral("notify"))) {
            if (text.startsWith(beginning))
                out << text;
        }
        return out;
    }

    // The model's next answer (the classification of a customer's text) waits
    // until the test releases it.
    static void holdTheNextModelAnswer(ModelStandIn &model)
    {
        model.queueReply("POST", QStringLiteral("/v1/chat/completions"),
                         ModelStandIn::held(ModelStandIn::chatJson({{QStringLiteral("intent"), QStringLiteral("inquiry")},
                                                                    {QStringLiteral("confidence"), 0.9},
                                                                    {QStringLiteral("entities"), QJsonArray()}})));
    }

    TestSupport::LineStandIn line;
    quint16 m_port = 0;
};

TEST_F(AppModelProcessorsTest, RecordsBecomeTheAccountsStateAndReplyWindowsFollowTheProcessor)
{
    const LineAccount a = configured(QStringLiteral("小店"));
    ASSERT_TRUE(saveFAQ(a.id, QStringLiteral("營業時間"), QStringLiteral("每天 10:00 到 20:00")));
    AppModel &m = startService({a});
    AccountRuntime &rt = *m.runtime(a.id);
    const QString customer = user(0xc1);
    answerProfile(customer, QStringLiteral("王小明"));
    EXPECT_FALSE(m.lastInboundAt().has_value());

    const ProcessedRecord faq = say(rt, customer, QStringLiteral("營業時間"));
    EXPECT_EQ(faq.outcome.kind, Kind::Faq);
    ASSERT_EQ(rt.recentRecords().size(), 1);
    EXPECT_EQ(m.lastInboundAt(), faq.date);
    // The mirrors were read again after the record (off the GUI thread).
    EXPECT_TRUE(TestSupport::settled(rt));
    EXPECT_EQ(rt.stats().received, 1);
    EXPECT_EQ(rt.stats().faqHits, 1);
    ASSERT_EQ(rt.conversations().size(), 2);
    EXPECT_EQ(rt.conversations().last().text, QStringLiteral("每天 10:00 到 20:00"));
    EXPECT_EQ(rt.displayNames().value(customer), QStringLiteral("王小明"));
    EXPECT_FALSE(rt.replyWindows().contains(customer)) << "the answer used the reply token";

    // With automatic replies off the token is kept: the manual-reply window opens.
    m.setAutoReply(false, &rt);
    const ProcessedRecord paused = say(rt, customer, QStringLiteral("還在嗎"));
    EXPECT_EQ(paused.outcome.kind, Kind::Paused);
    ASSERT_TRUE(waitUntil([&] { return rt.replyWindows().contains(customer); }));
    const QDateTime until = rt.replyWindows().value(customer);
    EXPECT_LE(until.addSecs(-50), paused.date);
    EXPECT_GT(until.addSecs(-50), paused.date.addSecs(-10));
    EXPECT_EQ(m.lastInboundAt(), paused.date);

    // Taking the token for a manual reply closes it: the window goes.
    MessageProcessor *processor = rt.processor();
    ASSERT_NE(processor, nullptr);
    EXPECT_TRUE(processor->takeReplyToken(customer, QDateTime::currentDateTimeUtc()).has_value());
    EXPECT_TRUE(waitUntil([&] { return !rt.replyWindows().contains(customer); }));
    EXPECT_EQ(rt.recentRecords().size(), 2);
}

TEST_F(AppModelProcessorsTest, ASecondSetUpOfARunningAccountOnlyWritesItsRouteAgain)
{
    const LineAccount a = configured(QStringLiteral("甲店"));
    AppModel &m = startService({a});
    AccountRuntime &rt = *m.runtime(a.id);
    MessageProcessor *processor = rt.processor();
    ASSERT_NE(processor, nullptr);
    const QString customer = user(0xc2);
    say(rt, customer, QStringLiteral("第一則"));

    // Saving the credentials again while the service runs sets the account up
    // once more: the route comes back, with the same processor behind it.
    m.routes().remove(a.id);
    ASSERT_FALSE(m.routes().contains(a.id));
    const auto saved = runCoro(m.saveAndVerify(&rt, secretOf(a.id), QStringLiteral("token-") + a.id), 15000);
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(saved->has_value()) << saved->value_or(QString()).toStdString();
    EXPECT_TRUE(m.routes().contains(a.id));
    EXPECT_EQ(rt.processor(), processor);
    EXPECT_TRUE(rt.forwardHandlersReady());

    // The same records subscription goes on, and there is still only one.
    const ProcessedRecord second = say(rt, customer, QStringLiteral("第二則"));
    EXPECT_EQ(second.userId, customer);
    ASSERT_EQ(rt.recentRecords().size(), 2);
    EXPECT_EQ(rt.recentRecords()[0].question, QStringLiteral("第二則"));
    EXPECT_EQ(rt.recentRecords()[1].question, QStringLiteral("第一則"));
}

TEST_F(AppModelProcessorsTest, SetUpsOfOneAccountTakeTurnsAndTheRouteWaitsForTheProcessor)
{
    const LineAccount a = configured(QStringLiteral("甲店"));
    const LineAccount b = uniqueAccount(QStringLiteral("乙店"), 1);
    forgetCredentialsAfterwards(b.keychainPrefix());
    AppModel &m = startService({a, b});
    AccountRuntime &rt = *m.runtime(b.id);
    EXPECT_FALSE(rt.hasProcessor());

    // A set-up of the account is under way: it holds the account's turn.
    InferenceGate &gate = rt.processorGate();
    auto hold = [](InferenceGate &g) -> QCoro::Task<> { co_await g.acquire(); };
    ASSERT_TRUE(runCoro(hold(gate)));
    ASSERT_EQ(gate.running(), 1);

    // Two more come in, through the credentials being saved twice (of the
    // account's own bot: another account's is refused before any set-up).
    for (int i = 0; i < 2; ++i)
        line.onNext("GET", QStringLiteral("/v2/bot/info"),
                    StandInAnswer::json(200, bot(QStringLiteral("U000000000000000000000000000000b2"), QStringLiteral("乙店"))));
    const QString token = QStringLiteral("token-") + b.id;
    auto first = m.saveAndVerify(&rt, secretOf(b.id), token);
    auto second = m.saveAndVerify(&rt, secretOf(b.id), token);
    ASSERT_TRUE(waitUntil([&] { return gate.waitingCount() == 2; }, 15000));
    EXPECT_TRUE(rt.hasCredentials());
    EXPECT_FALSE(rt.hasProcessor()) << "nothing is built while another set-up runs";
    EXPECT_FALSE(m.routes().contains(b.id)) << "no route without a running processor";

    gate.release();
    const auto firstDone = runCoro(std::move(first), 15000);
    const auto secondDone = runCoro(std::move(second), 15000);
    ASSERT_TRUE(firstDone && secondDone);
    EXPECT_FALSE(firstDone->has_value());
    EXPECT_FALSE(secondDone->has_value());
    EXPECT_TRUE(rt.hasProcessor());
    EXPECT_TRUE(m.routes().contains(b.id));
    EXPECT_EQ(gate.running(), 0);
    EXPECT_EQ(gate.waitingCount(), 0);

    // One processor with one records subscription.
    say(rt, user(0xc3), QStringLiteral("你好"));
    EXPECT_EQ(rt.recentRecords().size(), 1);
}

TEST_F(AppModelProcessorsTest, HandOffTitlesNameTheAccountOnlyWhenSeveralWereThereAtTheStart)
{
    const LineAccount a = configured(QStringLiteral("甲店"));
    AppModel &m = startService({a});
    AccountRuntime &rt = *m.runtime(a.id);
    const auto before = logSnapshot();

    // One account: no prefix; an unnamed customer; the first 80 characters of the text.
    QString thumbs;
    for (int i = 0; i < 100; ++i)
        thumbs += QStringLiteral("👍🏽");
    const QString anonymous = QStringLiteral("U0123456789abcdef0123456789abcdef");
    say(rt, anonymous, QStringLiteral("專人") + thumbs);
    const QString expectedBody = QStringLiteral("專人") + thumbs.left(78 * 4);
    ASSERT_TRUE(waitUntil([&] { return !notifications(before, QStringLiteral("需要專人回覆")).isEmpty(); }));
    EXPECT_EQ(notifications(before, QStringLiteral("需要專人回覆")),
              QStringList{QStringLiteral("需要專人回覆：顧客 …abcdef：") + expectedBody});

    // A second account joins while the service runs.
    line.onNext("GET", QStringLiteral("/v2/bot/info"),
                StandInAnswer::json(200, bot(QStringLiteral("U000000000000000000000000000000b2"), QStringLiteral("乙店"))));
    const auto added = runCoro(m.addAccount(QStringLiteral("乙店"), QStringLiteral("e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5"),
                                            QStringLiteral("token-x"), nullptr, {}),
                               15000);
    ASSERT_TRUE(added.has_value());
    ASSERT_FALSE(added->has_value()) << added->value_or(QString()).toStdString();
    ASSERT_EQ(m.runtimes().size(), 2);
    AccountRuntime &second = *m.runtimes().last();
    forgetCredentialsAfterwards(second.account().keychainPrefix());
    ASSERT_TRUE(second.hasProcessor());

    // The first account's processor keeps what it was built with.
    const QString named = user(0xd1);
    answerProfile(named, QStringLiteral("王小明"));
    const auto later = logSnapshot();
    say(rt, named, QStringLiteral("請幫我轉真人"));
    ASSERT_TRUE(waitUntil([&] { return !notifications(later, QStringLiteral("需要專人回覆")).isEmpty(); }));
    EXPECT_EQ(notifications(later, QStringLiteral("需要專人回覆")),
              QStringList{QStringLiteral("需要專人回覆：王小明：請幫我轉真人")});

    // The new account's processor was built with two accounts there.
    const QString other = user(0xe1abc9);
    TestSupport::LoopbackClient client;
    ASSERT_TRUE(client.connect(m_port));
    const QByteArray body = textBody(other, QStringLiteral("找專人"));
    client.send(TestSupport::LoopbackClient::request(
        "POST", QByteArray("/webhook/" + second.accountId().toLatin1()), body,
        {{"X-Line-Signature", LineSignature::compute(body, QStringLiteral("e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5")).toLatin1()}}));
    const auto answer = client.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    ASSERT_TRUE(waitUntil([&] { return !notifications(later, QStringLiteral("【乙店】")).isEmpty(); }, 15000));
    EXPECT_EQ(notifications(later, QStringLiteral("【乙店】")),
              QStringList{QStringLiteral("【乙店】需要專人回覆：顧客 …") + other.right(6) + QStringLiteral("：找專人")});
}

TEST_F(AppModelProcessorsTest, EveryOutcomeKindReloadsItsMirrorsAndMovesTheDialogueSets)
{
    const LineAccount a = configured(QStringLiteral("甲店"));
    AppModel &m = startService({a});
    AccountRuntime &rt = *m.runtime(a.id);
    MessageProcessor *processor = rt.processor();
    ASSERT_NE(processor, nullptr);
    KnowledgeStore &db = *rt.store();
    const QString customer = user(0xf1);

    enum class Set { Keep, Add, Remove };
    struct Case
    {
        Kind kind;
        bool bookings;
        bool quotes;
        bool gaps;
        Set bookingSet;
        Set quoteSet;
    };
    const QList<Case> cases{
        {Kind::NoAnswer, false, false, true, Set::Keep, Set::Remove},
        {Kind::BookingStep, true, false, false, Set::Add, Set::Remove},
        {Kind::BookingConfirmed, true, false, false, Set::Remove, Set::Remove},
        {Kind::BookingCancelled, true, false, false, Set::Remove, Set::Remove},
        {Kind::OwnerAction, true, false, false, Set::Remove, Set::Remove},
        {Kind::QuoteStep, false, true, false, Set::Keep, Set::Add},
        {Kind::QuoteDone, false, true, false, Set::Keep, Set::Remove},
        {Kind::QuoteCancelled, false, true, false, Set::Keep, Set::Remove},
        {Kind::Faq, false, false, false, Set::Keep, Set::Remove},
        {Kind::Handoff, false, false, false, Set::Keep, Set::Remove},
        {Kind::Content, false, false, false, Set::Keep, Set::Remove},
    };
    const auto after = [](Set change, bool was) { return change == Set::Keep ? was : change == Set::Add; };

    int n = 0;
    for (const Case &c : cases) {
        for (const bool wasIn : {false, true}) {
            ++n;
            const std::string label = enumToString(c.kind).toStdString() + (wasIn ? " (in the sets)" : "");
            rt.setActiveBookingUser(customer, wasIn);
            rt.setActiveQuoteUser(customer, wasIn);
            // New rows that only a reload shows.
            Booking booking;
            booking.userId = customer;
            booking.date = QDate(2031, 1, 1).addDays(n).toString(QStringLiteral("yyyy-MM-dd"));
            booking.status = QStringLiteral("pending");
            booking.createdAt = QDateTime::currentDateTimeUtc();
            ASSERT_TRUE(db.saveBooking(booking).hasValue());
            QuoteRequest quote;
            quote.userId = customer;
            quote.entries = {Booking::Entry{QStringLiteral("需求"), QString::number(n)}};
            quote.createdAt = quote.updatedAt = QDateTime::currentDateTimeUtc();
            ASSERT_TRUE(db.saveQuote(quote, false).hasValue());
            db.recordGap(customer, QStringLiteral("問題%1號有沒有").arg(n), QStringLiteral("沒有答案"));
            ASSERT_TRUE(db.appendMessage(customer, QStringLiteral("user"), QStringLiteral("訊息 %1").arg(n), QString()));
            db.increment(QStringLiteral("received"), 1, QDateTime::currentDateTime());

            const qsizetype bookings = rt.bookings().size();
            const qsizetype quotes = rt.quotes().size();
            const qsizetype gaps = rt.openGapCount();
            const qsizetype messages = rt.conversations().size();
            const qint64 received = rt.stats().received;
            const std::optional<QDateTime> inbound = m.lastInboundAt();
            const ProcessedRecord record{.userId = customer,
                                         .question = QStringLiteral("訊息 %1").arg(n),
                                         .outcome = ProcessingOutcome{.kind = c.kind, .source = {}, .elapsed = 0},
                                         .deliveredVia = DeliveryRoute::None,
                                         .date = QDateTime::currentDateTimeUtc().addSecs(n)};
            Q_EMIT processor->recordPublished(record);
            EXPECT_TRUE(TestSupport::settled(rt));

            ASSERT_FALSE(rt.recentRecords().isEmpty());
            EXPECT_EQ(rt.recentRecords().first(), record) << label;
            // A reload shows every row written so far; without one the mirror stays.
            EXPECT_EQ(rt.bookings().size(), c.bookings ? db.bookings(true, 2000).size() : bookings) << label;
            EXPECT_EQ(rt.quotes().size(), c.quotes ? db.quotes(1000).size() : quotes) << label;
            EXPECT_EQ(rt.openGapCount(), c.gaps ? db.openGapCount() : gaps) << label;
            EXPECT_EQ(rt.conversations().size(), messages + 1) << label;
            EXPECT_EQ(rt.stats().received, received + 1) << label;
            EXPECT_EQ(rt.activeBookingUsers().contains(customer), after(c.bookingSet, wasIn)) << label;
            EXPECT_EQ(rt.activeQuoteUsers().contains(customer), after(c.quoteSet, wasIn)) << label;
            if (c.kind == Kind::OwnerAction)
                EXPECT_EQ(m.lastInboundAt(), inbound) << "an owner's command is no customer message";
            else
                EXPECT_EQ(m.lastInboundAt(), record.date) << label;
        }
    }
}

TEST_F(AppModelProcessorsTest, RecentRecordsKeepTheNewest200AndTheLiveTestCatchesTheFirstCustomerRecord)
{
    const LineAccount a = configured(QStringLiteral("甲店"));
    AppModel &m = startService({a});
    AccountRuntime &rt = *m.runtime(a.id);
    MessageProcessor *processor = rt.processor();
    ASSERT_NE(processor, nullptr);
    const auto record = [](int i, Kind kind) {
        return ProcessedRecord{.userId = user(0x100 + i),
                               .question = QStringLiteral("第 %1 則").arg(i),
                               .outcome = ProcessingOutcome{.kind = kind, .source = {}, .elapsed = 0},
                               .deliveredVia = DeliveryRoute::Reply,
                               .date = QDateTime::currentDateTimeUtc().addSecs(i)};
    };

    // Nothing is caught before the live test starts.
    Q_EMIT processor->recordPublished(record(0, Kind::Faq));
    EXPECT_FALSE(m.verificationRecord().has_value());

    m.startVerification();
    ASSERT_TRUE(m.verificationStartedAt().has_value());
    EXPECT_FALSE(m.verificationRecord().has_value());
    const std::optional<QDateTime> inbound = m.lastInboundAt();
    Q_EMIT processor->recordPublished(record(1, Kind::OwnerAction));
    EXPECT_FALSE(m.verificationRecord().has_value()) << "an owner's command proves nothing";
    EXPECT_EQ(m.lastInboundAt(), inbound);
    const ProcessedRecord caught = record(2, Kind::Faq);
    Q_EMIT processor->recordPublished(caught);
    EXPECT_EQ(m.verificationRecord(), caught);
    Q_EMIT processor->recordPublished(record(3, Kind::Generated));
    EXPECT_EQ(m.verificationRecord(), caught) << "only the first one is kept";

    m.stopVerification();
    EXPECT_FALSE(m.verificationStartedAt().has_value());
    EXPECT_FALSE(m.verificationRecord().has_value());
    Q_EMIT processor->recordPublished(record(4, Kind::Faq));
    EXPECT_FALSE(m.verificationRecord().has_value());

    // Five records so far; 196 more make 201, and the oldest goes.
    ProcessedRecord last;
    for (int i = 5; i <= 200; ++i) {
        last = record(i, Kind::Faq);
        Q_EMIT processor->recordPublished(last);
    }
    ASSERT_EQ(rt.recentRecords().size(), 200);
    EXPECT_EQ(rt.recentRecords().first(), last);
    EXPECT_EQ(rt.recentRecords().last().question, QStringLiteral("第 1 則"));
    EXPECT_EQ(m.lastInboundAt(), last.date);
}

TEST_F(AppModelProcessorsTest, BookingNotificationsShowTheSummaryOrTheCustomerAndMayGoToTheCalendar)
{
    const LineAccount a = uniqueAccount(QStringLiteral("甲店"));
    writeRegistry({a});
    AppModel &m = start();
    AccountRuntime &rt = m.current();
    edit(rt, [](AppSettings &s) { s.booking.addToCalendar = false; });
    const QString named = user(0xa7);
    ASSERT_TRUE(rt.store()->saveProfile(named, QStringLiteral("林太太"), std::nullopt).hasValue());
    rt.reloadConversations();
    EXPECT_TRUE(TestSupport::settled(rt));
    const QString anonymous = QStringLiteral("U0123456789abcdef0123456789fedcba");

    struct Case
    {
        QString userId;
        QList<Booking::Entry> entries;
        QString body;
    };
    const QList<Case> cases{
        {anonymous, {{QStringLiteral("人數"), QStringLiteral("2 位")}, {QStringLiteral("座位"), QStringLiteral("靠窗")}},
         QStringLiteral("2 位・靠窗")},
        {anonymous, {}, QStringLiteral("顧客 …fedcba")},
        {named, {}, QStringLiteral("林太太")},
    };
    int n = 0;
    for (const Case &c : cases) {
        Booking b;
        b.userId = c.userId;
        b.date = QDate(2031, 3, 1).addDays(n++).toString(QStringLiteral("yyyy-MM-dd"));
        b.time = QStringLiteral("19:00");
        b.entries = c.entries;
        b.status = QStringLiteral("pending");
        b.createdAt = QDateTime::currentDateTimeUtc();
        const auto saved = rt.store()->saveBooking(b);
        ASSERT_TRUE(saved.hasValue());
        const auto before = logSnapshot();
        m.handleNewBooking(*saved, rt);
        EXPECT_TRUE(TestSupport::settled(rt));
        EXPECT_EQ(rt.bookings().size(), n) << "the bookings are read again";
        ASSERT_TRUE(waitUntil([&] { return !notifications(before, QStringLiteral("新預約")).isEmpty(); }));
        EXPECT_EQ(notifications(before, QStringLiteral("新預約")),
                  QStringList{QStringLiteral("新預約：") + saved->displayDate() + u"：" + c.body});
    }
    const QString calendar = rt.dataDirectory() + u'/' + OstrelApp::BookingCalendar::fileName;
    EXPECT_FALSE(QFile::exists(calendar)) << "no calendar writes";

    // With calendar writing on, the booking also goes to the account's calendar.
    edit(rt, [](AppSettings &s) { s.booking.addToCalendar = true; });
    Booking b;
    b.userId = anonymous;
    b.date = QStringLiteral("2031-04-01");
    b.status = QStringLiteral("pending");
    b.createdAt = QDateTime::currentDateTimeUtc();
    const auto saved = rt.store()->saveBooking(b);
    ASSERT_TRUE(saved.hasValue());
    m.handleNewBooking(*saved, rt);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(calendar); }));
    EXPECT_EQ(OstrelApp::BookingCalendar(calendar).uids().size(), 1);
}

TEST_F(AppModelProcessorsTest, WithTwoAccountsBookingAndQuoteTitlesNameTheAccount)
{
    const LineAccount a = uniqueAccount(QStringLiteral("甲店"));
    const LineAccount b = uniqueAccount(QStringLiteral("乙店"), 1);
    writeRegistry({a, b});
    AppModel &m = start();
    AccountRuntime &rt = *m.runtime(b.id);
    edit(rt, [](AppSettings &s) { s.booking.addToCalendar = false; });
    const QString customer = QStringLiteral("U0123456789abcdef0123456789a1b2c3");
    const auto before = logSnapshot();

    Booking booking;
    booking.userId = customer;
    booking.date = QStringLiteral("2031-05-02");
    booking.status = QStringLiteral("pending");
    booking.createdAt = QDateTime::currentDateTimeUtc();
    m.handleNewBooking(booking, rt);

    // Quote summaries are cut at 120 characters, counted as the reader sees them.
    QString long_;
    for (int i = 0; i < 150; ++i)
        long_ += QStringLiteral("👍🏽");
    QuoteRequest quote;
    quote.userId = customer;
    quote.entries = {Booking::Entry{QStringLiteral("需求"), long_}};
    m.handleNewQuote(quote, rt);
    m.handleNewQuote(QuoteRequest{.userId = customer}, rt);

    ASSERT_TRUE(waitUntil([&] { return notifications(before, QStringLiteral("【乙店】")).size() == 3; }));
    const QString summary = quote.summary();
    EXPECT_EQ(notifications(before, QStringLiteral("【乙店】")),
              (QStringList{QStringLiteral("【乙店】新預約：") + booking.displayDate() + QStringLiteral("：顧客 …a1b2c3"),
                           QStringLiteral("【乙店】新詢價單：顧客 …a1b2c3：") + summary.left(3 + 117 * 4),
                           QStringLiteral("【乙店】新詢價單：顧客 …a1b2c3：顧客送出了一張詢價單")}));
}

TEST_F(AppModelProcessorsTest, FinishedDialoguesReachTheNotificationsThroughTheCallbacks)
{
    ModelStandIn model;
    ASSERT_TRUE(model.listen());
    writeSettings(model.baseUrl());
    const LineAccount a = configured(QStringLiteral("甲店"));
    AppModel &m = startService({a});
    ASSERT_TRUE(waitUntil([&] { return m.ai().availability().isAvailable(); }, 10000));
    AccountRuntime &rt = *m.runtime(a.id);
    edit(rt, [](AppSettings &s) {
        s.rules.offHoursStart = s.rules.offHoursEnd = 0;
        s.booking.enabled = true;
        s.booking.askTime = false;
        s.booking.fields = {};
        s.booking.addToCalendar = false;
        s.quote.enabled = true;
        s.quote.fields = {BookingField{QUuid::createUuid(), QStringLiteral("需求"), QStringLiteral("請問需要什麼呢？"),
                                       BookingField::Kind::Text, true}};
    });
    const QString customer = user(0xbeef);
    answerProfile(customer, QStringLiteral("陳小姐"));
    const auto before = logSnapshot();

    // A booking: the model sees the wish, the dialogue takes the date and a yes.
    model.queueReply("POST", QStringLiteral("/v1/chat/completions"),
                     ModelStandIn::chatJson({{QStringLiteral("intent"), QStringLiteral("booking")},
                                             {QStringLiteral("confidence"), 0.9},
                                             {QStringLiteral("entities"), QJsonArray()}}));
    EXPECT_EQ(say(rt, customer, QStringLiteral("我要訂位")).outcome.kind, Kind::BookingStep);
    EXPECT_TRUE(rt.activeBookingUsers().contains(customer));
    model.queueReply("POST", QStringLiteral("/v1/chat/completions"), ModelStandIn::errorReply(500, QStringLiteral("busy")));
    EXPECT_EQ(say(rt, customer, QStringLiteral("明天")).outcome.kind, Kind::BookingStep);
    const ProcessedRecord confirmed = say(rt, customer, QStringLiteral("是"));
    ASSERT_EQ(confirmed.outcome.kind, Kind::BookingConfirmed);
    EXPECT_FALSE(rt.activeBookingUsers().contains(customer));
    ASSERT_EQ(rt.bookings().size(), 1);
    const Booking booking = rt.bookings().first();
    ASSERT_TRUE(waitUntil([&] { return !notifications(before, QStringLiteral("新預約")).isEmpty(); }));
    EXPECT_EQ(notifications(before, QStringLiteral("新預約")),
              QStringList{QStringLiteral("新預約：") + booking.displayDate() + QStringLiteral("：陳小姐")})
        << "no answers to show: the customer's name";

    // A quote request, opened by its trigger word, answered and sent.
    EXPECT_EQ(say(rt, customer, QStringLiteral("我要詢價")).outcome.kind, Kind::QuoteStep);
    EXPECT_TRUE(rt.activeQuoteUsers().contains(customer));
    const QString need = rt.settingsStore().current().quote.fields.first().schemaName();
    model.queueReply("POST", QStringLiteral("/v1/chat/completions"),
                     ModelStandIn::chatJson({{need, QStringLiteral("尾牙餐會")}, {QStringLiteral("wantsCancel"), false}}));
    EXPECT_EQ(say(rt, customer, QStringLiteral("尾牙餐會")).outcome.kind, Kind::QuoteStep);
    const ProcessedRecord done = say(rt, customer, QStringLiteral("是"));
    ASSERT_EQ(done.outcome.kind, Kind::QuoteDone);
    EXPECT_FALSE(rt.activeQuoteUsers().contains(customer));
    EXPECT_EQ(rt.pendingQuoteCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return !notifications(before, QStringLiteral("新詢價單")).isEmpty(); }));
    EXPECT_EQ(notifications(before, QStringLiteral("新詢價單")),
              QStringList{QStringLiteral("新詢價單：陳小姐：需求：尾牙餐會")});
}



// An account removed while the model is still answering one of its customers:
// the removal does not wait for the model, the answer that comes later is sent
// to nobody, and nothing the processor still used was freed under it.
// The route the server gets for a running account: the channel secret from the
// keychain cache without a turn on the keyring thread, and an intake that does
// not hold up its caller: told true once the body is in the account's journal
// (the processor then answers it), and false at once after the account's
// processor went.
TEST_F(AppModelProcessorsTest, TheRouteGivesTheCachedSecretAndAnIntakeThatDoesNotWait)
{
    const LineAccount a = configured(QStringLiteral("小店"));
    ASSERT_TRUE(saveFAQ(a.id, QStringLiteral("營業時間"), QStringLiteral("每天 10:00 到 20:00")));
    AppModel &m = startService({a});
    AccountRuntime &rt = *m.runtime(a.id);
    const std::optional<WebhookTarget> target = m.routes().target(a.id);
    ASSERT_TRUE(target.has_value());
    ASSERT_TRUE(target->cachedSecret && target->intakeThen);
    {
        KeychainStore::Hold hold; // as while the desktop asks to unlock the keyring
        EXPECT_EQ(target->cachedSecret(), std::optional<std::optional<QString>>(std::in_place, secretOf(a.id)));
        EXPECT_TRUE(hold.isHolding()) << "the peek waited for the keyring thread";
    }

    const QString customer = user(0xc7);
    answerProfile(customer, QStringLiteral("陳小姐"));
    const auto body = LineWebhookBody::decode(textBody(customer, QStringLiteral("營業時間")));
    ASSERT_TRUE(body.has_value());
    std::atomic<int> told{0};
    std::atomic<bool> taken{false};
    target->intakeThen(*body, [&](bool wasTaken) {
        taken = wasTaken;
        ++told;
    });
    ASSERT_TRUE(waitUntil([&] { return told.load() == 1; }));
    EXPECT_TRUE(taken.load());
    ASSERT_TRUE(waitUntil([&] { return !rt.recentRecords().isEmpty(); }, 15000));
    EXPECT_EQ(rt.recentRecords()[0].question, QStringLiteral("營業時間"));
    EXPECT_EQ(rt.recentRecords()[0].outcome.kind, Kind::Faq);
    EXPECT_EQ(line.requestsTo("POST", QStringLiteral("/v2/bot/message/reply")).size(), 1);

    // The account goes, and its processor with it: a copy of the route taken
    // earlier takes nothing more, and says so before it returns.
    ASSERT_TRUE(runCoro(m.deleteAccount(m.runtime(a.id)), 15000));
    std::atomic<int> toldLate{0};
    std::atomic<bool> takenLate{true};
    target->intakeThen(*body, [&](bool wasTaken) {
        takenLate = wasTaken;
        ++toldLate;
    });
    EXPECT_EQ(toldLate.load(), 1);
    EXPECT_FALSE(takenLate.load());
    EXPECT_EQ(told.load(), 1);
}

TEST_F(AppModelProcessorsTest, RemovingAnAccountDuringAModelAnswerFreesNothingTheAnswerStillUses)
{
    ModelStandIn model;
    ASSERT_TRUE(model.listen());
    writeSettings(model.baseUrl());
    const LineAccount a = configured(QStringLiteral("甲店"));
    const LineAccount b = configured(QStringLiteral("乙店"));
    AppModel &m = startService({a, b});
    ASSERT_TRUE(waitUntil([&] { return m.ai().availability().isAvailable(); }, 10000));
    holdTheNextModelAnswer(model);
    const QString customer = user(0xdead);
    answerProfile(customer, QStringLiteral("王先生"));
    ASSERT_EQ(post(a.id, textBody(customer, QStringLiteral("你們的招牌是什麼"))), 200);
    ASSERT_TRUE(waitUntil([&] { return model.heldCount() == 1; }, 10000));

    ASSERT_TRUE(runCoro(m.deleteAccount(m.runtime(a.id)), 15000));
    EXPECT_EQ(m.runtime(a.id), nullptr);
    line.clearRequests();

    // The model answers only now; the chain goes on with the account's shared
    // settings and retriever, and sends nothing.
    model.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return model.pendingCount() == 0; }, 10000));
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(line.requestsTo("POST", QStringLiteral("/v2/bot/message/reply")).isEmpty());
    EXPECT_TRUE(line.requestsTo("POST", QStringLiteral("/v2/bot/message/push")).isEmpty());
    // The other account goes on as before.
    EXPECT_NE(m.runtime(b.id), nullptr);
    EXPECT_TRUE(m.runtime(b.id)->hasProcessor());
}

// Quitting while the model answers: the shutdown does not wait for the model.
// After the processor's patience the model's calls end; the answer comes back
// to the processor as a failure before the quit is over, and the stopped
// processor answers nobody (its coroutines unwind instead of waiting for ever),
// so the unanswered message waits in the account's journal for the next start.
TEST_F(AppModelProcessorsTest, QuittingDuringAModelAnswerLeavesTheMessageInTheJournal)
{
    ModelStandIn model;
    ASSERT_TRUE(model.listen());
    writeSettings(model.baseUrl());
    const LineAccount a = configured(QStringLiteral("甲店"));
    AppModel &m = startService({a});
    ASSERT_TRUE(waitUntil([&] { return m.ai().availability().isAvailable(); }, 10000));
    holdTheNextModelAnswer(model);
    const QString customer = user(0xcafe);
    answerProfile(customer, QStringLiteral("李小姐"));
    ASSERT_EQ(post(a.id, textBody(customer, QStringLiteral("可以外送嗎"))), 200);
    ASSERT_TRUE(waitUntil([&] { return model.heldCount() == 1; }, 10000));

    // Bounded by the processors' patience, not by the model.
    const auto beforeQuit = logSnapshot();
    ASSERT_TRUE(runCoro(m.shutDown(), 12000));
    // The event came back through the whole chain to its delivery, which a
    // stopped processor skips.
    const QString skipped = QStringLiteral("服務已停止，不再回覆 …") + customer.right(6);
    const QStringList queued = messagesSince(beforeQuit, QStringLiteral("queue"));
    EXPECT_TRUE(std::any_of(queued.begin(), queued.end(), [&](const QString &line) { return line.endsWith(skipped); }))
        << queued.join(u'\n').toStdString();
    EXPECT_TRUE(line.requestsTo("POST", QStringLiteral("/v2/bot/message/reply")).isEmpty());
    EXPECT_TRUE(line.requestsTo("POST", QStringLiteral("/v2/bot/message/push")).isEmpty());
    destroyModel();
    model.releaseAll();
    line.clearRequests();
    QCoreApplication::processEvents();

    auto journal = WebhookJournal::open(QDir(AppPaths::accountDirectory(a.id)).filePath(QStringLiteral("intake.sqlite")));
    ASSERT_TRUE(journal.hasValue());
    const auto waiting = (*journal)->next(0, 10);
    ASSERT_TRUE(waiting.hasValue());
    ASSERT_EQ(waiting->size(), 1);
    EXPECT_EQ(waiting->at(0).event.message->text, QStringLiteral("可以外送嗎"));
    EXPECT_TRUE(line.requestsTo("POST", QStringLiteral("/v2/bot/message/reply")).isEmpty());
}

} // namespace
