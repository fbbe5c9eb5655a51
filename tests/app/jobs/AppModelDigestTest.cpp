// The daily digest on the test's clock: due at the first run at or after its
// time and once a day; marked as sent only when an owner got it (a day on which
// every push failed is tried again); partial failures; and the digest's text,
// whose figures are read off the GUI thread.
#include "JobsFixture.h"
#include "QueueHold.h"
#include "app/model/Settled.h"
#include "core/errors/ErrorText.h"
#include "core/store/SqlConnection.h"

#include <sqlite3.h>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using TestSupport::ownerA;
using TestSupport::ownerB;
using TestSupport::pushPath;
using TestSupport::runCoro;
using TestSupport::StandInAnswer;

namespace {

const QString heading = QStringLiteral("【甲店・本日摘要】");

class AppModelDigestTest : public TestSupport::JobsFixture
{
protected:
    // The 21:00 set here is what the run times in the tests lean on; moving it means moving them
    // as well.
    AppModel &startDigest(const QString &owners = ownerA)
    {
        return startWith({a}, 1, [&](AppSettings &s) {
            s.handoffNotifyUserIds = owners;
            s.digest.enabled = true;
            s.digest.hour = 21;
            s.digest.minute = 0;
        });
    }

    // Returns once the run has ended or 15 seconds have passed, so pushes can be counted straight
    // afterwards. The clock stays at the given time.
    void runAt(AppModel &m, const QDate &day, const QTime &time)
    {
        clock().setNow(QDateTime(day, time));
        EXPECT_TRUE(runCoro(m.runDigestIfDue(), 15000));
    }

    int digests() const
    {
        // Both iterators have to come from one list; calling pushedTexts() twice could pair the
        // ends of two different ones.
        const QStringList texts = pushedTexts();
        return int(std::count_if(texts.begin(), texts.end(), [](const QString &t) { return t.startsWith(heading); }));
    }

    // Opens a store of its own on the account's file, so it shows what was written to disk rather
    // than what the running account holds in memory.
    QString storedLastSentDay() const
    {
        return SettingsStore(AppPaths::accountDirectory(a.id) + QStringLiteral("/settings.json")).current().digest.lastSentDay;
    }

    // The digest's text as the model composes it now.
    static QStringList textLines(AppModel &m, const QString &accountId)
    {
        // The outer optional is runCoro's and is empty when the coroutine did not finish in time;
        // the inner one is the model's and is empty when the account has no text.
        const std::optional<std::optional<QString>> text = runCoro(m.digestText(accountId, UsagePeriod::Today));
        EXPECT_TRUE(text && *text) << "no text for the account";
        // An empty list lets the caller's size check stop the test, where dereferencing a missing
        // text would be undefined.
        return text && *text ? (*text)->split(u'\n') : QStringList();
    }

    // Read once per test, so a test that runs past midnight still compares against the day it
    // began with.
    const QDate today = QDate::currentDate();
};

TEST_F(AppModelDigestTest, GoesOutAtTheFirstRunAtOrAfterItsTimeOncePerDay)
{
    AppModel &m = startDigest();
    AccountRuntime &rt = *m.runtime(a.id);
    const QDate tomorrow = today.addDays(1);

    runAt(m, today, QTime(20, 59, 59));
    EXPECT_EQ(digests(), 0);
    runAt(m, today, QTime(21, 0, 0));
    EXPECT_EQ(digests(), 1);
    const QString day = today.toString(QStringLiteral("yyyy-MM-dd"));
    // The day has to reach the live settings, the saved copy and the file alike; a copy left
    // behind would still hold the old day.
    EXPECT_EQ(rt.settings().digest.lastSentDay, day);
    EXPECT_EQ(rt.savedSettings().digest.lastSentDay, day);
    EXPECT_EQ(storedLastSentDay(), day);
    runAt(m, today, QTime(23, 30));
    EXPECT_EQ(digests(), 1);
    // A new date alone does not make the digest due: at 20:00 its time has not come, although
    // yesterday's mark no longer applies.
    runAt(m, tomorrow, QTime(20, 0));
    EXPECT_EQ(digests(), 1);
    runAt(m, tomorrow, QTime(21, 5));
    EXPECT_EQ(digests(), 2);
    EXPECT_EQ(storedLastSentDay(), tomorrow.toString(QStringLiteral("yyyy-MM-dd")));
}

TEST_F(AppModelDigestTest, ADayOnWhichEveryPushFailedIsTriedAgain)
{
    AppModel &m = startDigest();
    AccountRuntime &rt = *m.runtime(a.id);
    line.on("POST", pushPath, StandInAnswer::json(500, QJsonObject{{QStringLiteral("message"), QStringLiteral("server error")}}));
    const auto before = logSnapshot();

    clock().setNow(QDateTime(today, QTime(21, 0)));
    // Called directly because runDigestIfDue() hands back no result. The flag asks for the day to
    // be marked on success; the inner optional carries the failure text and is empty when all went
    // well.
    const std::optional<std::optional<QString>> result = runCoro(m.sendDigest(&rt, true), 15000);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->has_value()) << "the failure comes back";
    EXPECT_TRUE(rt.settings().digest.lastSentDay.isEmpty());
    EXPECT_TRUE(storedLastSentDay().isEmpty());
    const QStringList logged = messagesSince(before, QStringLiteral("digest"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_FALSE(logged.first().contains(QStringLiteral("已送出"))) << "a failure is not logged as sent";

    line.on("POST", pushPath, StandInAnswer::json(200, {}));
    // The failed push carried the heading too and would make digests() return 2 below.
    line.clearRequests();
    // One minute after the failed try, which is as long as the first wait lasts.
    runAt(m, today, QTime(21, 1));
    EXPECT_EQ(digests(), 1) << "a later run of the same day tries again";
    EXPECT_EQ(storedLastSentDay(), today.toString(QStringLiteral("yyyy-MM-dd")));
}

// A day whose pushes all fail is tried again after a wait that doubles with each
// failure, never on every tick, and every try of that day's digest to an owner
// goes under one retry key.
TEST_F(AppModelDigestTest, AFailedDayIsTriedAgainAfterLongerWaitsUnderOneRetryKey)
{
    AppModel &m = startDigest();
    line.on("POST", pushPath, StandInAnswer::json(500, QJsonObject{{QStringLiteral("message"), QStringLiteral("server error")}}));
    const auto before = logSnapshot();
    // Counts from the start of the test, since the requests are not cleared here; the table's
    // figures are therefore running totals.
    const auto tries = [&] { return line.requestsTo("POST", pushPath).size(); };

    // (time of the run, pushes made by then)
    const struct
    {
        QTime at;
        qsizetype pushes;
    } runs[] = {
        {QTime(21, 0, 0), 1},  {QTime(21, 0, 10), 1}, {QTime(21, 0, 50), 1}, // waits a minute
        {QTime(21, 1, 0), 2},  {QTime(21, 2, 0), 2},                       // then two
        {QTime(21, 3, 0), 3},  {QTime(21, 6, 59), 3},                      // then four
        {QTime(21, 7, 0), 4},
    };
    // Each wait runs from the last try, not from the last run: 21:00 plus one minute gives 21:01,
    // plus two gives 21:03, plus four gives 21:07. The runs in between must leave both the count
    // and the wait as they are.
    for (const auto &run : runs) {
        runAt(m, today, run.at);
        EXPECT_EQ(tries(), run.pushes) << run.at.toString().toStdString();
    }
    QSet<QByteArray> keys;
    for (const auto &push : line.requestsTo("POST", pushPath))
        keys.insert(push.header("X-Line-Retry-Key"));
    EXPECT_EQ(keys.size(), 1) << "one retry key for the day's digest to the owner";
    // Four pushes without the header would also collapse into one entry, an empty one, so the size
    // alone proves nothing.
    EXPECT_FALSE(keys.contains(QByteArray()));
    const QStringList logged = messagesSince(before, QStringLiteral("digest"));
    EXPECT_EQ(logged.size(), 4) << "one warning per try, not per tick";
    EXPECT_TRUE(storedLastSentDay().isEmpty());

    // The next try that gets through marks the day; LINE's 409 for a key it
    // already took counts as delivered.
    line.on("POST", pushPath, StandInAnswer::json(409, QJsonObject{{QStringLiteral("message"), QStringLiteral("conflict")}}));
    // The fourth failure was at 21:07 and the wait is now eight minutes, so 21:15 is the first
    // moment a fifth try is due.
    runAt(m, today, QTime(21, 15, 0));
    EXPECT_EQ(tries(), 5);
    EXPECT_EQ(storedLastSentDay(), today.toString(QStringLiteral("yyyy-MM-dd")));
    runAt(m, today, QTime(23, 0, 0));
    EXPECT_EQ(tries(), 5);
}

// Refusals that cannot pass the same day stop the day's tries; the next day
// tries again, and a refusal that may pass (a rate limit) is only waited out.
TEST_F(AppModelDigestTest, ARefusalThatHoldsForTheDayStopsTheDaysTries)
{
    // Both of these come with status 429; the message is all that tells a spent monthly quota from
    // a passing rate limit.
    const QJsonObject monthly{{QStringLiteral("message"), QStringLiteral("You have reached your monthly limit.")}};
    const QJsonObject rate{{QStringLiteral("message"), QStringLiteral("The API rate limit has been exceeded.")}};
    const struct
    {
        const char *name;
        StandInAnswer answer;
        bool givenUp;
    } cases[] = {
        {"unknown owner", StandInAnswer::json(400, QJsonObject{{QStringLiteral("message"), QStringLiteral("The property, 'to', in the request body is invalid")}}), true},
        {"forbidden", StandInAnswer::json(403, QJsonObject{{QStringLiteral("message"), QStringLiteral("forbidden")}}), true},
        {"monthly limit", StandInAnswer::json(429, monthly), true},
        {"rate limit", StandInAnswer::json(429, rate), false},
    };
    AppModel &m = startDigest();
    int day = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A date of its own for each case, because the model is shared: a day given up or waited
        // out in one case must not hold back the next.
        const QDate date = today.addDays(day++);
        line.on("POST", pushPath, c.answer);
        line.clearRequests();
        const auto before = logSnapshot();
        runAt(m, date, QTime(21, 0));
        ASSERT_EQ(line.requestsTo("POST", pushPath).size(), 1);
        const QStringList logged = messagesSince(before, QStringLiteral("digest"));
        ASSERT_EQ(logged.size(), 1);
        // The log line's ending tells the operator whether more tries follow today.
        EXPECT_EQ(logged.first().endsWith(QStringLiteral("（今天不再重試）")), c.givenUp) << logged.first().toStdString();
        runAt(m, date, QTime(22, 0));
        runAt(m, date, QTime(23, 59));
        // 22:00 and 23:59 lie well beyond the first waits of one and two minutes, so a refusal
        // that may pass gives 1 + 2 = 3 pushes, while one that holds for the day stays at 1.
        EXPECT_EQ(line.requestsTo("POST", pushPath).size(), c.givenUp ? 1 : 3);
    }
    // A new day is due again.
    line.on("POST", pushPath, StandInAnswer::json(200, {}));
    line.clearRequests();
    // The loop leaves day at 4, a date no case has used.
    runAt(m, today.addDays(day), QTime(21, 0));
    EXPECT_EQ(digests(), 1);
}

TEST_F(AppModelDigestTest, OneFailingOwnerOfTwoStillMarksTheDayAndSaysSo)
{
    AppModel &m = startDigest(ownerA + u'\n' + ownerB);
    AccountRuntime &rt = *m.runtime(a.id);
    line.onNext("POST", pushPath, StandInAnswer::json(500, QJsonObject{{QStringLiteral("message"), QStringLiteral("server error")}}));
    // Taken as a baseline, since start-up may already have counted pushes.
    const qint64 counted = rt.store()->todayStats()->pushNotify;
    const auto before = logSnapshot();

    clock().setNow(QDateTime(today, QTime(21, 0)));
    const std::optional<std::optional<QString>> result = runCoro(m.sendDigest(&rt, true), 15000);
    // A partial failure still returns its text, though the day is marked: one owner got the
    // digest, and another try would send it to that owner again.
    ASSERT_TRUE(result.has_value() && result->has_value());
    EXPECT_EQ(pushedTo(), (QStringList{ownerA, ownerB}));
    // Two pushes were made but one was delivered, and the counter takes in delivered ones.
    EXPECT_EQ(rt.store()->todayStats()->pushNotify, counted + 1);
    EXPECT_EQ(storedLastSentDay(), today.toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(messagesSince(before, QStringLiteral("digest")),
              QStringList{QStringLiteral("[甲店] 已送出每日摘要（部分失敗：") + **result + QStringLiteral("）")});
}

TEST_F(AppModelDigestTest, WithoutOwnersNothingIsSentOrMarkedAndATestSendMarksNothing)
{
    AppModel &m = startDigest();
    AccountRuntime &rt = *m.runtime(a.id);
    // An entry that is not a LINE user id is dropped, which leaves the list as good as empty.
    edit(rt, [](AppSettings &s) { s.handoffNotifyUserIds = QStringLiteral("not-an-id"); });
    const std::optional<std::optional<QString>> none = runCoro(m.sendDigest(&rt, true), 15000);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, std::optional<QString>(QStringLiteral("尚未設定通知對象")));
    EXPECT_TRUE(line.requests().isEmpty());

    edit(rt, [](AppSettings &s) { s.handoffNotifyUserIds = ownerA; });
    // With the flag off this is the operator's test send: it is delivered like the real one, but
    // leaves the day open so the scheduled digest still goes out.
    const std::optional<std::optional<QString>> test = runCoro(m.sendDigest(&rt, false), 15000);
    ASSERT_TRUE(test.has_value());
    EXPECT_FALSE(test->has_value());
    EXPECT_EQ(digests(), 1);
    EXPECT_TRUE(storedLastSentDay().isEmpty());
}

TEST_F(AppModelDigestTest, TheTextListsFiveHandoffsAndTheRestAsACount)
{
    AppModel &m = startDigest();
    AccountRuntime &rt = *m.runtime(a.id);
    QStringList users;
    for (int i = 0; i < 7; ++i) {
        // Pads the number to 32 digits, so user 3 ends in 000003, and those last six characters
        // are what the digest shows.
        const QString user = QStringLiteral("U%1").arg(i, 32, 10, QChar(u'0'));
        users << user;
        ASSERT_TRUE(rt.store()->addHandoffRequest(user, QStringLiteral("顧客要求真人（關鍵字）"),
                                                  QStringLiteral("請問這個週末可以幫我安排兩位大人一位小孩嗎謝謝你們"))
                        .has_value());
    }
    rt.reloadConversations();
    EXPECT_TRUE(TestSupport::settled(rt));
    const QStringList lines = textLines(m, a.id);
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], heading);
    EXPECT_EQ(lines[1], QStringLiteral("收到 0 則，回覆 0 則"));
    // The handoffs went straight into the store without touching the day's counters, so this
    // figure stays 0 while seven are listed as pending below.
    EXPECT_EQ(lines[2], QStringLiteral("FAQ 直答 0・AI 生成 0・查無資料 0・轉人工 0"));
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("自動處理率"))) << "nothing received";
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("平均回應"))) << "no timed reply";
    const qsizetype block = lines.indexOf(QStringLiteral("待處理轉人工 7 位："));
    ASSERT_GE(block, 0);
    // The first five come in the order they were added. The question has 25 characters and is cut
    // to 24, which drops the final 們.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(lines[block + 1 + i], QStringLiteral("・顧客 …") + users[i].right(6)
                                            + QStringLiteral("（要求專人）：請問這個週末可以幫我安排兩位大人一位小孩嗎謝謝你"))
            << lines[block + 1 + i].toStdString();
    // One line after the block's title and its five entries; 7 - 5 = 2 remain.
    EXPECT_EQ(lines[block + 6], QStringLiteral("…還有 2 位"));
    EXPECT_TRUE(lines.contains(QStringLiteral("目前沒有等待回覆的顧客 ✅")));
}

TEST_F(AppModelDigestTest, CountersThatCannotBeReadAreSaidInsteadOfZeros)
{
    AppModel &m = startDigest();
    AccountRuntime &rt = *m.runtime(a.id);
    // With the table renamed, SQLite fails the query with SQLITE_ERROR, while the rest of the
    // database stays usable.
    ASSERT_TRUE(rt.store()->dbQueue().write(
        [](SqlConnection &db) { db.execute(QStringLiteral("ALTER TABLE stat_hour RENAME TO stat_hour_kept")); }));
    const auto before = logSnapshot();
    const QStringList lines = textLines(m, a.id);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], heading);
    EXPECT_EQ(lines[1], QStringLiteral("使用量讀不到：") + ErrorText::store(SQLITE_ERROR, ErrorText::StoreAccess::Read));
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("收到 0 則")));
    EXPECT_EQ(messagesSince(before, QStringLiteral("usage")).size(), 1) << "the failure is logged";

    // The scheduled digest says the same to the owner.
    runAt(m, today, QTime(21, 0));
    const QStringList texts = pushedTexts();
    ASSERT_EQ(texts.size(), 1);
    // value(1) gives an empty string when there is no second line, so a short text fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(texts.first().split(u'\n').value(1), lines[1]);
}

// The day's figures are read off the GUI thread, for the text alone and for the
// scheduled digest: while the account's database is busy the window goes on,
// nothing is pushed before the figures are in, and then they are the day's.
TEST_F(AppModelDigestTest, TheFiguresAreReadWhileTheWindowGoesOn)
{
    AppModel &m = startDigest();
    AccountRuntime &rt = *m.runtime(a.id);
    const QDateTime now(today, QTime(21, 0));
    clock().setNow(now);
    rt.store()->increment(QStringLiteral("received"), 3, now);
    rt.store()->increment(QStringLiteral("replied"), 2, now);
    const QString figures = QStringLiteral("收到 3 則，回覆 2 則");

    // The hold must be in place before the task is created, because a QCoro task starts running at
    // the call and could otherwise have its figures already.
    auto hold = std::make_unique<TestSupport::QueueHold>(*rt.store());
    QCoro::Task<std::optional<QString>> composing = m.digestText(a.id, UsagePeriod::Today);
    EXPECT_TRUE(hold->eventsRunWhileHeld(&m)) << "the GUI thread waited for the database";
    EXPECT_FALSE(composing.isReady());
    // Has to come before the wait below; the task cannot finish while the queue is held.
    hold.reset();
    const std::optional<std::optional<QString>> text = runCoro(std::move(composing));
    ASSERT_TRUE(text && *text);
    EXPECT_EQ((*text)->split(u'\n').value(0), heading);
    EXPECT_EQ((*text)->split(u'\n').value(1), figures);

    // Read between the two holds, while the database is free to answer.
    const qint64 counted = rt.store()->todayStats()->pushNotify;
    hold = std::make_unique<TestSupport::QueueHold>(*rt.store());
    QCoro::Task<> running = m.runDigestIfDue();
    EXPECT_TRUE(hold->eventsRunWhileHeld(&m)) << "the GUI thread waited for the database";
    EXPECT_TRUE(line.requestsTo("POST", pushPath).isEmpty()) << "nothing goes before the figures are in";
    hold.reset();
    EXPECT_TRUE(runCoro(std::move(running), 15000));
    const QStringList texts = pushedTexts();
    // One push in all: composing the text on its own sent nothing.
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts.first().split(u'\n').value(1), figures);
    EXPECT_EQ(storedLastSentDay(), today.toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(rt.store()->todayStats()->pushNotify, counted + 1) << "the push is counted";
}

// An account deleted while its figures are read gives no text and no digest.
TEST_F(AppModelDigestTest, AnAccountGoneWhileItsFiguresAreReadGetsNoDigest)
{
    AppModel &m = startWith({a, b}, 1, [&](AppSettings &s) { s.digest.enabled = true; });
    AccountRuntime &rt = *m.runtime(b.id);
    auto hold = std::make_unique<TestSupport::QueueHold>(*rt.store());
    QCoro::Task<std::optional<QString>> composing = m.digestText(b.id, UsagePeriod::Today);
    QCoro::Task<std::optional<QString>> sending = m.sendDigest(&rt, false);
    // The deletion has to complete while both tasks are still waiting for their figures. From here
    // on the account is looked up by id and not through rt.
    EXPECT_TRUE(runCoro(m.deleteAccount(&rt), 15000));
    ASSERT_EQ(m.runtime(b.id), nullptr);
    hold.reset();
    const std::optional<std::optional<QString>> text = runCoro(std::move(composing));
    ASSERT_TRUE(text.has_value());
    EXPECT_FALSE(text->has_value());
    const std::optional<std::optional<QString>> sent = runCoro(std::move(sending));
    ASSERT_TRUE(sent.has_value());
    // An empty result is also what a successful send returns, so the check that no push was made
    // is what shows the digest was dropped.
    EXPECT_FALSE(sent->has_value());
    EXPECT_TRUE(line.requestsTo("POST", pushPath).isEmpty());
}

TEST_F(AppModelDigestTest, TheTipFollowsItsRules)
{
    AppModel &m = startDigest();
    AccountRuntime &rt = *m.runtime(a.id);
    const QDateTime now = QDateTime::currentDateTime();
    clock().setNow(now);
    // The rules are tried in order: three questions win over the two bookings passed with them,
    // while two questions are too few and let the booking tip through.
    EXPECT_TRUE(m.dailyTip(rt, 3, 2).value_or(QString()).startsWith(QStringLiteral("今天有 3 題")));
    EXPECT_TRUE(m.dailyTip(rt, 2, 1).value_or(QString()).startsWith(QStringLiteral("有 1 筆預約")));
    // Start-up stored the installation time: today is the first day.
    EXPECT_TRUE(m.dailyTip(rt, 0, 0).value_or(QString()).startsWith(QStringLiteral("第一天")));
    // Six days later is the seventh day, counting the installation day as the first.
    clock().setNow(now.addDays(6));
    EXPECT_TRUE(m.dailyTip(rt, 0, 0).value_or(QString()).startsWith(QStringLiteral("一週了")));
    clock().setNow(now.addDays(8));
    EXPECT_FALSE(m.dailyTip(rt, 0, 0).has_value());
    clock().setNow(now.addDays(-1));
    EXPECT_FALSE(m.dailyTip(rt, 0, 0).has_value()) << "an installation time later than now";
}

} // namespace
