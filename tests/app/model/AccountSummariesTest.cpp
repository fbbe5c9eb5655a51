// The derived views of an account's mirrors (one row per customer, the waiting,
// quote, booking and gap counts, the look-ups of the chat page) and the model's
// joins across accounts, over real account databases whose rows carry the
// times of a test clock.
#include "ModelFixture.h"
#include "app/model/Settled.h"

#include "app/model/AccountRuntime.h"

#include "core/line/InboundMedia.h"
#include "core/store/KnowledgeStore.h"

#include <QTimeZone>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using Summary = AccountRuntime::ConversationSummary;

namespace {

// LINE user IDs: "U" and 32 hexadecimal digits.
QString user(int n)
{
    return u'U' + QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
}

class AccountSummariesTest : public TestSupport::ModelFixture
{
protected:
    // The account's database with the test's clock: every row written through
    // it carries the time `at(tick)`.
    std::shared_ptr<KnowledgeStore> database(const LineAccount &a)
    {
        auto opened = KnowledgeStore::open(AppPaths::accountDirectory(a.id) + u"/ostrel.sqlite",
                                           [this] { return at(m_tick); });
        EXPECT_TRUE(opened.hasValue());
        return opened ? *opened : nullptr;
    }

    std::unique_ptr<AccountRuntime> runtimeOf(const LineAccount &a)
    {
        auto created = AccountRuntime::create(a, false);
        EXPECT_TRUE(created.hasValue());
        if (created) {
            EXPECT_TRUE(TestSupport::settled(**created));
        }
        return created ? std::move(*created) : nullptr;
    }

    // Whole seconds, an hour ago: human modes written at these times still run.
    QDateTime at(qint64 tick) const { return m_start.addSecs(tick); }
    void write(KnowledgeStore &db, qint64 tick, const QString &userId, const QString &role, const QString &text,
               const QString &source = QString())
    {
        m_tick = tick;
        ASSERT_TRUE(db.appendMessage(userId, role, text, source).hasValue());
    }

    static Summary rowOf(const QList<Summary> &rows, const QString &userId)
    {
        for (const Summary &row : rows) {
            if (row.userId == userId)
                return row;
        }
        ADD_FAILURE() << "no row for " << userId.toStdString();
        return {};
    }

    static Booking booking(const QString &userId, const QString &date, const QString &time, const QString &status)
    {
        Booking b;
        b.userId = userId;
        b.date = date;
        b.time = time;
        b.status = status;
        b.createdAt = QDateTime::currentDateTimeUtc();
        return b;
    }

    static QString day(int offset)
    {
        return KnowledgeStore::dayKey(QDateTime::currentDateTime().addDays(offset));
    }

    const QDateTime m_start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, QTimeZone::utc());
    qint64 m_tick = 0;
};

TEST_F(AccountSummariesTest, ACustomerWaitsWhileTheirOwnTextIsTheNewestMessage)
{
    const LineAccount a = uniqueAccount(QStringLiteral("小店"));
    const auto rt = runtimeOf(a);
    ASSERT_TRUE(rt);
    EXPECT_TRUE(rt->conversationSummaries().isEmpty()) << "no messages, no rows";
    EXPECT_EQ(rt->awaitingCount(), 0);

    const auto db = database(a);
    ASSERT_TRUE(db);
    InboundMedia::Attachment sticker;
    sticker.kind = InboundMedia::Kind::Sticker;
    sticker.packageId = QStringLiteral("1");
    sticker.stickerId = QStringLiteral("2");
    struct Case
    {
        QString label;
        QString role;
        QString source;
        bool waiting;
    };
    const QList<Case> cases{
        {QStringLiteral("own text"), QStringLiteral("user"), QString(), true},
        {QStringLiteral("automatic answer"), QStringLiteral("assistant"), QStringLiteral("faq:1"), false},
        {QStringLiteral("staff answer"), QStringLiteral("staff"), QStringLiteral("manual"), false},
        {QStringLiteral("photo"), QStringLiteral("user"), InboundMedia::sourcePrefix + u"a.jpg", false},
        {QStringLiteral("bare photo"), QStringLiteral("user"), QStringLiteral("image"), false},
        {QStringLiteral("sticker"), QStringLiteral("user"), sticker.source(), false},
        {QStringLiteral("ignore word"), QStringLiteral("user"), QStringLiteral("ignored"), false},
        {QStringLiteral("menu button"), QStringLiteral("user"), QStringLiteral("postback"), true},
    };
    for (int i = 0; i < cases.size(); ++i) {
        // Each customer asked first; then the case's message is the newest.
        write(*db, 10 * i, user(i + 1), QStringLiteral("user"), QStringLiteral("請問"));
        write(*db, 10 * i + 1, user(i + 1), cases[i].role, cases[i].label, cases[i].source);
    }
    rt->reloadConversations();
    EXPECT_TRUE(TestSupport::settled(*rt));
    const QList<Summary> rows = rt->conversationSummaries();
    ASSERT_EQ(rows.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        const Summary row = rowOf(rows, user(i + 1));
        EXPECT_EQ(row.awaitingReply, cases[i].waiting) << cases[i].label.toStdString();
        EXPECT_EQ(row.lastText, cases[i].label);
        EXPECT_EQ(row.lastDate, at(10 * i + 1));
        EXPECT_EQ(row.accountId, a.id);
        EXPECT_EQ(row.id(), a.id + u'/' + user(i + 1));
    }
    // Newest first.
    EXPECT_EQ(rows.first().userId, user(int(cases.size())));
    EXPECT_EQ(rows.last().userId, user(1));
    EXPECT_EQ(rt->awaitingCount(), 2);

    // An answer to the first customer ends the wait.
    write(*db, 200, user(1), QStringLiteral("assistant"), QStringLiteral("您好"), QStringLiteral("faq:1"));
    rt->reloadConversations();
    EXPECT_TRUE(TestSupport::settled(*rt));
    EXPECT_FALSE(rowOf(rt->conversationSummaries(), user(1)).awaitingReply);
    EXPECT_EQ(rt->conversationSummaries().first().userId, user(1));
    EXPECT_EQ(rt->awaitingCount(), 1);
}

TEST_F(AccountSummariesTest, NamesNotesAndHumanModeFillTheRow)
{
    const LineAccount a = uniqueAccount(QStringLiteral("小店"));
    const auto db = database(a);
    ASSERT_TRUE(db);
    const QString named = user(0xa1);
    const QString anonymous = QStringLiteral("U0123456789abcdef0123456789abc123");
    const QString blocked = user(0xb1);
    const QString tagged = user(0xc1);
    ASSERT_TRUE(db->saveProfile(named, QStringLiteral("王小明"), std::nullopt).hasValue());
    write(*db, 1, named, QStringLiteral("user"), QStringLiteral("在嗎"));
    write(*db, 2, anonymous, QStringLiteral("user"), QStringLiteral("你好"));
    write(*db, 3, blocked, QStringLiteral("user"), QStringLiteral("廣告"));
    write(*db, 4, tagged, QStringLiteral("user"), QStringLiteral("訂位"));
    CustomerNote block = CustomerNote::empty(blocked, QDateTime::currentDateTimeUtc());
    block.blocked = true;
    db->saveCustomerNote(block);
    CustomerNote tags = CustomerNote::empty(tagged, QDateTime::currentDateTimeUtc());
    tags.tags = {QStringLiteral("常客"), QStringLiteral("素食")};
    db->saveCustomerNote(tags);
    m_tick = 5;
    ASSERT_TRUE(db->setHumanMode(named, 180, QStringLiteral("命中轉人工關鍵字")).hasValue());

    const auto rt = runtimeOf(a);
    ASSERT_TRUE(rt);
    const QList<Summary> rows = rt->conversationSummaries();
    ASSERT_EQ(rows.size(), 4);

    const Summary first = rowOf(rows, named);
    EXPECT_EQ(first.name, QStringLiteral("王小明"));
    ASSERT_TRUE(first.humanUntil.has_value());
    ASSERT_EQ(rt->humanModes().size(), 1);
    EXPECT_EQ(*first.humanUntil, rt->humanModes().first().second);
    EXPECT_TRUE(first.tags.isEmpty());
    EXPECT_FALSE(first.blocked);
    EXPECT_TRUE(first.awaitingReply) << "a customer without a note waits";

    const Summary second = rowOf(rows, anonymous);
    EXPECT_EQ(second.name, QStringLiteral("顧客 …abc123"));
    EXPECT_FALSE(second.humanUntil.has_value());
    EXPECT_EQ(rt->customerName(anonymous), QStringLiteral("顧客 …abc123"));

    const Summary third = rowOf(rows, blocked);
    EXPECT_TRUE(third.blocked);
    EXPECT_FALSE(third.awaitingReply) << "a blocked customer never waits";

    const Summary fourth = rowOf(rows, tagged);
    EXPECT_EQ(fourth.tags, (QStringList{QStringLiteral("常客"), QStringLiteral("素食")}));
    EXPECT_FALSE(fourth.blocked);
    EXPECT_TRUE(fourth.awaitingReply) << "a note that does not block leaves the wait";
    EXPECT_EQ(rt->awaitingCount(), 3);
}

TEST_F(AccountSummariesTest, CountsAndLookUpsReadTheMirrors)
{
    const LineAccount a = uniqueAccount(QStringLiteral("小店"));
    const auto db = database(a);
    ASSERT_TRUE(db);
    const QString alice = user(1);
    const QString bob = user(2);

    // Quotes: the pending ones count, the newest pending one per customer is looked up.
    const auto quote = [&](const QString &who, QuoteRequest::Status status, qint64 tick, const QString &need) {
        QuoteRequest q;
        q.userId = who;
        q.entries = {Booking::Entry{QStringLiteral("需求"), need}};
        q.status = status;
        q.createdAt = q.updatedAt = at(tick);
        EXPECT_TRUE(db->saveQuote(q, false).hasValue());
    };
    quote(alice, QuoteRequest::Status::Pending, 1, QStringLiteral("舊的"));
    quote(alice, QuoteRequest::Status::Pending, 3, QStringLiteral("新的"));
    quote(alice, QuoteRequest::Status::Quoted, 4, QStringLiteral("報過價"));
    quote(bob, QuoteRequest::Status::Incomplete, 5, QStringLiteral("未完成"));

    // Bookings: past ones count by status; only today's and later ones that are
    // not cancelled are upcoming, by date and then time.
    for (const Booking &b : {booking(alice, day(-1), QStringLiteral("10:00"), QStringLiteral("pending")),
                             booking(alice, day(0), QStringLiteral("18:30"), QStringLiteral("pending")),
                             booking(bob, day(0), QStringLiteral("09:15"), QStringLiteral("confirmed")),
                             booking(bob, day(0), QStringLiteral("12:00"), QStringLiteral("cancelled")),
                             booking(alice, day(2), QString(), QStringLiteral("pending")),
                             booking(bob, day(1), QStringLiteral("08:00"), QStringLiteral("done"))}) {
        ASSERT_TRUE(db->saveBooking(b).hasValue());
    }

    // Gaps: two groups of three questions each.
    for (int i = 0; i < 3; ++i) {
        db->recordGap(alice, QStringLiteral("可以帶狗嗎"), QStringLiteral("沒有答案"));
        db->recordGap(bob, QStringLiteral("有沒有插座"), QStringLiteral("沒有答案"));
    }

    // Hand-off requests: Alice's first; staff answered her at the same moment.
    // Bob's staff message is older than his request.
    m_tick = 10;
    ASSERT_TRUE(db->addHandoffRequest(alice, QStringLiteral("命中轉人工關鍵字"), QStringLiteral("找專人")));
    write(*db, 10, alice, QStringLiteral("staff"), QStringLiteral("我來幫您"));
    write(*db, 19, bob, QStringLiteral("staff"), QStringLiteral("之前的回覆"));
    m_tick = 20;
    ASSERT_TRUE(db->addHandoffRequest(bob, QStringLiteral("顧客同意轉人工"), QStringLiteral("要")));

    const auto rt = runtimeOf(a);
    ASSERT_TRUE(rt);
    EXPECT_EQ(rt->pendingQuoteCount(), 2);
    ASSERT_TRUE(rt->pendingQuote(alice).has_value());
    EXPECT_EQ(rt->pendingQuote(alice)->entries.first().value, QStringLiteral("新的"));
    EXPECT_FALSE(rt->pendingQuote(bob).has_value());

    EXPECT_EQ(rt->bookingCount(QStringLiteral("pending")), 3) << "past bookings count too";
    EXPECT_EQ(rt->bookingCount(QStringLiteral("cancelled")), 1);
    EXPECT_EQ(rt->bookingCount(QStringLiteral("unknown")), 0);
    const QList<Booking> upcoming = rt->upcomingBookings();
    QStringList order;
    for (const Booking &b : upcoming)
        order << b.date + u' ' + b.time;
    EXPECT_EQ(order, (QStringList{day(0) + QStringLiteral(" 09:15"), day(0) + QStringLiteral(" 18:30"),
                                  day(1) + QStringLiteral(" 08:00"), day(2) + u' '}));
    EXPECT_EQ(rt->pendingBookingCount(), 2) << "yesterday's pending booking is not upcoming";

    EXPECT_EQ(rt->gaps().size(), 2);
    EXPECT_EQ(rt->openGapCount(), 6) << "questions, not groups";

    ASSERT_EQ(rt->handoffRequests().size(), 2);
    const auto aliceRequest = rt->openHandoff(alice);
    const auto bobRequest = rt->openHandoff(bob);
    ASSERT_TRUE(aliceRequest && bobRequest);
    EXPECT_FALSE(rt->openHandoff(user(3)).has_value());
    EXPECT_EQ(aliceRequest->createdAt, at(10));
    EXPECT_TRUE(rt->staffReplied(*aliceRequest)) << "a staff message at the request's own time counts";
    EXPECT_FALSE(rt->staffReplied(*bobRequest)) << "only older staff messages";

    // A customer without a note gets a fresh one, and nothing is stored.
    const CustomerNote fresh = rt->note(user(9));
    EXPECT_EQ(fresh.userId, user(9));
    EXPECT_TRUE(fresh.tags.isEmpty());
    EXPECT_TRUE(fresh.memo.isEmpty());
    EXPECT_FALSE(fresh.blocked);
    EXPECT_TRUE(fresh.updatedAt.isValid());
    rt->reloadConversations();
    EXPECT_TRUE(TestSupport::settled(*rt));
    EXPECT_TRUE(rt->customerNotes().isEmpty());
    EXPECT_TRUE(db->allCustomerNotes().isEmpty());
}

TEST_F(AccountSummariesTest, TheModelJoinsEveryAccountsRowsAndRequests)
{
    const LineAccount first = uniqueAccount(QStringLiteral("甲店"));
    const LineAccount second = uniqueAccount(QStringLiteral("乙店"), 1);
    {
        const auto dbA = database(first);
        const auto dbB = database(second);
        ASSERT_TRUE(dbA && dbB);
        // The second account's customer wrote at the same moment as the first's.
        write(*dbB, 5, user(0xb1), QStringLiteral("user"), QStringLiteral("乙的顧客"));
        write(*dbA, 5, user(0xa1), QStringLiteral("user"), QStringLiteral("甲的顧客"));
        write(*dbB, 6, user(0xb2), QStringLiteral("user"), QStringLiteral("乙的新顧客"));
        write(*dbA, 1, user(0xa2), QStringLiteral("user"), QStringLiteral("甲的舊顧客"));
        write(*dbA, 2, user(0xa2), QStringLiteral("staff"), QStringLiteral("回覆"));
        m_tick = 30;
        ASSERT_TRUE(dbA->addHandoffRequest(user(0xa1), QString(), QStringLiteral("找人")));
        m_tick = 20;
        ASSERT_TRUE(dbB->addHandoffRequest(user(0xb1), QString(), QStringLiteral("找人")));
        m_tick = 40;
        ASSERT_TRUE(dbB->addHandoffRequest(user(0xb2), QString(), QStringLiteral("找人")));
    }
    writeRegistry({first, second});
    AppModel &m = start();
    ASSERT_EQ(m.runtimes().size(), 2);

    QStringList rows;
    for (const Summary &row : m.allConversationSummaries())
        rows << row.id();
    EXPECT_EQ(rows, (QStringList{second.id + u'/' + user(0xb2), first.id + u'/' + user(0xa1),
                                 second.id + u'/' + user(0xb1), first.id + u'/' + user(0xa2)}))
        << "newest first; at equal times the earlier account first";
    EXPECT_EQ(m.totalAwaiting(), 3);
    EXPECT_EQ(m.totalOpenHandoffs(), 3);

    QStringList requests;
    for (const auto &[accountId, request] : m.allHandoffRequests())
        requests << accountId + u'/' + request.userId;
    EXPECT_EQ(requests, (QStringList{second.id + u'/' + user(0xb1), first.id + u'/' + user(0xa1),
                                     second.id + u'/' + user(0xb2)}))
        << "oldest first";
}

} // namespace
