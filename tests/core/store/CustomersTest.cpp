/*
 * Checks what the store keeps about customers: their activity times, notes and tags, and the
 * merged summary built from several tables. The note record is tested on its own as a plain value;
 * the other tests share a fixture whose store and now() clock they drive through the public calls,
 * then read back through the store or with direct SQL. Expected times assume that now() holds
 * still until advanceSeconds moves it. The small tests compare with values written out by hand.
 * The larger ones fill or change the tables from a seeded generator and compare the summaries with
 * an SQL query that defines the right answer.
 */
#include "core/store/KnowledgeStore.h"
#include "core/store/SqlTime.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Ostrel;

namespace {

// The ids differ in their second letter, so they sort as alice, bob, carol. The summary test
// relies on this when it reads alice at index 0 and bob at index 1 after sorting.
const QString alice = QStringLiteral("Ua0000000000000000000000000000000");
const QString bob = QStringLiteral("Ub0000000000000000000000000000000");
const QString carol = QStringLiteral("Uc0000000000000000000000000000000");

// ---- the note record ------------------------------------------------------------

struct SplitCase
{
    // Used as the last part of the generated test's name, so GoogleTest needs it to be unique
    // within the suite and free of spaces and punctuation.
    const char *name;
    QString stored;
    QStringList tags;
};

class SplitTagsTest : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitTagsTest, SplitsAtCommasAndTrims)
{
    EXPECT_EQ(CustomerNote::splitTags(GetParam().stored), GetParam().tags);
}

// In the first case the stored text splits into an empty piece, " VIP ", another empty piece and
// "常客 ". Trimming and dropping the empty ones leaves two tags. Trimming also covers the
// ideographic space U+3000 and tabs, while a line break inside a piece stays. The full-width comma
// must not split, because the store puts it in place of an ASCII comma inside a tag.
INSTANTIATE_TEST_SUITE_P(
    CustomerNote, SplitTagsTest,
    ::testing::Values(SplitCase{"spacesAndEmptyPieces", QStringLiteral(", VIP ,,常客 "),
                                {QStringLiteral("VIP"), QStringLiteral("常客")}},
                      SplitCase{"ideographicSpaceAndTab", QStringLiteral("\u3000團體\t,\t"), {QStringLiteral("團體")}},
                      SplitCase{"fullWidthCommaIsNoSeparator", QStringLiteral("A，B"), {QStringLiteral("A，B")}},
                      SplitCase{"lineBreaksAreKept", QStringLiteral("a\nb"), {QStringLiteral("a\nb")}},
                      SplitCase{"empty", QString(), {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CustomerNoteRecord, PromptTextAndEmptiness)
{
    // One note is changed step by step, so each check depends on the fields set or cleared before
    // it. Blocked, memo and tags each make the note non-empty on their own, but only tags and memo
    // reach the prompt.
    CustomerNote note;
    note.userId = alice;
    EXPECT_TRUE(note.isEmpty());
    EXPECT_EQ(note.promptText(), QString());
    note.blocked = true;
    EXPECT_FALSE(note.isEmpty());
    EXPECT_EQ(note.promptText(), QString()); // the block flag is never prompt text
    note.blocked = false;
    note.memo = QStringLiteral(" ");
    EXPECT_FALSE(note.isEmpty()); // a memo of spaces is text
    note.memo.clear();
    // With the memo cleared, the prompt is the tag line alone, with no trailing line break. The
    // break appears only once a memo follows the tags.
    note.tags = {QStringLiteral("VIP"), QStringLiteral("常客")};
    EXPECT_EQ(note.promptText(), QStringLiteral("標籤：VIP、常客"));
    note.memo = QStringLiteral("不吃辣");
    EXPECT_EQ(note.promptText(), QStringLiteral("標籤：VIP、常客\n店家備忘：不吃辣"));
    EXPECT_EQ(CustomerNote::suggestedTags(),
              (QStringList{QStringLiteral("VIP"), QStringLiteral("常客"), QStringLiteral("新客"), QStringLiteral("團體"),
                           QStringLiteral("注意"), QStringLiteral("勿擾")}));
}

// ---- activity ---------------------------------------------------------------------

class CustomersTest : public TestSupport::StoreFixture
{
protected:
    // The times of one customer_state row as stored text, so the checks compare exactly what was
    // written rather than a parsed time.
    struct State
    {
        QString firstSeen;
        QString lastActive;
        QString unfollowed;
    };

    // Reads the row with direct SQL, not through the summaries. A null unfollowedAt comes back as
    // 'none', which keeps "not unfollowed" apart from a missing row, where all three fields are
    // empty.
    State state(const QString &userId)
    {
        auto row = store->dbQueue().read([&](SqlConnection &db) {
            SqlStatement select = db.prepare(QStringLiteral(
                "SELECT firstSeenAt, lastActiveAt, COALESCE(unfollowedAt, 'none') FROM customer_state WHERE userId = ?"));
            select.bind(userId);
            return select.step() ? State{select.text(0), select.text(1), select.text(2)} : State{};
        });
        EXPECT_TRUE(row);
        return row.valueOr({});
    }

    static QString text(const QDateTime &instant) { return SqlTime::toText(instant); }

    // Fills the record by position, so the order of the values must match the fields of
    // CustomerNote. The time given here does not survive a save, since the store stamps its own.
    CustomerNote note(const QString &userId, const QStringList &tags, const QString &memo = QString(),
                      bool blocked = false)
    {
        return {userId, tags, memo, blocked, now()};
    }
};

TEST_F(CustomersTest, FirstEventCreatesTheStateAndAnUnfollowSetsItsTime)
{
    const QDateTime t1 = now();
    // The last argument has three states: true for an unfollow, false for a follow, and nullopt
    // for activity that says nothing about following. Here the first event is itself an unfollow,
    // and it still sets all three times, as the new row needs a first and a last activity.
    store->touchCustomer(alice, t1, true);
    EXPECT_EQ(state(alice).firstSeen, text(t1));
    EXPECT_EQ(state(alice).lastActive, text(t1));
    EXPECT_EQ(state(alice).unfollowed, text(t1));

    const QDateTime t2 = t1.addSecs(3600);
    // Following again clears the unfollow time and moves the last activity forward, but the first
    // seen time stays at t1.
    store->touchCustomer(alice, t2, false); // follows again
    EXPECT_EQ(state(alice).firstSeen, text(t1));
    EXPECT_EQ(state(alice).lastActive, text(t2));
    EXPECT_EQ(state(alice).unfollowed, QStringLiteral("none"));

    const QDateTime t3 = t2.addSecs(60);
    store->touchCustomer(alice, t3, std::nullopt);
    EXPECT_EQ(state(alice).lastActive, text(t3));
    // Counted from t1, the last activity was set at 3660 seconds and this unfollow comes at 3720.
    // The stored activity must stay at 3660, unlike the very first event, where an unfollow did
    // set it.
    store->touchCustomer(alice, t3.addSecs(60), true); // an unfollow leaves lastActiveAt
    EXPECT_EQ(state(alice).lastActive, text(t3));
    // Times are written as given, even when earlier than the stored ones.
    store->touchCustomer(alice, t1, std::nullopt);
    EXPECT_EQ(state(alice).lastActive, text(t1));
}

// ---- notes and tags -----------------------------------------------------------------

TEST_F(CustomersTest, NotesAreStoredWhileNotEmpty)
{
    // A customer without a row yields an empty note stamped with the current time, not an error,
    // so callers need no special case.
    EXPECT_EQ(store->customerNote(alice), CustomerNote::empty(alice, now()));
    CustomerNote given = note(alice, {QStringLiteral("VIP")}, QStringLiteral("不吃辣"));
    given.updatedAt = now().addDays(-10); // the store stamps its own time
    // Moves the clock so that the save time differs both from the ten-day-old time in the given
    // note and from the time at which the note was built.
    advanceSeconds(5);
    store->saveCustomerNote(given);
    CustomerNote expected = given;
    expected.updatedAt = now();
    EXPECT_EQ(store->customerNote(alice), expected);
    EXPECT_EQ(store->allCustomerNotes(), (QHash<QString, CustomerNote>{{alice, expected}}));

    // Saving replaces the whole note, so the earlier tag and memo are gone and the block flag
    // alone keeps the row. The count stays at 1 because the row is keyed by customer.
    store->saveCustomerNote(note(alice, {}, QString(), true)); // blocked only: kept
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_note")), 1);
    EXPECT_TRUE(store->customerNote(alice).blocked);
    store->saveCustomerNote(note(alice, {})); // empty: deleted
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_note")), 0);
}

TEST_F(CustomersTest, TagsNeverCarryTheStoredSeparator)
{
    // Tags are stored as one comma-separated text, so an ASCII comma inside a tag would split it
    // in two when read back. It is turned into the full-width comma, which splitTags leaves alone.
    store->saveCustomerNote(note(alice, {QStringLiteral("台北,新北")}));
    EXPECT_EQ(store->customerNote(alice).tags, QStringList{QStringLiteral("台北，新北")});
    // setTag must apply the same replacement as saveCustomerNote, and it trims as well: " A,B " is
    // stored as "A，B". Bob had no note before, so the call also creates one.
    store->setTag(QStringLiteral(" A,B "), {bob}, true);
    EXPECT_EQ(store->customerNote(bob).tags, QStringList{QStringLiteral("A，B")});
}

TEST_F(CustomersTest, SetTagAddsOnceRemovesAllAndSkipsBlankTags)
{
    store->saveCustomerNote(note(alice, {QStringLiteral("VIP")}));
    const QDateTime firstSave = now();
    // Without this step a needless rewrite by the blank tag below would carry the same time as the
    // first save and go unnoticed.
    advanceSeconds(30);

    // A tag that is blank after trimming changes nothing: alice keeps her old time, and the count
    // of 1 shows that no row was made for bob.
    store->setTag(QStringLiteral("  \t"), {alice, bob}, true);
    EXPECT_EQ(store->customerNote(alice).updatedAt, firstSave);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_note")), 1);

    // The tag is trimmed before it is compared, so alice does not get a second "VIP" beside the
    // one she has.
    store->setTag(QStringLiteral(" VIP "), {alice, bob}, true);
    EXPECT_EQ(store->customerNote(alice).tags, QStringList{QStringLiteral("VIP")});
    EXPECT_EQ(store->customerNote(alice).updatedAt, now()); // refreshed though unchanged
    EXPECT_EQ(store->customerNote(bob).tags, QStringList{QStringLiteral("VIP")});

    // The list given for carol names "VIP" twice. Removing the tag must leave 常客 alone, so taking
    // out just the first match would fail here.
    store->saveCustomerNote(note(carol, {QStringLiteral("VIP"), QStringLiteral("常客"), QStringLiteral("VIP")}));
    store->setTag(QStringLiteral("VIP"), {carol, bob}, false);
    EXPECT_EQ(store->customerNote(carol).tags, QStringList{QStringLiteral("常客")});
    // Removing bob's last tag leaves an empty note, which is deleted.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_note WHERE userId = '") + bob
                     + QStringLiteral("'")),
              0);
}

TEST_F(CustomersTest, AllTagsAreMostUsedFirstThenInTextOrder)
{
    // "VIP" and 常客 are both used three times and 團體 once. The tie goes to "VIP" because V sorts
    // before 常. Alice's note comes first and lists 常客 first, so an order by first appearance would
    // give a different result.
    store->saveCustomerNote(note(alice, {QStringLiteral("常客"), QStringLiteral("VIP")}));
    store->saveCustomerNote(note(bob, {QStringLiteral("VIP"), QStringLiteral("常客"), QStringLiteral("團體")}));
    store->saveCustomerNote(note(carol, {QStringLiteral("常客"), QStringLiteral("VIP")}));
    EXPECT_EQ(store->allTags(), (QStringList{QStringLiteral("VIP"), QStringLiteral("常客"), QStringLiteral("團體")}));
}

// ---- the merged view ------------------------------------------------------------------

TEST_F(CustomersTest, SummariesMergeStateProfileNoteBookingsAndBroadcasts)
{
    store->touchCustomer(alice, now(), std::nullopt);
    // Bob's first event is an unfollow, so his first seen, last active and unfollowed times are
    // all the same instant in the expected summary.
    store->touchCustomer(bob, now().addSecs(10), true);
    ASSERT_TRUE(store->saveProfile(alice, QStringLiteral("王小明"), std::nullopt));
    ASSERT_TRUE(store->saveProfile(carol, QStringLiteral("沒有狀態"), std::nullopt)); // no state row: not listed
    store->saveCustomerNote(note(alice, {QStringLiteral("VIP")}, QString(), true));
    // Of these three bookings the cancelled one is not counted, which gives alice a count of 2.
    // None is confirmed, so her flag stays false, while bob's single confirmed booking gives 1 and
    // true.
    for (const char16_t *status : {u"pending", u"done", u"cancelled"}) {
        Booking booking;
        booking.userId = alice;
        booking.date = QStringLiteral("2024-06-01");
        booking.time = QStringLiteral("18:00");
        booking.status = QString::fromUtf16(status);
        booking.createdAt = now();
        ASSERT_TRUE(store->saveBooking(booking));
    }
    Booking confirmed;
    confirmed.userId = bob;
    confirmed.date = QStringLiteral("2024-06-02");
    confirmed.status = QStringLiteral("confirmed");
    confirmed.createdAt = now();
    ASSERT_TRUE(store->saveBooking(confirmed));
    // Bob is planned for b1 but not marked as sent, so he must end up without a last broadcast
    // time.
    ASSERT_TRUE(store->planRecipients(QStringLiteral("b1"), {alice, bob}, {}));
    EXPECT_TRUE(store->markRecipients(QStringLiteral("b1"), {alice}, BroadcastRecipient::Status::Sent, QString(), now().addSecs(99)));
    ASSERT_TRUE(store->planRecipients(QStringLiteral("b2"), {alice}, {}));
    // This delivery is recorded after the one for b1 but carries an earlier time, 50 seconds
    // against 99. The summary must show 99: the latest time wins, not the latest write.
    EXPECT_TRUE(store->markRecipients(QStringLiteral("b2"), {alice}, BroadcastRecipient::Status::Sent, QString(), now().addSecs(50)));

    QList<CustomerSummary> summaries = store->customerSummaries();
    std::sort(summaries.begin(), summaries.end(),
              [](const auto &a, const auto &b) { return a.userId < b.userId; });
    ASSERT_EQ(summaries.size(), 2);
    // The values go by position: id, name, tags, blacklisted, unfollowed, first seen, last active,
    // booking count, confirmed booking, last broadcast. A field added or moved in CustomerSummary
    // has to be matched here and in bob's value below.
    const CustomerSummary expectedAlice{alice,     QStringLiteral("王小明"), {QStringLiteral("VIP")}, true,
                                        std::nullopt, now(),                now(),                  2,
                                        false,     now().addSecs(99)};
    EXPECT_EQ(summaries.at(0), expectedAlice);
    const CustomerSummary expectedBob{bob,  QString(), {}, false, now().addSecs(10), now().addSecs(10),
                                      now().addSecs(10), 1, true, std::nullopt};
    EXPECT_EQ(summaries.at(1), expectedBob);
}

// The latest delivery of each customer, against the defined MAX over their
// sent rows, with rows of other statuses that are later, sent rows without a
// time (written by hand) and customers with no row.
TEST_F(CustomersTest, LastBroadcastIsTheLatestSentTimeOfEachCustomer)
{
    // The fixed seed repeats the same draws on every run of a build, so a failure can be
    // reproduced.
    std::mt19937 random(4);
    QStringList customers;
    for (int i = 0; i < 40; ++i) {
        // Since 17 and 40 share no factor, the 40 ids are all different but are created out of
        // order: U00, U17, U34, U11 and so on.
        customers.append(QStringLiteral("U%1").arg((i * 17) % 40, 2, 10, QLatin1Char('0')));
        store->touchCustomer(customers.last(), now().addSecs(i), std::nullopt);
    }
    ASSERT_TRUE(store->dbQueue().write([&](SqlConnection &db) {
        for (int b = 0; b < 6; ++b) {
            for (const QString &customer : std::as_const(customers)) {
                // Out of six equal outcomes, 0 leaves no row, 1 and 2 give a sent row, 3 a failed
                // one, and 4 and 5 a pending one.
                const int roll = std::uniform_int_distribution<int>(0, 5)(random);
                if (roll == 0)
                    continue;
                const QString status = roll <= 2 ? QStringLiteral("sent") : roll == 3 ? QStringLiteral("failed")
                                                                                         : QStringLiteral("pending");
                const int minutes = std::uniform_int_distribution<int>(0, 5000)(random);
                // Only a sent row drawn as 2 with minutes divisible by 5 lacks a time. Failed and
                // pending rows do carry times, often later ones, so a lookup that ignored the
                // status would give a wrong answer.
                const std::optional<QDateTime> sentAt =
                    roll == 2 && minutes % 5 == 0 ? std::nullopt : std::optional<QDateTime>(now().addSecs(60 * minutes));
                db.prepare(QStringLiteral("INSERT INTO broadcast_recipient(broadcastId, userId, position, status, "
                                          "sentAt) VALUES (?, ?, 0, ?, ?)"))
                    .bindAll(QStringLiteral("b%1").arg(b), customer, status, sentAt)
                    .run();
            }
        }
    }));
    auto defined = store->dbQueue().read([](SqlConnection &db) {
        QList<std::pair<QString, std::optional<QDateTime>>> rows;
        // SQL's MAX skips null times and yields null when nothing is left, so a customer with only
        // untimed or unsent rows counts as having no last broadcast.
        SqlStatement select = db.prepare(QStringLiteral(
            "SELECT s.userId, (SELECT MAX(r.sentAt) FROM broadcast_recipient r WHERE r.userId = s.userId AND "
            "r.status = 'sent') FROM customer_state s"));
        while (select.step())
            rows.append({select.text(0), select.optTime(1)});
        return rows;
    });
    ASSERT_TRUE(defined);
    QList<std::pair<QString, std::optional<QDateTime>>> listed;
    for (const CustomerSummary &summary : store->customerSummaries())
        listed.append({summary.userId, summary.lastBroadcastAt});
    // The list is in no particular order.
    const auto byUser = [](const auto &a, const auto &b) { return a.first < b.first; };
    // Both lists are sorted by user id alone. That settles the order fully, because each id occurs
    // once.
    std::sort(listed.begin(), listed.end(), byUser);
    std::sort(defined->begin(), defined->end(), byUser);
    EXPECT_EQ(listed, *defined);
    // Makes sure the random data really held a customer without a last broadcast; otherwise the
    // comparison above would not have tested that case.
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const auto &row) { return !row.second; }));
}

// The merged view against one joined query over the same tables, row for row
// and in the customers' table order: customers touched out of their ids' order,
// some with a profile, a note (with tags, without, blocked or not) or bookings
// of every status, and profiles, notes and bookings of users who are no
// customer.
TEST_F(CustomersTest, SummariesAreTheJoinOfTheCustomersTables)
{
    std::mt19937 random(11);
    const auto roll = [&](int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); };
    // The last text has stray spaces and empty pieces and must still give two tags. Direct SQL
    // puts it in the table untidied, so the cleaning has to happen on reading.
    const QStringList tagTexts = {QString(), QStringLiteral("VIP"), QStringLiteral("VIP,常客"),
                                  QStringLiteral(" 勿擾 ,新客,,")};
    const QStringList statuses = {QStringLiteral("pending"), QStringLiteral("confirmed"), QStringLiteral("cancelled"),
                                  QStringLiteral("done"), QStringLiteral("noshow")};
    ASSERT_TRUE(store->dbQueue().write([&](SqlConnection &db) {
        for (int i = 0; i < 120; ++i) {
            // 37 and 120 share no factor, so each id occurs once, padded to 32 digits after the U.
            // The first customers, for i from 1 to 4, get the numbers 37, 74, 111 and 28, which is
            // out of id order.
            const QString userId = QStringLiteral("U%1").arg((i * 37) % 120, 32, 10, QLatin1Char('0'));
            // Every ninth user gets no customer_state row but may still get a profile, note,
            // bookings and deliveries. Such users must not appear in the summaries.
            const bool customer = i % 9 != 0;
            if (customer) {
                db.prepare(QStringLiteral("INSERT INTO customer_state(userId, firstSeenAt, lastActiveAt, unfollowedAt) "
                                          "VALUES (?, ?, ?, ?)"))
                    .bindAll(userId, now().addSecs(i), now().addSecs(1000 + roll(1000)),
                             roll(4) == 0 ? std::optional<QDateTime>(now().addSecs(5000 + i)) : std::nullopt)
                    .run();
            }
            if (roll(3) != 0) {
                db.prepare(QStringLiteral("INSERT INTO user_profile(userId, displayName, updatedAt) VALUES (?, ?, ?)"))
                    .bindAll(userId, roll(5) == 0 ? QString() : QStringLiteral("顧客%1").arg(i), now())
                    .run();
            }
            // Some of these rows have no tags, no memo and no block flag, which saveCustomerNote
            // would have deleted. The summaries must cope with them all the same.
            if (roll(2) == 0) {
                db.prepare(QStringLiteral("INSERT INTO customer_note(userId, tags, memo, blocked, updatedAt) "
                                          "VALUES (?, ?, '', ?, ?)"))
                    .bindAll(userId, tagTexts.at(roll(int(tagTexts.size()))), roll(3) == 0, now())
                    .run();
            }
            for (int b = roll(4); b > 0; --b) {
                db.prepare(QStringLiteral("INSERT INTO booking(userId, date, time, people, status, createdAt) "
                                          "VALUES (?, '2024-06-01', '18:00', 2, ?, ?)"))
                    .bindAll(userId, statuses.at(roll(int(statuses.size()))), now())
                    .run();
            }
            // Counts down from 0, 1 or 2, so a user has at most one row each for b1 and b2.
            for (int b = roll(3); b > 0; --b) {
                db.prepare(QStringLiteral("INSERT OR IGNORE INTO broadcast_recipient(broadcastId, userId, position, "
                                          "status, sentAt) VALUES (?, ?, 0, ?, ?)"))
                    .bindAll(QStringLiteral("b%1").arg(b), userId, roll(2) ? QStringLiteral("sent") : QStringLiteral("failed"),
                             now().addSecs(60 * roll(500)))
                    .run();
            }
        }
    }));
    auto joined = store->dbQueue().read([](SqlConnection &db) {
        QList<CustomerSummary> rows;
        // Bookings are grouped per user before they are joined; joining them directly would repeat
        // a customer once per booking. A comparison is 1 or 0 in SQLite, so pending, confirmed and
        // cancelled sum to 2 bookings and 1 confirmed. The COALESCE calls supply the values for
        // customers with no profile, note or booking.
        SqlStatement select = db.prepare(QStringLiteral(
            "SELECT s.userId, COALESCE(p.displayName, ''), n.tags, COALESCE(n.blocked, 0), s.unfollowedAt,\n"
            "       s.firstSeenAt, s.lastActiveAt, COALESCE(b.bookings, 0), COALESCE(b.confirmed, 0),\n"
            "       (SELECT MAX(r.sentAt) FROM broadcast_recipient r WHERE r.userId = s.userId AND r.status = 'sent')\n"
            "FROM customer_state s\n"
            "LEFT JOIN user_profile p ON p.userId = s.userId\n"
            "LEFT JOIN customer_note n ON n.userId = s.userId\n"
            "LEFT JOIN (SELECT userId, SUM(status != 'cancelled') AS bookings, SUM(status = 'confirmed') AS confirmed\n"
            "           FROM booking GROUP BY userId) b ON b.userId = s.userId\n"
            "ORDER BY s.rowid"));
        while (select.step()) {
            CustomerSummary row;
            row.userId = select.text(0);
            row.displayName = select.text(1);
            // The tags are null when the customer has no note, and the row then keeps its empty
            // list.
            if (const auto tags = select.optText(2))
                row.tags = CustomerNote::splitTags(*tags);
            row.blacklisted = select.flag(3);
            row.unfollowedAt = select.optTime(4);
            row.firstSeenAt = select.time(5);
            row.lastActiveAt = select.time(6);
            row.bookingCount = select.int64(7);
            row.hasConfirmedBooking = select.int64(8) > 0;
            row.lastBroadcastAt = select.optTime(9);
            rows.append(std::move(row));
        }
        return rows;
    });
    ASSERT_TRUE(joined);
    // Of the 120 users, the 14 whose index is a multiple of 9 (0, 9, up to 117) are no customers,
    // which leaves 106.
    ASSERT_EQ(joined->size(), 106);
    const QList<CustomerSummary> listed = store->customerSummaries();
    // The lists are compared unsorted, so the order counts too and must follow the rowid, that is,
    // the order of insertion here.
    EXPECT_EQ(listed, *joined);
    // The cases the table is meant to hold.
    const auto any = [&](auto &&test) { return std::any_of(listed.begin(), listed.end(), test); };
    EXPECT_TRUE(any([](const CustomerSummary &s) { return s.displayName.isEmpty(); }));
    EXPECT_TRUE(any([](const CustomerSummary &s) { return s.blacklisted && s.tags.size() == 2; }));
    EXPECT_TRUE(any([](const CustomerSummary &s) { return s.bookingCount == 0 && s.hasConfirmedBooking == false; }));
    EXPECT_TRUE(any([](const CustomerSummary &s) { return s.bookingCount >= 2 && s.hasConfirmedBooking; }));
    EXPECT_TRUE(any([](const CustomerSummary &s) { return s.lastBroadcastAt && s.unfollowedAt; }));
    // If the ids happened to be in order, the comparison above could not tell insertion order from
    // id order.
    EXPECT_FALSE(std::is_sorted(listed.begin(), listed.end(),
                                [](const auto &a, const auto &b) { return a.userId < b.userId; }));
}

// Each customer's latest delivery follows every change of the recipients: plans,
// deliveries and failures (also of rows already delivered), holds, deleted
// broadcasts, and rows written by hand (times cleared, users changed, rows
// deleted or inserted). After every step it is the latest time of the
// customer's sent rows.
TEST_F(CustomersTest, LastBroadcastFollowsEveryChangeOfTheRecipients)
{
    std::mt19937 random(23);
    const auto roll = [&](int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); };
    QStringList customers;
    for (int i = 0; i < 12; ++i) {
        customers.append(QStringLiteral("U%1").arg(i, 2, 10, QLatin1Char('0')));
        store->touchCustomer(customers.last(), now(), std::nullopt);
    }
    // Picks each customer with a chance of one half. The result may be empty or name customers who
    // have no row in the broadcast, and the store calls below must accept both.
    const auto some = [&] {
        QStringList picked;
        for (const QString &customer : std::as_const(customers)) {
            if (roll(2) == 0)
                picked.append(customer);
        }
        return picked;
    };
    // Recomputes the answer from the recipient rows on every call, so it keeps no state that could
    // drift along with the store's. The rowid order matches the order in which the customers were
    // created above.
    const auto defined = [&] {
        auto rows = store->dbQueue().read([](SqlConnection &db) {
            QList<std::pair<QString, std::optional<QDateTime>>> found;
            SqlStatement select = db.prepare(QStringLiteral(
                "SELECT s.userId, (SELECT MAX(r.sentAt) FROM broadcast_recipient r WHERE r.userId = s.userId AND "
                "r.status = 'sent') FROM customer_state s ORDER BY s.rowid"));
            while (select.step())
                found.append({select.text(0), select.optTime(1)});
            return found;
        });
        EXPECT_TRUE(rows);
        return rows.valueOr({});
    };
    int kinds[10] = {};
    for (int step = 0; step < 300; ++step) {
        // Three broadcasts and twelve customers keep the set of rows small, so later steps often
        // hit rows that earlier ones already changed.
        const QString broadcastId = QStringLiteral("b%1").arg(roll(3));
        const QDateTime at = now().addSecs(60 * roll(1000));
        const int kind = roll(10);
        ++kinds[kind];
        switch (kind) {
        case 0:
        case 1:
            // The two lists are drawn separately, so one customer can be in both, and a broadcast
            // may be planned again after some of its rows were delivered.
            ASSERT_TRUE(store->planRecipients(broadcastId, some(), some()));
            break;
        case 2:
        case 3:
            // The time is random, so a row already sent may be marked again with an earlier one.
            // The customer's latest time can therefore go down as well as up.
            EXPECT_TRUE(store->markRecipients(broadcastId, some(), BroadcastRecipient::Status::Sent, QString(), at));
            break;
        case 4:
            EXPECT_TRUE(store->markRecipients(broadcastId, some(), BroadcastRecipient::Status::Failed, QStringLiteral("封鎖"), at));
            break;
        case 5:
            EXPECT_TRUE(store->holdPendingRecipients(broadcastId));
            break;
        case 6:
            // Deletes in only about a quarter of these steps, so that broadcasts live long enough
            // to gather rows.
            if (roll(4) == 0)
                store->deleteBroadcast(broadcastId);
            break;
        default:
            ASSERT_TRUE(store->dbQueue().write([&](SqlConnection &db) {
                const QString userId = customers.at(roll(int(customers.size())));
                switch (kind) {
                case 7:
                    // The status is not looked at, so pending or failed rows can gain a time that
                    // must not count, and a sent row can lose the one that did.
                    db.prepare(QStringLiteral("UPDATE broadcast_recipient SET sentAt = ? WHERE broadcastId = ? AND "
                                              "userId = ?"))
                        .bindAll(roll(2) ? std::optional<QDateTime>() : std::optional<QDateTime>(at), broadcastId, userId)
                        .run();
                    break;
                case 8:
                    // Moving a row can change the latest time of both users at once. If the new
                    // user already has a conflicting row in that broadcast, IGNORE leaves both
                    // rows as they are, while REPLACE deletes the one in the way.
                    db.prepare(roll(2) ? QStringLiteral("UPDATE OR IGNORE broadcast_recipient SET userId = ? WHERE "
                                                        "broadcastId = ? AND userId = ?")
                                       : QStringLiteral("UPDATE OR REPLACE broadcast_recipient SET userId = ? WHERE "
                                                        "broadcastId = ? AND userId = ?"))
                        .bindAll(customers.at(roll(int(customers.size()))), broadcastId, userId)
                        .run();
                    break;
                default:
                    if (roll(2)) {
                        db.prepare(QStringLiteral("DELETE FROM broadcast_recipient WHERE broadcastId = ? AND userId = ?"))
                            .bindAll(broadcastId, userId)
                            .run();
                    } else {
                        // If the customer already has a conflicting row here, it is replaced, so
                        // an earlier time may take the place of a later one.
                        db.prepare(QStringLiteral("INSERT OR REPLACE INTO broadcast_recipient(broadcastId, userId, "
                                                  "position, status, sentAt) VALUES (?, ?, 99, 'sent', ?)"))
                            .bindAll(broadcastId, userId, at)
                            .run();
                    }
                }
            }));
        }
        QList<std::pair<QString, std::optional<QDateTime>>> listed;
        for (const CustomerSummary &summary : store->customerSummaries())
            listed.append({summary.userId, summary.lastBroadcastAt});
        // Stops at the first difference, since later steps build on the same rows and would only
        // repeat the error. The message names the step and kind of change that caused it.
        ASSERT_EQ(listed, defined()) << "step " << step << " kind " << kind;
    }
    // With 300 steps over ten kinds, each is expected about 30 times. The check makes sure that
    // none was hardly tried; kind 6 counts even when it deleted nothing.
    for (int kind = 0; kind < 10; ++kind)
        EXPECT_GT(kinds[kind], 10) << kind;
}

TEST_F(CustomersTest, LastInboundIsTheNewestCustomerMessage)
{
    EXPECT_EQ(store->lastInboundAt(), std::nullopt);
    ASSERT_TRUE(store->appendMessage(alice, QStringLiteral("user"), QStringLiteral("你好"), QString()));
    const QDateTime customerTime = now();
    // Puts the two replies 30 seconds after the customer's message, so counting an assistant or
    // staff message by mistake would give a later time.
    advanceSeconds(30);
    ASSERT_TRUE(store->appendMessage(alice, QStringLiteral("assistant"), QStringLiteral("您好"), QString()));
    ASSERT_TRUE(store->appendMessage(alice, QStringLiteral("staff"), QStringLiteral("在的"), QString()));
    EXPECT_EQ(store->lastInboundAt(), customerTime);
}

} // namespace
