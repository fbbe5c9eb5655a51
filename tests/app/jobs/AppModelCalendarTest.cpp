// Bookings into the account's calendar file, and the bookings page's status and
// staff-note changes, through the application model with a real account database.
#include "../model/ModelFixture.h"
#include "../model/Settled.h"
#include "QueueHold.h"

#include "app/jobs/BookingCalendar.h"
#include "core/store/KnowledgeStore.h"

#include <QDir>
#include <QPointer>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::BookingCalendar;
using TestSupport::runCoro;

namespace {

class AppModelCalendarTest : public TestSupport::ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        writeRegistry({shop});
        m = &start();
        rt = m->runtime(shop.id);
        ASSERT_NE(rt, nullptr);
    }

    // A booking stored in the account's database, as a finished dialogue leaves it.
    Booking stored(const QString &date, const QString &time, QList<Booking::Entry> entries = {})
    {
        Booking b;
        b.userId = QStringLiteral("U0123456789abcdef0123456789abcdef");
        b.date = date;
        b.time = time;
        b.entries = std::move(entries);
        b.status = QStringLiteral("pending");
        b.createdAt = QDateTime::currentDateTimeUtc();
        const auto saved = rt->store()->saveBooking(b);
        EXPECT_TRUE(saved.hasValue());
        return saved.valueOr(b);
    }

    QString calendarFile() const { return rt->dataDirectory() + u'/' + BookingCalendar::fileName; }

    const LineAccount shop = uniqueAccount(QStringLiteral("甲店"));
    AppModel *m = nullptr;
    AccountRuntime *rt = nullptr;
};

TEST_F(AppModelCalendarTest, ABookingBecomesOneEventOfTheAccountsCalendar)
{
    const Booking booking = stored(QStringLiteral("2030-03-14"), QStringLiteral("15:30"),
                                   {{QStringLiteral("人數"), QStringLiteral("2 位")}});
    const auto before = logSnapshot();
    ASSERT_TRUE(runCoro(m->addToCalendar(booking, rt)));
    const BookingCalendar calendar(calendarFile());
    ASSERT_EQ(calendar.uids().size(), 1);
    EXPECT_EQ(messagesSince(before, QStringLiteral("calendar")),
              QStringList{QStringLiteral("[甲店] 已把預約寫入行事曆：") + booking.displayDate()});
    const QString text = QString::fromUtf8(readFile(calendarFile()));
    EXPECT_TRUE(text.contains(QStringLiteral("SUMMARY:預約：") + booking.shortSummary())) << text.toStdString();

    // The booking record itself is not changed by the write.
    const auto reread = rt->store()->bookings(true, 10);
    ASSERT_EQ(reread.size(), 1);
    EXPECT_EQ(reread[0].status, QStringLiteral("pending"));

    // A second booking is a second event; the first stays.
    const Booking other = stored(QStringLiteral("2030-03-15"), QString());
    ASSERT_TRUE(runCoro(m->addToCalendar(other, rt)));
    EXPECT_EQ(calendar.uids().size(), 2);
}

TEST_F(AppModelCalendarTest, NothingIsWrittenForADateThatDoesNotParseAndAFailureIsLogged)
{
    const auto before = logSnapshot();
    ASSERT_TRUE(runCoro(m->addToCalendar(stored(QStringLiteral("下週三"), QString()), rt)));
    EXPECT_FALSE(QFile::exists(calendarFile()));
    EXPECT_TRUE(messagesSince(before, QStringLiteral("calendar")).isEmpty()) << "no start date: not a word";

    // Something that is not a calendar file stands where the calendar goes.
    ASSERT_TRUE(QDir().mkpath(calendarFile()));
    const auto failing = logSnapshot();
    ASSERT_TRUE(runCoro(m->addToCalendar(stored(QStringLiteral("2030-01-02"), QStringLiteral("10:00")), rt)));
    const QStringList logged = messagesSince(failing, QStringLiteral("calendar"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("寫入行事曆失敗："))) << logged[0].toStdString();
    EXPECT_TRUE(QFileInfo(calendarFile()).isDir()) << "left as it was";
}

TEST_F(AppModelCalendarTest, StatusAndStaffNoteChangesShowAtOnceWithPastBookings)
{
    const Booking past = stored(QStringLiteral("2020-05-01"), QStringLiteral("12:00"));
    const Booking coming = stored(QStringLiteral("2030-05-01"), QStringLiteral("12:00"));
    rt->reloadBookings();
    // The runtime publishes what it reads off the GUI thread a moment later.
    ASSERT_TRUE(TestSupport::settled(*rt));
    ASSERT_EQ(rt->bookings().size(), 2);

    const auto find = [&](const std::optional<qint64> &id) {
        for (const Booking &b : rt->bookings()) {
            if (b.id == id)
                return std::optional<Booking>(b);
        }
        return std::optional<Booking>();
    };
    ASSERT_TRUE(runCoro(m->updateBooking(past, QStringLiteral("done"))));
    ASSERT_TRUE(TestSupport::settled(*rt));
    ASSERT_TRUE(find(past.id));
    EXPECT_EQ(find(past.id)->status, QStringLiteral("done"));
    EXPECT_EQ(find(coming.id)->status, QStringLiteral("pending"));

    struct Case
    {
        QString typed;
        QString kept;
    };
    for (const Case &c : {Case{QStringLiteral("  \n請提早 10 分鐘到\t "), QStringLiteral("請提早 10 分鐘到")},
                          Case{QStringLiteral("   \n "), QString()}}) {
        SCOPED_TRACE(c.typed.toStdString());
        ASSERT_TRUE(runCoro(m->updateBookingStaffNote(*find(coming.id), c.typed)));
        ASSERT_TRUE(TestSupport::settled(*rt));
        ASSERT_TRUE(find(coming.id));
        EXPECT_EQ(find(coming.id)->staffNote, c.kept);
        EXPECT_EQ(rt->store()->bookings(true, 10).size(), 2) << "changed, not added";
    }
    EXPECT_EQ(find(past.id)->status, QStringLiteral("done")) << "the note kept the earlier status change";
}

TEST_F(AppModelCalendarTest, DeclinedAndCancelledBookingsLeaveTheCalendar)
{
    const Booking declined = stored(QStringLiteral("2030-06-01"), QStringLiteral("18:00"),
                                    {{QStringLiteral("人數"), QStringLiteral("4 位")}});
    const Booking kept = stored(QStringLiteral("2030-06-02"), QStringLiteral("12:00"),
                                {{QStringLiteral("人數"), QStringLiteral("2 位")}});
    ASSERT_TRUE(runCoro(m->addToCalendar(declined, rt)));
    ASSERT_TRUE(runCoro(m->addToCalendar(kept, rt)));
    const BookingCalendar calendar(calendarFile());
    const QString declinedUid = BookingCalendar::uidFor(rt->accountId(), declined);
    const QString keptUid = BookingCalendar::uidFor(rt->accountId(), kept);
    ASSERT_EQ(calendar.uids(), (QStringList{declinedUid, keptUid}));

    const auto before = logSnapshot();
    ASSERT_TRUE(runCoro(m->updateBooking(declined, QStringLiteral("cancelled"))));
    EXPECT_EQ(calendar.uids(), QStringList{keptUid}) << "the shop's calendar shows no declined booking";
    EXPECT_EQ(messagesSince(before, QStringLiteral("calendar")),
              QStringList{QStringLiteral("[甲店] 已把取消的預約移出行事曆：") + declined.displayDate()});

    // Other changes write the event again; it stays one event.
    ASSERT_TRUE(runCoro(m->updateBooking(kept, QStringLiteral("confirmed"))));
    ASSERT_TRUE(runCoro(m->updateBookingStaffNote(kept, QStringLiteral("靠窗"))));
    EXPECT_EQ(calendar.uids(), QStringList{keptUid});
    const QString text = QString::fromUtf8(readFile(calendarFile()));
    EXPECT_FALSE(text.contains(QStringLiteral("4 位"))) << text.toStdString();

    // Accepted again, with the calendar switched on, the booking comes back.
    AppSettings settings = rt->settings();
    settings.booking.addToCalendar = true;
    m->setSettings(settings);
    ASSERT_TRUE(runCoro(m->updateBooking(*rt->store()->booking(*declined.id), QStringLiteral("confirmed"))));
    EXPECT_EQ(calendar.uids(), (QStringList{keptUid, declinedUid}));
}

// The bookings page's changes wait for the database and write the calendar
// file on the account's writer: the window runs on meanwhile, and quick
// presses land one after another in the order made, each on the booking as the
// one before left it.
TEST_F(AppModelCalendarTest, ChangesRunOffTheGuiThreadInTheOrderAsked)
{
    const Booking booking = stored(QStringLiteral("2030-07-01"), QStringLiteral("19:00"));
    AppSettings settings = rt->settings();
    settings.booking.addToCalendar = true;
    m->setSettings(settings);

    auto hold = std::make_unique<TestSupport::QueueHold>(*rt->store());
    std::optional<AppModel::BookingChange> confirmed;
    std::optional<AppModel::BookingChange> done;
    QList<std::optional<QString>> notes;
    QCoro::connect(m->updateBooking(booking, QStringLiteral("confirmed"), shop.id), m,
                   [&](const AppModel::BookingChange &change) { confirmed = change; });
    QCoro::connect(m->updateBookingStaffNote(booking, QStringLiteral("靠窗"), shop.id), m,
                   [&](const std::optional<QString> &failure) { notes << failure; });
    QCoro::connect(m->updateBookingStaffNote(booking, QStringLiteral("靠窗，帶蛋糕"), shop.id), m,
                   [&](const std::optional<QString> &failure) { notes << failure; });
    QCoro::connect(m->updateBooking(booking, QStringLiteral("done"), shop.id), m,
                   [&](const AppModel::BookingChange &change) { done = change; });
    // Had any of them waited on this thread, it would have come back only once
    // the hold ended.
    EXPECT_TRUE(hold->eventsRunWhileHeld(m)) << "the GUI thread waited for the database";
    EXPECT_FALSE(confirmed.has_value());

    hold->release();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return done.has_value(); }, 15000));
    ASSERT_TRUE(confirmed && confirmed->stored);
    EXPECT_EQ(confirmed->stored->status, QStringLiteral("confirmed"));
    EXPECT_EQ(confirmed->stored->staffNote, QString()) << "the first change saw the booking before the notes";
    EXPECT_EQ(notes, (QList<std::optional<QString>>{std::nullopt, std::nullopt}));
    ASSERT_TRUE(done->stored);
    EXPECT_EQ(done->stored->status, QStringLiteral("done"));
    EXPECT_EQ(done->stored->staffNote, QStringLiteral("靠窗，帶蛋糕"));
    const std::optional<Booking> now = rt->store()->booking(*booking.id);
    EXPECT_EQ(now->status, QStringLiteral("done"));
    EXPECT_EQ(now->staffNote, QStringLiteral("靠窗，帶蛋糕"));
    // The published list showed the last change when the last one ended.
    ASSERT_EQ(rt->bookings().size(), 1);
    EXPECT_EQ(rt->bookings().first().status, QStringLiteral("done"));
    // Written by the same writer: one event for the booking.
    EXPECT_EQ(BookingCalendar(calendarFile()).uids(), QStringList{BookingCalendar::uidFor(rt->accountId(), booking)});
}

// A change the database refuses says so in Chinese, logs why, and leaves the
// booking (and the calendar) as they were.
TEST_F(AppModelCalendarTest, ARefusedChangeIsReportedAndChangesNothing)
{
    const Booking booking = stored(QStringLiteral("2030-08-01"), QStringLiteral("12:00"));
    ASSERT_TRUE(rt->store()->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON booking BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    }));
    const auto before = logSnapshot();
    const std::optional<AppModel::BookingChange> change =
        runCoro(m->updateBooking(booking, QStringLiteral("confirmed"), shop.id));
    ASSERT_TRUE(change.has_value());
    EXPECT_FALSE(change->stored.has_value());
    ASSERT_TRUE(change->failure.has_value());
    EXPECT_EQ(*change->failure, QStringLiteral("預約沒有更新成功，請再試一次；詳細原因記在事件記錄裡。"));
    const std::optional<std::optional<QString>> note =
        runCoro(m->updateBookingStaffNote(booking, QStringLiteral("靠窗"), shop.id));
    ASSERT_TRUE(note && *note);
    EXPECT_TRUE((*note)->contains(QStringLiteral("備註沒有儲存成功"))) << (*note)->toStdString();
    EXPECT_EQ(messagesSince(before, QStringLiteral("booking")).size(), 2);
    EXPECT_EQ(rt->store()->booking(*booking.id)->status, QStringLiteral("pending"));
    EXPECT_EQ(rt->store()->booking(*booking.id)->staffNote, QString());
    EXPECT_FALSE(QFile::exists(calendarFile()));

    // An account gone meanwhile: nothing is written anywhere.
    const std::optional<AppModel::BookingChange> gone =
        runCoro(m->updateBooking(booking, QStringLiteral("confirmed"), QStringLiteral("no-such-account")));
    ASSERT_TRUE(gone && gone->failure);
}

} // namespace
