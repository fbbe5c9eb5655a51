// What the broadcast views write, from the engine's records and checks: the
// schedule time in a table of zones (past times and daylight-saving gaps
// refused), the default next morning, the list's summary line, the planned
// count, the confirmation and the send step's rows, overage only where the
// plan allows it, and the tag choices.

#include "app/pages/Broadcast/BroadcastRow.h"
#include "app/pages/Broadcast/BroadcastText.h"
#include "app/ui/ElidedLabel.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimeZone>

using namespace Ostrel;
namespace T = OstrelApp::BroadcastText;

namespace {

// Builds a budget from bare numbers. The tests read the free messages as limit less used less
// reserve, so budget(3000, 2620, 300) leaves 80. An empty limit stands for a plan without a
// monthly cap, and committed stays 0 in the calls below.
QuotaBudget budget(std::optional<qint64> limit, qint64 used, qint64 reserve, qint64 committed = 0)
{
    QuotaBudget b;
    b.limit = limit;
    b.used = used;
    b.reserve = reserve;
    b.committed = committed;
    return b;
}

// One row of the schedule table: a wall-clock date and time picked in a named zone, and whether it
// must be accepted. The zone is an IANA id, turned into a QTimeZone inside the loop.
struct ZoneCase
{
    const char *zone;
    QDate date;
    QTime time;
    bool accepted;
    // Goes into the failure message alone, so a broken row can be told from the others of its
    // zone.
    const char *why;
};

TEST(BroadcastTextTest, AScheduleTimeIsAnInstantOfTheZoneAndGapsAndPastTimesAreRefused)
{
    // A fixed clock keeps the table independent of the day it runs. 12:00 UTC is 20:00 in Taipei
    // (UTC+8), so 19:59 there is a minute too early and 20:01 a minute late enough.
    const QDateTime now(QDate(2026, 1, 10), QTime(12, 0), Qt::UTC);
    // The gap rows sit on days when clocks jump forward. New York goes from 02:00 to 03:00, so
    // 02:30 is missing and 03:00 exists. Lord Howe moves by half an hour, 02:00 to 02:30, so 02:15
    // is missing but 02:45 is a real time; a check that assumed whole-hour gaps would refuse it.
    const ZoneCase cases[] = {
        {"Asia/Taipei", QDate(2026, 3, 8), QTime(2, 30), true, "no daylight saving"},
        {"Asia/Taipei", QDate(2026, 1, 10), QTime(19, 59), false, "earlier than now (11:59 UTC)"},
        {"Asia/Taipei", QDate(2026, 1, 10), QTime(20, 1), true, "a minute after now"},
        {"America/New_York", QDate(2026, 3, 8), QTime(2, 30), false, "spring-forward gap"},
        {"America/New_York", QDate(2026, 3, 8), QTime(3, 0), true, "just after the gap"},
        {"America/New_York", QDate(2026, 11, 1), QTime(1, 30), true, "the repeated hour has an instant"},
        {"Europe/Berlin", QDate(2026, 3, 29), QTime(2, 15), false, "spring-forward gap"},
        {"Europe/Berlin", QDate(2026, 3, 29), QTime(1, 59), true, "before the gap"},
        {"Australia/Sydney", QDate(2026, 10, 4), QTime(2, 0), false, "southern spring-forward gap"},
        {"Australia/Lord_Howe", QDate(2026, 10, 4), QTime(2, 15), false, "half-hour gap"},
        {"Australia/Lord_Howe", QDate(2026, 10, 4), QTime(2, 45), true, "after the half-hour gap"},
    };
    for (const ZoneCase &c : cases) {
        const QTimeZone zone(QByteArray(c.zone));
        // A machine without the zone's data would yield an invalid zone, and the refusals below
        // could then pass for the wrong reason. The test stops here instead.
        ASSERT_TRUE(zone.isValid()) << c.zone;
        const T::ScheduleTime at = T::scheduleInstant(c.date, c.time, zone, now);
        EXPECT_EQ(at.at.has_value(), c.accepted) << c.zone << ' ' << c.why << ": " << at.error.toStdString();
        // An accepted time is converted back to the zone, which catches an instant shifted by the
        // wrong offset. Taipei 02:30 on 8 March is 18:30 UTC on 7 March and must read 02:30 on the
        // 8th again. For New York's repeated 01:30 both instants pass, so the row does not fix
        // which one is picked.
        if (at.at) {
            // The instant shows the picked wall-clock time in its zone.
            EXPECT_EQ(at.at->toTimeZone(zone).date(), c.date) << c.zone;
            EXPECT_EQ(at.at->toTimeZone(zone).time(), c.time) << c.zone;
            EXPECT_TRUE(at.error.isEmpty());
        } else {
            // Instant and error exclude each other: a refused time must come with a text for the
            // user, an accepted one with an empty text.
            EXPECT_FALSE(at.error.isEmpty());
        }
    }
    // The texts: the engine's own for a past time, a sentence naming the time for a gap.
    EXPECT_EQ(T::scheduleInstant(QDate(2026, 1, 1), QTime(9, 0), QTimeZone("Asia/Taipei"), now).error, T::pastTimeText);
    // The date lies after now, so this refusal comes from the gap and not from the past-time
    // check. The sentence carries the picked time, 02:30.
    EXPECT_EQ(T::scheduleInstant(QDate(2026, 3, 8), QTime(2, 30), QTimeZone("America/New_York"), now).error,
              QStringLiteral("這一天的 02:30 因為日光節約時間調整並不存在，請換一個時間。"));
    // Exactly now is not later than now.
    EXPECT_EQ(T::scheduleInstant(QDate(2026, 1, 10), QTime(20, 0), QTimeZone("Asia/Taipei"), now).error, T::pastTimeText);
}

TEST(BroadcastTextTest, TheDefaultTimeIsTenInTheMorningOfTodayOrTomorrow)
{
    const QTimeZone taipei("Asia/Taipei");
    // Builds times on one day, 4 May 2026, in the same zone handed to nextMorning, so that
    // expected and actual values compare as the same instant.
    const auto local = [&](int h, int m, int s = 0) { return QDateTime(QDate(2026, 5, 4), QTime(h, m, s), taipei); };
    EXPECT_EQ(T::nextMorning(local(9, 59), taipei), local(10, 0));
    // Ten o'clock sharp already counts as gone: 09:59 gives 10:00 the same day, 10:00 gives 10:00
    // on the 5th. This fits the schedule check, which refuses a time equal to now.
    EXPECT_EQ(T::nextMorning(local(10, 0), taipei), QDateTime(QDate(2026, 5, 5), QTime(10, 0), taipei));
    EXPECT_EQ(T::nextMorning(local(23, 30), taipei), QDateTime(QDate(2026, 5, 5), QTime(10, 0), taipei));
}

TEST(BroadcastTextTest, TheSummaryLineNamesAudienceDeckAndTheStatusParts)
{
    ContentDeck deck;
    deck.id = QStringLiteral("menu01");
    deck.name = QStringLiteral("本月新品");
    Broadcast b = Broadcast::named(QStringLiteral("新品"));
    b.target = BroadcastTarget::List;
    b.filter.activeWithinDays = 90;
    // The broadcast holds just the deck's id. The name in the line is looked up in the list passed
    // to detail, which is why the empty list below leaves the deck part out.
    b.content.deckId = deck.id;
    EXPECT_EQ(T::detail(b, {deck}), QStringLiteral("Vorsk名單：90 天內有互動・附「本月新品」"));
    // A deleted deck adds nothing.
    EXPECT_EQ(T::detail(b, {}), QStringLiteral("Vorsk名單：90 天內有互動"));
    b.status = BroadcastStatus::Partial;
    b.sentCount = 80;
    b.unsentCount = 15;
    b.failedCount = 5;
    EXPECT_EQ(T::detail(b, {}), QStringLiteral("Vorsk名單：90 天內有互動・已送出 80 位・還沒發到 15 位・失敗 5 位"));
    // A part whose count is zero is dropped whole, separator included, so a line never reads "失敗 0
    // 位". The sent part stays.
    b.unsentCount = 0;
    b.failedCount = 0;
    EXPECT_EQ(T::detail(b, {}), QStringLiteral("Vorsk名單：90 天內有互動・已送出 80 位"));
    Broadcast n = Broadcast::named(QString());
    n.target = BroadcastTarget::Attributes;
    n.attributes.genders = {QStringLiteral("female")};
    n.status = BroadcastStatus::Sending;
    // With the phase at "audience" the line says LINE is still preparing the list. Once the phase
    // is cleared, the same Sending status gives the running text with targetCount, here 420. Both
    // checks look at the line's end, leaving the wording of the attribute part open.
    n.narrowcastPhase = QStringLiteral("audience");
    EXPECT_TRUE(T::detail(n, {}).endsWith(QStringLiteral("・LINE 正在準備名單（可能要幾個小時，好了會自動發送）")));
    n.narrowcastPhase.clear();
    n.targetCount = 420;
    EXPECT_TRUE(T::detail(n, {}).endsWith(QStringLiteral("・LINE 發送中，大約 420 位")));
    Broadcast all = Broadcast::named(QString());
    all.status = BroadcastStatus::Sending;
    all.targetCount = 300;
    // The status is Sending here too, but an all-friends broadcast shows its target count plainly.
    // The sentence about LINE sending belongs to the attribute broadcast above.
    EXPECT_EQ(T::detail(all, {}), QStringLiteral("全部好友・對象 300 位"));
}

TEST(BroadcastTextTest, PlannedCountAndTheSendRowsFollowTheCheck)
{
    Broadcast b = Broadcast::named(QStringLiteral("a"));
    b.target = BroadcastTarget::List;
    b.shortage = ShortagePolicy::Ordered;
    BroadcastCheck check;
    check.need = 100;
    check.budget = budget(3000, 2620, 300); // 80 free
    // split is an optional, so it has to hold a value before the loops can append through it. 80
    // to send and 20 to hold add up to the need of 100.
    check.split = BroadcastPlanner::Split{};
    for (int i = 0; i < 80; ++i)
        check.split->send << QString::number(i);
    for (int i = 0; i < 20; ++i)
        check.split->hold << QString::number(100 + i);
    EXPECT_EQ(T::plannedCount(check), 80);
    const QList<T::Row> rows = T::summaryRows(b, check);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[1].second, QStringLiteral("80 位，另有 20 位留到續發（照順序發到額度用完為止）"));
    EXPECT_EQ(rows[2].second, QStringLiteral("80 則"));
    // 80 were free and 80 go out, so 0 remain. The 20 held back do not count against this figure.
    EXPECT_EQ(rows[3], T::Row(QStringLiteral("發完後可用於群發"), QStringLiteral("大約 0 則")));

    // All friends without an estimate: the full-width question mark in the rows, ASCII in the confirmation.
    Broadcast all = Broadcast::named(QStringLiteral("b"));
    // need is left unset, which is what turns the audience and usage figures into question marks.
    // The missing limit in the budget is what removes the remaining row.
    BroadcastCheck unknown;
    unknown.budget = budget(std::nullopt, 10, 0);
    unknown.enough = true;
    const QList<T::Row> allRows = T::summaryRows(all, unknown);
    EXPECT_EQ(allRows[0].second, QStringLiteral("全部好友（大約 ？ 位）"));
    EXPECT_EQ(allRows[2].second, QStringLiteral("大約 ？ 則"));
    EXPECT_EQ(allRows.size(), 3); // no limit: no remaining row
    const QDateTime noon(QDate(2026, 5, 4), QTime(4, 0), Qt::UTC); // 12:00 in Taipei
    EXPECT_TRUE(T::confirmMessage(all, unknown, false, noon, noon, QTimeZone("Asia/Taipei"))
                    .startsWith(QStringLiteral("發給全部好友，大約 ? 位，會用掉大約同樣的則數。")));

    // An attribute broadcast of 500 against 300 free: at most 300.
    Broadcast attr = Broadcast::named(QStringLiteral("c"));
    attr.target = BroadcastTarget::Attributes;
    // The trailing underscore is needed because short is a C++ keyword.
    BroadcastCheck short_;
    short_.need = 500;
    // 3000 − 2400 − 300 leaves 300 free. The usage row shows the smaller of need and free: 300 for
    // a need of 500, and 200 once the need drops to 200.
    short_.budget = budget(3000, 2400, 300);
    short_.cap = 0;
    EXPECT_EQ(T::summaryRows(attr, short_)[2].second, QStringLiteral("300 則"));
    EXPECT_EQ(T::summaryRows(attr, short_)[1].second, QStringLiteral("大約 500 位，由 LINE 挑選（超過額度就整批不發）"));
    short_.need = 200;
    EXPECT_EQ(T::summaryRows(attr, short_)[2].second, QStringLiteral("200 則"));
}

TEST(BroadcastTextTest, OverageCountsOnlyWhereThePlanAllowsIt)
{
    Broadcast b = Broadcast::named(QStringLiteral("a"));
    b.target = BroadcastTarget::List;
    // The permission stays set for the whole test and just the budget changes, so any difference
    // between the two halves comes from the plan.
    b.allowOverage = true;
    BroadcastCheck check;
    check.need = 10;
    check.enough = true;
    check.split = BroadcastPlanner::Split{};
    // Ten copies of one id are enough, since the rows and the message use the number of entries
    // and not who they are.
    check.split->send = QStringList(10, QStringLiteral("U"));
    const QDateTime noon(QDate(2026, 5, 4), QTime(4, 0), Qt::UTC);
    const QTimeZone taipei("Asia/Taipei");

    // A high-volume plan: the overage row and line, no remaining figure.
    check.budget = budget(6000, 6000, 600);
    EXPECT_TRUE(T::overageApplies(b, check));
    QList<T::Row> rows = T::summaryRows(b, check);
    EXPECT_EQ(rows.last(), T::Row(QStringLiteral("超過每月則數"), QStringLiteral("已允許，超過的部分另外計費")));
    EXPECT_TRUE(T::confirmMessage(b, check, false, noon, noon, taipei).contains(QStringLiteral("已允許超過每月則數")));

    // The plan changed to one that cannot go over: the permission counts nowhere.
    check.budget = budget(3000, 100, 300);
    EXPECT_FALSE(T::overageApplies(b, check));
    rows = T::summaryRows(b, check);
    // 3000 − 100 − 300 = 2600 free, less the 10 of this broadcast, gives 2590. The same figure
    // must appear in the confirmation, so both texts have to agree on the arithmetic.
    EXPECT_EQ(rows.last(), T::Row(QStringLiteral("發完後可用於群發"), QStringLiteral("大約 2590 則")));
    const QString message = T::confirmMessage(b, check, false, noon, noon, taipei);
    EXPECT_FALSE(message.contains(QStringLiteral("已允許超過每月則數")));
    EXPECT_TRUE(message.contains(QStringLiteral("發完後，可用於群發的還剩大約 2590 則。")));
}

TEST(BroadcastTextTest, TheConfirmationWarnsOfQuietHoursOnlyWhenSendingNow)
{
    Broadcast b = Broadcast::named(QStringLiteral("a"));
    b.target = BroadcastTarget::List;
    BroadcastCheck check;
    check.need = 2;
    check.enough = true;
    check.budget = budget(std::nullopt, 0, 0);
    // Two recipients make the opening sentence of the message: 2 people, 2 messages. Nobody is
    // held back.
    check.split = BroadcastPlanner::Split{{QStringLiteral("U1"), QStringLiteral("U2")}, {}};
    const QTimeZone taipei("Asia/Taipei");
    const auto at = [&](int h, int m) { return QDateTime(QDate(2026, 5, 4), QTime(h, m), taipei); };
    const QString quiet = QStringLiteral("現在是晚上 9 點到早上 9 點之間，可能會打擾到顧客。");
    // The fourth argument is the schedule time and the fifth is now. The quiet-hours check follows
    // now: 20:59 gives no warning, 21:00 does, and 08:59 still does.
    EXPECT_FALSE(T::confirmMessage(b, check, false, at(10, 0), at(20, 59), taipei).contains(quiet));
    EXPECT_TRUE(T::confirmMessage(b, check, false, at(10, 0), at(21, 0), taipei).contains(quiet));
    EXPECT_TRUE(T::confirmMessage(b, check, false, at(10, 0), at(8, 59), taipei).contains(quiet));
    // Both the schedule time, 22:00, and now, 21:00, fall into the quiet hours. There is still no
    // warning, because the third argument says the broadcast is scheduled and the sentence speaks
    // of the present moment.
    const QString later = T::confirmMessage(b, check, true, at(22, 0), at(21, 0), taipei);
    EXPECT_FALSE(later.contains(quiet));
    EXPECT_TRUE(later.contains(QStringLiteral("排定時間：")));
    EXPECT_TRUE(later.startsWith(QStringLiteral("這次發給 2 位，會用掉 2 則。")));
    EXPECT_TRUE(later.endsWith(QStringLiteral("送出後無法收回。")));
}

TEST(BroadcastTextTest, TagChoicesAreMostUsedFirstWithoutDoNotDisturb)
{
    const auto customer = [](QStringList tags) {
        // The id is built from the tags, which keeps the four customers below distinct without
        // naming each one.
        CustomerSummary c;
        c.userId = QStringLiteral("U") + tags.join(QString());
        c.tags = tags;
        return c;
    };
    // VIP and 勿擾 are each used twice and 新客 once. By count alone 勿擾 would share first place, so
    // its absence from the result shows that it is left out on purpose and not for being rare.
    const QList<CustomerSummary> customers{customer({QStringLiteral("新客")}),
                                           customer({QStringLiteral("VIP"), QStringLiteral("勿擾")}),
                                           customer({QStringLiteral("VIP")}), customer({QStringLiteral("勿擾")})};
    EXPECT_EQ(T::tagChoices(customers), (QStringList{QStringLiteral("VIP"), QStringLiteral("新客")}));
    // Without a stored name the customer is called by the last six characters of the user id.
    EXPECT_EQ(T::customerName(QString(), QStringLiteral("U0123456789abcdef0123456789abcdef")), QStringLiteral("顧客 …abcdef"));
}

// A name longer than its row ends in an ellipsis on one line instead of being
// cut at the card's edge; a short one shows whole.
TEST(BroadcastTextTest, ARowsNameTooLongForItEndsInAnEllipsis)
{
    Broadcast b;
    b.id = QStringLiteral("b1");
    b.status = BroadcastStatus::Draft;
    b.createdAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    b.updatedAt = b.createdAt;
    // Both passes use a new row of the same width, so the length of the name is the single
    // difference between them.
    for (const bool longName : {true, false}) {
        b.name = longName ? QStringLiteral("聖誕節限定新品上市通知與年終會員回饋活動說明，").repeated(6) : QStringLiteral("年終感謝");
        OstrelApp::BroadcastRow row;
        row.display(b, std::nullopt, {});
        row.resize(520, row.sizeHint().height());
        row.show();
        // The label's geometry and its shortened text depend on the laid-out width, so they are
        // read after the window is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
        const OstrelApp::ElidedLabel *name = row.nameLabel();
        // text() keeps the full name even while shownText() is cut. Mixing up the two would make
        // the shortened form look like the broadcast's real name.
        EXPECT_EQ(name->text(), b.name);
        EXPECT_LE(name->geometry().right(), row.width());
        if (longName) {
            EXPECT_TRUE(name->shownText().endsWith(QChar(0x2026))) << name->shownText().toStdString();
            EXPECT_LT(name->shownText().size(), b.name.size());
        } else {
            EXPECT_EQ(name->shownText(), b.name);
        }
    }
}

} // namespace
