/*
 * Exercises the store's bookings, half-finished dialogues and quote requests by saving records and
 * reading them back, through the store's own reads or through SQL on its queue. Times come from
 * the fixture's clock, which tests move forward by hand, so ages, save times and list order are
 * exact. A save hands back the record with its id, and the later calls on that record need that
 * id. Where a case cannot be reached through the store, such as unreadable JSON or a refused
 * write, a test changes the database directly and then checks what the caller is told.
 */
#include "core/store/KnowledgeStore.h"

#include "StoreFixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace Ostrel;

namespace {

// Shared by the helpers and nearly all records here; tests that need a second customer use
// "Uother" to show that reads and deletions stay with one person.
const QString customer = QStringLiteral("Ua0000000000000000000000000000000");

// Labels come as UTF-16 literals so that the Chinese text can be written in place; the literal
// must be null-terminated, since no length is passed.
Booking::Entry entry(const char16_t *name, const QString &value)
{
    return {QString::fromUtf16(name), value};
}

class BookingStoreTest : public TestSupport::StoreFixture
{
protected:
    // Counts from the store's own idea of today rather than the system date, so expected days
    // agree with the store's queries whatever the fixture's clock says.
    QString dayOffset(int days) const
    {
        return QDate::fromString(store->today(), QStringLiteral("yyyy-MM-dd")).addDays(days).toString(Qt::ISODate);
    }

    // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. If the
    // save fails, the caller gets the unsaved booking back, without an id, and the test is already
    // marked as failed.
    Booking saveBooking(int dayFromToday, const QString &time, const QString &status,
                        const QString &userId = customer)
    {
        Booking booking;
        booking.userId = userId;
        booking.date = dayOffset(dayFromToday);
        booking.time = time;
        booking.status = status;
        booking.entries = {entry(u"姓名", QStringLiteral("王小明")), entry(u"人數", QStringLiteral("2"))};
        booking.createdAt = now();
        auto saved = store->saveBooking(booking);
        EXPECT_TRUE(saved);
        return saved.valueOr(booking);
    }

    // Reads the columns past the Booking type, since they are derived from the entries at save
    // time. The four values come back as one string joined with bars; an id without a row gives an
    // empty list.
    QStringList fixedColumns(qint64 id)
    {
        auto row = store->dbQueue().read([&](SqlConnection &db) {
            SqlStatement select = db.prepare(
                QStringLiteral("SELECT people || '|' || name || '|' || note || '|' || fields FROM booking WHERE id = ?"));
            select.bind(id);
            return select.step() ? QStringList{select.text(0)} : QStringList();
        });
        EXPECT_TRUE(row);
        return row.valueOr({});
    }

    // Keeps the order of the bookings, so comparing the result checks sorting as well as
    // selection.
    static QStringList times(const QList<Booking> &bookings)
    {
        QStringList list;
        for (const Booking &booking : bookings)
            list.append(booking.date + QLatin1Char(' ') + booking.time);
        return list;
    }
};

// ---- bookings --------------------------------------------------------------------

TEST_F(BookingStoreTest, SavingAssignsAnIdAndReadsBackEveryField)
{
    Booking booking;
    booking.userId = customer;
    booking.date = store->today();
    booking.time = QStringLiteral("18:30");
    booking.entries = {entry(u"姓名", QStringLiteral("王小明")), entry(u"備註", QStringLiteral("靠窗"))};
    booking.staffNote = QStringLiteral("熟客");
    booking.status = QStringLiteral("pending");
    booking.createdAt = now();
    auto saved = store->saveBooking(booking);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->id);
    // The id is the one field the store adds, so copying it over lets the two comparisons below
    // cover everything else.
    booking.id = saved->id;
    EXPECT_EQ(*saved, booking);
    EXPECT_EQ(store->booking(*saved->id), booking);
    EXPECT_EQ(store->booking(*saved->id + 1), std::nullopt);
}

struct PeopleCase
{
    // Doubles as the suffix of the generated test's name, so it must be unique and made of
    // letters, digits or underscores.
    const char *name;
    QList<Booking::Entry> entries;
    QString expected; // people|name|note
};

// Adds the parameter to the booking fixture, so the cases share its helpers without turning the
// plain tests into parameterized ones.
class BookingColumnsTest : public BookingStoreTest, public ::testing::WithParamInterface<PeopleCase>
{
};

// The expected text covers three columns; the fourth, the entries as JSON, is appended from the
// booking itself so that the cases need not spell it out.
TEST_P(BookingColumnsTest, FixedColumnsComeFromTheEntries)
{
    Booking booking;
    booking.userId = customer;
    booking.date = store->today();
    booking.status = QStringLiteral("pending");
    booking.createdAt = now();
    booking.entries = GetParam().entries;
    auto saved = store->saveBooking(booking);
    ASSERT_TRUE(saved);
    EXPECT_EQ(fixedColumns(*saved->id), QStringList{GetParam().expected + QLatin1Char('|') + booking.entriesJson()});
}

// The head count is stored as a number only when the whole text is one: "+3" gives 3, while "4位",
// " 4" and "四" give 0, as does a twenty-digit number that overflows. The name column takes the
// name entry, wherever it stands, and otherwise the first entry's value. So a lone "4" yields
// "4|4|", and the phone number "0912" becomes the name when nothing better is there.
INSTANTIATE_TEST_SUITE_P(
    BookingStore, BookingColumnsTest,
    ::testing::Values(
        PeopleCase{"plainNumber", {entry(u"人數", QStringLiteral("4"))}, QStringLiteral("4|4|")},
        PeopleCase{"signedNumber", {entry(u"人數", QStringLiteral("+3"))}, QStringLiteral("3|+3|")},
        PeopleCase{"numberWithUnit", {entry(u"人數", QStringLiteral("4位")), entry(u"姓名", QStringLiteral("林"))},
                   QStringLiteral("0|林|")},
        PeopleCase{"numberWithSpace", {entry(u"人數", QStringLiteral(" 4"))}, QStringLiteral("0| 4|")},
        PeopleCase{"chineseNumeral", {entry(u"人數", QStringLiteral("四"))}, QStringLiteral("0|四|")},
        PeopleCase{"tooLarge", {entry(u"人數", QStringLiteral("99999999999999999999"))},
                   QStringLiteral("0|99999999999999999999|")},
        PeopleCase{"noEntries", {}, QStringLiteral("0||")},
        PeopleCase{"nameFromFirstEntryAndNote",
                   {entry(u"電話", QStringLiteral("0912")), entry(u"備註", QStringLiteral("生日"))},
                   QStringLiteral("0|0912|生日")},
        PeopleCase{"callName", {entry(u"人數", QStringLiteral("2")), entry(u"稱呼", QStringLiteral("陳先生"))},
                   QStringLiteral("2|陳先生|")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BookingStoreTest, UpdatingKeepsCustomerCreationAttendanceAndReminders)
{
    Booking saved = saveBooking(1, QStringLiteral("12:00"), QStringLiteral("confirmed"));
    store->setAttendance(*saved.id, QStringLiteral("confirmed"));
    store->markReminderSent(*saved.id, QStringLiteral("dayBefore"));
    store->markReminderSent(*saved.id, QStringLiteral("hoursBefore"));

    // This copy dates from before the attendance and the reminders were recorded, so saving it
    // would wipe them if the store wrote those fields from the booking. The changed customer and
    // creation time below must be ignored as well.
    Booking edited = saved;
    edited.userId = QStringLiteral("Uother");
    edited.createdAt = now().addDays(-5);
    edited.time = QStringLiteral("13:00");
    edited.staffNote = QStringLiteral("改到一點");
    ASSERT_TRUE(store->saveBooking(edited));

    const auto stored = store->booking(*saved.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->userId, customer);
    EXPECT_EQ(stored->createdAt, saved.createdAt);
    EXPECT_EQ(stored->time, QStringLiteral("13:00"));
    EXPECT_EQ(stored->staffNote, QStringLiteral("改到一點"));
    EXPECT_EQ(stored->attendance, QStringLiteral("confirmed"));
    // Kinds are appended in the order they were marked, separated by commas.
    EXPECT_EQ(stored->remindersSent, QStringLiteral("dayBefore,hoursBefore"));
}

TEST_F(BookingStoreTest, FromTodayMeansTheWholeLocalDay)
{
    saveBooking(-1, QStringLiteral("23:59"), QStringLiteral("confirmed"));
    saveBooking(0, QStringLiteral("00:01"), QStringLiteral("confirmed")); // long past its time, still today
    saveBooking(0, QStringLiteral("09:00"), QStringLiteral("cancelled"));
    saveBooking(2, QStringLiteral("10:00"), QStringLiteral("pending"));
    saveBooking(1, QStringLiteral("10:00"), QStringLiteral("done"));
    saveBooking(3, QStringLiteral("10:00"), QStringLiteral("confirmed"), QStringLiteral("Uother"));

    // Yesterday's booking and the cancelled one drop out, the finished one stays, and the rest run
    // from the earliest day on.
    EXPECT_EQ(times(store->bookings(false, 10)),
              (QStringList{dayOffset(0) + QStringLiteral(" 00:01"), dayOffset(1) + QStringLiteral(" 10:00"),
                           dayOffset(2) + QStringLiteral(" 10:00"), dayOffset(3) + QStringLiteral(" 10:00")}));
    EXPECT_EQ(store->bookings(false, 2).size(), 2);
    // With the flag set, past and cancelled bookings join in and the order turns round: day 3
    // comes first and yesterday last.
    const auto all = store->bookings(true, 2000);
    ASSERT_EQ(all.size(), 6);
    EXPECT_EQ(all.first().date, dayOffset(3));
    EXPECT_EQ(all.last().date, dayOffset(-1));

    // A narrower choice than the staff list: the finished booking on day 1 is missing, and day 3
    // belongs to the other customer.
    EXPECT_EQ(times(store->upcomingBookings(customer)),
              (QStringList{dayOffset(0) + QStringLiteral(" 00:01"), dayOffset(2) + QStringLiteral(" 10:00")}));
}

TEST_F(BookingStoreTest, RemindersGoToConfirmedBookingsNotYetRemindedOfTheKind)
{
    const Booking yesterday = saveBooking(-1, QStringLiteral("20:00"), QStringLiteral("confirmed"));
    const Booking today = saveBooking(0, QStringLiteral("00:30"), QStringLiteral("confirmed"));
    const Booking pending = saveBooking(1, QStringLiteral("10:00"), QStringLiteral("pending"));
    const Booking later = saveBooking(1, QStringLiteral("11:00"), QStringLiteral("confirmed"));
    Q_UNUSED(yesterday)
    Q_UNUSED(pending)
    EXPECT_EQ(store->bookingsNeedingReminder(QStringLiteral("dayBefore")).size(), 2);

    store->markReminderSent(*today.id, QStringLiteral("dayBefore"));
    store->markReminderSent(*today.id, QStringLiteral("dayBefore")); // listed twice, excluded all the same
    // Of the two candidates, today's has now been reminded, which leaves the one at 11:00
    // tomorrow. Yesterday's and the pending one did not qualify in the first place.
    const auto due = store->bookingsNeedingReminder(QStringLiteral("dayBefore"));
    ASSERT_EQ(due.size(), 1);
    EXPECT_EQ(due.first().id, later.id);
    // Each kind is tracked by itself, so today's booking still counts for the other reminder.
    EXPECT_EQ(store->bookingsNeedingReminder(QStringLiteral("hoursBefore")).size(), 2);
    EXPECT_EQ(store->booking(*today.id)->remindersSent, QStringLiteral("dayBefore,dayBefore"));
}

TEST_F(BookingStoreTest, AFailedSaveReachesTheCaller)
{
    Booking booking;
    booking.userId = customer;
    booking.date = store->today();
    booking.status = QStringLiteral("pending");
    // No creation time: the row is refused, and the caller hears of it.
    auto saved = store->saveBooking(booking);
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().message.isEmpty());
    // The refusal must leave no partial row behind.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM booking")), 0);
}

// ---- dialogue state ----------------------------------------------------------------

BookingSession session(const QString &userId, const QDateTime &startedAt)
{
    // Gives every optional field a value, so a field lost on the way to the database shows up in a
    // comparison. Tests below rely on the two misses and on the date and time being set.
    BookingSession state(userId, startedAt);
    state.date = QStringLiteral("2024-06-01");
    state.time = QStringLiteral("18:00");
    state.values = {{QStringLiteral("NAME"), QStringLiteral("王小明")}, {QStringLiteral("PHONE"), QStringLiteral("0912")}};
    state.askedOptional = {QStringLiteral("NOTE"), QStringLiteral("ALLERGY")};
    state.awaitingConfirm = true;
    state.editingKey = QStringLiteral("date");
    state.askingKey = QStringLiteral("NOTE");
    state.misses = 2;
    return state;
}

TEST_F(BookingStoreTest, BookingDialogueRoundTripsWithTheSaveTime)
{
    EXPECT_EQ(store->bookingSession(customer), std::nullopt);
    BookingSession state = session(customer, now().addSecs(-600));
    // A deliberately stale time: saving has to replace it with the clock's current time, which is
    // why the expected state differs from the saved one in this field alone.
    state.updatedAt = now().addDays(-3);
    advanceSeconds(5);
    store->saveBookingSession(state);
    BookingSession expected = state;
    expected.updatedAt = now();
    EXPECT_EQ(store->bookingSession(customer), expected);

    // Saved over the full dialogue of the same customer, so values left from the earlier row would
    // be seen here. Unset fields must come back as unset, not as empty text.
    BookingSession bare(customer, now());
    store->saveBookingSession(bare);
    const auto read = store->bookingSession(customer);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->date, std::nullopt);
    EXPECT_EQ(read->editingKey, std::nullopt);
    EXPECT_TRUE(read->values.isEmpty());
    store->clearBookingSession(customer);
    EXPECT_EQ(store->bookingSession(customer), std::nullopt);
}

TEST_F(BookingStoreTest, UnreadableDialogueJsonReadsAsEmpty)
{
    store->saveBookingSession(session(customer, now()));
    // The two columns fail in different ways: the first text is no JSON at all, the second is
    // valid JSON but an object where a list is expected. Neither may cost the customer the rest of
    // the dialogue.
    ASSERT_TRUE(store->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("UPDATE booking_session SET valuesJSON = '{broken', askedJSON = '{\"a\":1}'"));
    }));
    const auto read = store->bookingSession(customer);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->values.isEmpty());
    EXPECT_TRUE(read->askedOptional.isEmpty());
    EXPECT_EQ(read->misses, 2);
}

TEST_F(BookingStoreTest, QuoteDialogueHasNoDateOrTimeAndKeepsItsGivenTime)
{
    const QDateTime given = now().addDays(-2);
    // Unlike a booking dialogue, this one takes its time from the caller. The date and time set by
    // the helper are dropped, and 77 is the request id that comes back as the pair's second part.
    store->saveQuoteSession(session(customer, now()), 77, given);
    const auto read = store->quoteSession(customer);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->second, 77);
    EXPECT_EQ(read->first.date, std::nullopt);
    EXPECT_EQ(read->first.time, std::nullopt);
    EXPECT_EQ(read->first.updatedAt, given);
    EXPECT_EQ(read->first.values, session(customer, now()).values);
    EXPECT_TRUE(store->clearQuoteSession(customer));
    EXPECT_EQ(store->quoteSession(customer), std::nullopt);
}

// The database has become read-only under the open store: SQLite refuses the
// write, and the caller learns that the dialogue is still open.
TEST_F(BookingStoreTest, AQuoteDialogueThatCannotBeEndedSaysSo)
{
    store->saveQuoteSession(session(customer, now()), 77, now());
    // Sent through the write path so that it applies to the connection which the clearing below
    // writes with.
    ASSERT_TRUE(store->dbQueue().write([](SqlConnection &db) { db.execute(QStringLiteral("PRAGMA query_only = ON")); }));
    const DatabaseResult cleared = store->clearQuoteSession(customer);
    ASSERT_FALSE(cleared);
    // SQLite may report an extended code; its low byte holds the primary one.
    EXPECT_EQ(cleared.error().code & 0xff, SQLITE_READONLY) << cleared.error().logText().toStdString();
    EXPECT_FALSE(cleared.error().message.isEmpty());
    // Reading still works, and shows that the failed clearing left the dialogue in place.
    const auto read = store->quoteSession(customer);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->second, 77);
}

// ---- quote requests -------------------------------------------------------------------

class QuoteStoreTest : public BookingStoreTest
{
protected:
    // By default a save touches the request, that is, it sets the update time to now; pass false
    // to keep the time the request carries.
    QuoteRequest saveQuote(QuoteRequest::Status status, const QList<Booking::Entry> &entries, bool touch = true)
    {
        QuoteRequest request;
        request.userId = customer;
        request.status = status;
        request.entries = entries;
        request.origin = QStringLiteral("我要詢價");
        request.createdAt = now();
        request.updatedAt = now();
        auto saved = store->saveQuote(request, touch);
        EXPECT_TRUE(saved);
        return saved.valueOr(request);
    }

    // Ids in the store's own order, with which the tests below check sorting, hiding and the limit
    // at once.
    QList<qint64> listed(int limit = 1000)
    {
        QList<qint64> ids;
        for (const QuoteRequest &request : store->quotes(limit))
            ids.append(*request.id);
        return ids;
    }
};

TEST_F(QuoteStoreTest, SavingAndReadingKeepEveryField)
{
    QuoteRequest request;
    request.userId = customer;
    request.entries = {entry(u"品項", QStringLiteral("窗簾")), entry(u"尺寸", QStringLiteral("180x200"))};
    request.status = QuoteRequest::Status::Pending;
    request.staffNote = QStringLiteral("待丈量");
    request.origin = QStringLiteral("我要詢價");
    request.cancelledByCustomer = true;
    request.createdAt = now().addSecs(-100);
    request.updatedAt = now().addSecs(-50);
    // Saved untouched, since a touch would replace the update time of 50 seconds ago and the
    // comparison would fail.
    auto saved = store->saveQuote(request, false);
    ASSERT_TRUE(saved);
    request.id = saved->id;
    EXPECT_EQ(*saved, request);
    EXPECT_EQ(store->quote(*request.id), request);
    EXPECT_EQ(store->pendingQuotes(customer), QList<QuoteRequest>{request});
    EXPECT_TRUE(store->pendingQuotes(QStringLiteral("Uother")).isEmpty());
}

TEST_F(QuoteStoreTest, EmptyRequestsAreHiddenAndPurgedAfterADay)
{
    const QuoteRequest empty = saveQuote(QuoteRequest::Status::Incomplete, {});
    const QuoteRequest started = saveQuote(QuoteRequest::Status::Incomplete, {entry(u"品項", QStringLiteral("門"))});
    // A request without entries is left out of the list, though it can still be read by its id
    // until the purge.
    EXPECT_EQ(listed(), QList<qint64>{*started.id});

    // The limit is strict: at 86400 seconds the request survives, at 86401 it goes.
    advanceSeconds(86400);
    store->purgeEmptyQuotes(); // exactly a day old: kept
    EXPECT_TRUE(store->quote(*empty.id));
    advanceSeconds(1);
    store->purgeEmptyQuotes();
    EXPECT_FALSE(store->quote(*empty.id));
    EXPECT_TRUE(store->quote(*started.id)); // has an entry: never purged
}

TEST_F(QuoteStoreTest, TouchMovesARequestToTheTopAndAStaffNoteEditDoesNot)
{
    QuoteRequest first = saveQuote(QuoteRequest::Status::Pending, {entry(u"品項", QStringLiteral("A"))});
    advanceSeconds(10);
    const QuoteRequest second = saveQuote(QuoteRequest::Status::Pending, {entry(u"品項", QStringLiteral("B"))});
    EXPECT_EQ(listed(), (QList<qint64>{*second.id, *first.id}));

    // The edit happens at second 20, later than both saves, so a touch by mistake would move the
    // first request to the top.
    advanceSeconds(10);
    first.staffNote = QStringLiteral("報價 3000");
    ASSERT_TRUE(store->saveQuote(first, false));
    EXPECT_EQ(listed(), (QList<qint64>{*second.id, *first.id}));

    advanceSeconds(10);
    first.status = QuoteRequest::Status::Quoted;
    auto touched = store->saveQuote(first, true);
    ASSERT_TRUE(touched);
    EXPECT_EQ(touched->updatedAt, now());
    EXPECT_EQ(listed(), (QList<qint64>{*first.id, *second.id}));
    EXPECT_EQ(listed(1), QList<qint64>{*first.id});
}

TEST_F(QuoteStoreTest, RequestsTouchedAtTheSameInstantListTheLaterFirst)
{
    // The clock stands still between the two saves, so their update times tie and the order has to
    // come from which was saved later.
    const QuoteRequest first = saveQuote(QuoteRequest::Status::Pending, {entry(u"品項", QStringLiteral("A"))});
    const QuoteRequest second = saveQuote(QuoteRequest::Status::Pending, {entry(u"品項", QStringLiteral("B"))});
    EXPECT_EQ(listed(), (QList<qint64>{*second.id, *first.id}));
    QList<qint64> pending;
    for (const QuoteRequest &request : store->pendingQuotes(customer))
        pending.append(*request.id);
    EXPECT_EQ(pending, (QList<qint64>{*second.id, *first.id}));
}

TEST_F(QuoteStoreTest, DeletingARequestRemovesTheDialoguesThatFillIt)
{
    const QuoteRequest request = saveQuote(QuoteRequest::Status::Incomplete, {});
    store->saveQuoteSession(BookingSession(customer, now()), *request.id, now());
    // Points at a request that does not exist, which the store accepts; the deletion must match on
    // the request id and leave this dialogue alone.
    store->saveQuoteSession(BookingSession(QStringLiteral("Uother"), now()), *request.id + 100, now());
    ASSERT_TRUE(store->deleteQuote(*request.id));
    EXPECT_FALSE(store->quote(*request.id));
    EXPECT_FALSE(store->quoteSession(customer));
    EXPECT_TRUE(store->quoteSession(QStringLiteral("Uother")));
}

TEST_F(QuoteStoreTest, UnknownStatusReadsAsIncompleteAndFailuresReachTheCaller)
{
    const QuoteRequest request = saveQuote(QuoteRequest::Status::Won, {entry(u"品項", QStringLiteral("A"))});
    ASSERT_TRUE(store->dbQueue().write(
        [](SqlConnection &db) { db.execute(QStringLiteral("UPDATE quote_request SET status = 'archived'")); }));
    EXPECT_EQ(store->quote(*request.id)->status, QuoteRequest::Status::Incomplete);

    // Without a touch the store does not fill in the update time, so the missing times reach the
    // database and the write fails.
    QuoteRequest broken;
    broken.userId = customer; // no times: refused
    auto saved = store->saveQuote(broken, false);
    EXPECT_FALSE(saved);
}

} // namespace
