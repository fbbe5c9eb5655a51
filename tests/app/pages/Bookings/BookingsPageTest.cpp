// The bookings page on a real model and account database, with the Messaging
// API stand-in: every status change and its message to the customer, a message
// LINE refused shown with "重新通知", the chat's change made while the page
// showed an older copy, the account the page was opened for, the list's days and
// the month calendar across a month boundary and on a busy day.
#include "app/pages/Bookings/BookingListModel.h"
#include "app/pages/Bookings/BookingRow.h"
#include "app/pages/Bookings/BookingsPage.h"
#include "app/pages/Bookings/StatusTabButton.h"

#include "app/ui/Callout.h"
#include "app/ui/EmptyState.h"
#include "app/ui/KitButton.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include "core/booking/BookingFlow.h"

#include "../../jobs/JobsFixture.h"
#include "../../model/Settled.h"
#include "QueueHold.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::BookingDayCell;
using OstrelApp::BookingListModel;
using OstrelApp::BookingRow;
using OstrelApp::BookingsPage;
using TestSupport::pushPath;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

const QString customer = QStringLiteral("U44444444444444444444444444444444");
using Tab = BookingsPage::Tab;

QString dayFromToday(int days)
{
    return KnowledgeStore::dayKey(QDateTime::currentDateTime().addDays(days));
}

class BookingsPageTest : public TestSupport::JobsFixture
{
protected:
    AppModel &startShop(const std::function<void(AppSettings &)> &change = {})
    {
        return startWith({a}, 1, [&](AppSettings &s) {
            s.booking.enabled = true;
            s.booking.acceptedMessage = QStringLiteral("{姓名}您好，{日期} {時間} 的預約已確認");
            s.booking.declinedMessage = QStringLiteral("{時間} 已滿，抱歉");
            if (change)
                change(s);
        });
    }

    static Booking add(AccountRuntime &rt, const QString &date, const QString &time, const QString &name,
                       const QString &status = QStringLiteral("pending"), const QString &user = customer)
    {
        Booking b{.userId = user, .date = date, .time = time};
        b.entries = {{QStringLiteral("姓名"), name}, {QStringLiteral("人數"), QStringLiteral("2")}};
        b.status = status;
        b.createdAt = QDateTime::currentDateTimeUtc();
        auto saved = rt.store()->saveBooking(b);
        EXPECT_TRUE(saved.hasValue());
        rt.reloadBookings();
        EXPECT_TRUE(TestSupport::settled(rt));
        return saved.value();
    }

    static std::unique_ptr<BookingsPage> open(AppModel &m, Tab tab = Tab::Pending, bool calendar = false)
    {
        auto page = std::make_unique<BookingsPage>(m, nullptr, tab, calendar);
        page->resize(1000, 900);
        page->show();
        return page;
    }

    // Waits for the booking's stored status: the page's changes are written off the GUI thread.
    static bool storedAs(AccountRuntime &rt, const Booking &booking, const QString &status)
    {
        return waitUntil([&] { return rt.store()->booking(*booking.id)->status == status; });
    }

    // Waits for the page to have taken the runtime's list.
    static bool settled(BookingsPage &page, AccountRuntime &rt)
    {
        // The runtime reads its list off the GUI thread: its newest reading first.
        return TestSupport::settled(rt) && waitUntil([&] { return page.listModel()->bookings() == rt.bookings(); });
    }
};

TEST_F(BookingsPageTest, EveryStatusChangeSavesAndTellsTheCustomerWhereItShould)
{
    AppModel &m = startShop();
    AccountRuntime &rt = *m.runtime(a.id);
    const QString day = dayFromToday(3);
    const Booking first = add(rt, day, QStringLiteral("18:30"), QStringLiteral("王小明"));
    const Booking second = add(rt, day, QStringLiteral("19:00"), QStringLiteral("李大華"));
    auto page = open(m);
    ASSERT_TRUE(settled(*page, rt));
    EXPECT_EQ(page->tabButton(Tab::Pending)->countText(), QStringLiteral("2"));
    EXPECT_TRUE(page->tabButton(Tab::Pending)->showsBadge());
    EXPECT_EQ(page->tabButton(Tab::Done)->countText(), QString());

    // Confirm: saved at once, the accepted message of the stored booking pushed.
    BookingRow *row = page->row(*first.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->timeLabel()->text(), QStringLiteral("18:30"));
    EXPECT_EQ(row->partyLabel()->text(), QStringLiteral("2 位"));
    QTest::mouseClick(row->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(storedAs(rt, first, QStringLiteral("confirmed")));
    ASSERT_TRUE(waitUntil([&] { return pushedTexts().size() == 1 && !page->isNotifying(*first.id); }, 15000));
    EXPECT_EQ(pushedTexts().first(),
              BookingFlow::render(QStringLiteral("{姓名}您好，{日期} {時間} 的預約已確認"), *rt.store()->booking(*first.id)));
    EXPECT_TRUE(pushedTexts().first().startsWith(QStringLiteral("王小明您好")));
    EXPECT_EQ(pushedTo(), QStringList{customer});
    EXPECT_TRUE(page->failedNotices().isEmpty());
    ASSERT_TRUE(settled(*page, rt));
    EXPECT_EQ(page->row(*first.id), nullptr); // it left the pending tab
    EXPECT_EQ(page->tabButton(Tab::Confirmed)->countText(), QStringLiteral("1"));

    // Decline: cancelled, the declined message.
    QTest::mouseClick(page->row(*second.id)->declineButton(), Qt::LeftButton);
    EXPECT_TRUE(storedAs(rt, second, QStringLiteral("cancelled")));
    ASSERT_TRUE(waitUntil([&] { return pushedTexts().size() == 2; }, 15000));
    EXPECT_EQ(pushedTexts().last(), QStringLiteral("19:00 已滿，抱歉"));

    // On the confirmed tab: "完成" sends nothing, "取消" sends the declined message.
    page->setTab(Tab::Confirmed);
    ASSERT_TRUE(settled(*page, rt));
    row = page->row(*first.id);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->confirmButton()->isHidden());
    EXPECT_FALSE(row->doneButton()->isHidden());
    const Booking third = add(rt, day, QString(), QStringLiteral("張三"), QStringLiteral("confirmed"));
    ASSERT_TRUE(settled(*page, rt));
    // The rows were placed again this turn; their buttons are pressed as the
    // keyboard would, wherever the layout has put them yet.
    page->row(*first.id)->doneButton()->click();
    EXPECT_TRUE(storedAs(rt, first, QStringLiteral("done")));
    EXPECT_EQ(page->row(*third.id)->timeLabel()->text(), QStringLiteral("全天"));
    page->row(*third.id)->cancelButton()->click();
    EXPECT_TRUE(storedAs(rt, third, QStringLiteral("cancelled")));
    ASSERT_TRUE(waitUntil([&] { return pushedTexts().size() == 3; }, 15000));
    EXPECT_EQ(pushedTexts().last(), QStringLiteral("已滿，抱歉"));
    QTest::qWait(50);
    EXPECT_EQ(pushedTexts().size(), 3); // "完成" sent nothing
}

TEST_F(BookingsPageTest, AMessageLineRefusedIsShownWithRenotifyAndTheStatusStays)
{
    AppModel &m = startShop();
    AccountRuntime &rt = *m.runtime(a.id);
    const Booking b = add(rt, dayFromToday(1), QStringLiteral("12:00"), QStringLiteral("王小明"));
    auto page = open(m);
    ASSERT_TRUE(settled(*page, rt));
    line.on("POST", pushPath, StandInAnswer::json(500, QJsonObject{{QStringLiteral("message"), QStringLiteral("boom")}}));

    QTest::mouseClick(page->row(*b.id)->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->failedNotices().contains(*b.id); }, 15000));
    EXPECT_TRUE(storedAs(rt, b, QStringLiteral("confirmed")));
    auto *notice = page->noticeArea()->findChild<QWidget *>(QStringLiteral("failedNotice-") + QString::number(*b.id));
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(page->noticeArea()->isHidden());
    const QString text = notice->findChild<OstrelApp::TextLabel *>(QStringLiteral("failedNoticeText"))->text();
    EXPECT_TRUE(text.contains(QStringLiteral("沒有通知到"))) << text.toStdString();
    EXPECT_TRUE(text.contains(*rt.sendError())) << text.toStdString();
    auto *again = notice->findChild<OstrelApp::KitButton *>(QStringLiteral("renotify"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(), QStringLiteral("重新通知"));

    // LINE takes it now: the same message goes, and the notice leaves.
    line.on("POST", pushPath, StandInAnswer::json(200, QJsonObject{}));
    line.clearRequests();
    QTest::mouseClick(again, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->failedNotices().isEmpty() && !page->isNotifying(*b.id); }, 15000));
    ASSERT_EQ(pushedTexts().size(), 1);
    EXPECT_TRUE(pushedTexts().first().startsWith(QStringLiteral("王小明您好")));
    EXPECT_TRUE(page->noticeArea()->isHidden());
    EXPECT_EQ(rt.store()->booking(*b.id)->status, QStringLiteral("confirmed"));
}

// LINE took the confirmation but its answer never came: the page cannot tell,
// so it offers 重新通知, and the press goes under the notice's key, which LINE
// recognises (409): the customer has the message once. A later notice of
// another kind (the decline) goes under a key of its own.
TEST_F(BookingsPageTest, ARenotificationAfterALostAnswerReachesTheCustomerOnce)
{
    AppModel &m = startShop();
    AccountRuntime &rt = *m.runtime(a.id);
    const Booking b = add(rt, dayFromToday(1), QStringLiteral("12:00"), QStringLiteral("王小明"));
    auto page = open(m);
    ASSERT_TRUE(settled(*page, rt));
    // The network goes with the answer, so not even the client's own resend of a
    // cut-off request arrives.
    line.onNext("POST", pushPath, StandInAnswer::json(200, QJsonObject{}).lostOnTheWay().thenUnreachable());

    QTest::mouseClick(page->row(*b.id)->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->failedNotices().contains(*b.id) && !page->isNotifying(*b.id); }, 15000));
    EXPECT_EQ(line.deliveredTo().value(customer), 1);
    line.setUnreachable(false);
    line.on("POST", pushPath, StandInAnswer::json(200, QJsonObject{}));

    auto *again = page->noticeArea()->findChild<OstrelApp::KitButton *>(QStringLiteral("renotify"));
    ASSERT_NE(again, nullptr);
    QTest::mouseClick(again, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->failedNotices().isEmpty() && !page->isNotifying(*b.id); }, 15000));
    EXPECT_EQ(line.deliveredTo().value(customer), 1);
    EXPECT_TRUE(page->noticeArea()->isHidden());
    QSet<QByteArray> keys;
    for (const auto &request : line.requestsTo("POST", pushPath))
        keys.insert(request.header("X-Line-Retry-Key"));
    EXPECT_EQ(keys.size(), 1);
    EXPECT_FALSE(keys.contains(QByteArray()));

    // Declining later is a notice of its own.
    ASSERT_TRUE(settled(*page, rt));
    page->setTab(Tab::Confirmed);
    ASSERT_TRUE(settled(*page, rt));
    ASSERT_NE(page->row(*b.id), nullptr);
    QTest::mouseClick(page->row(*b.id)->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return line.deliveredTo().value(customer) == 2; }, 15000));
}

TEST_F(BookingsPageTest, TheChatsChangeMeanwhileIsNotOverwrittenByThePagesCopy)
{
    AppModel &m = startShop();
    AccountRuntime &rt = *m.runtime(a.id);
    const Booking b = add(rt, dayFromToday(2), QStringLiteral("18:00"), QStringLiteral("王小明"));
    auto page = open(m);
    ASSERT_TRUE(settled(*page, rt));
    BookingRow *row = page->row(*b.id);
    ASSERT_NE(row, nullptr);

    // The chat changes the booking (an owner's note, a new time, the customer's
    // answer) and the runtime's list is not reloaded yet: the row still shows 18:00.
    Booking changed = *rt.store()->booking(*b.id);
    changed.time = QStringLiteral("20:00");
    changed.staffNote = QStringLiteral("靠窗");
    ASSERT_TRUE(rt.store()->saveBooking(changed).hasValue());
    rt.store()->setAttendance(*b.id, QStringLiteral("confirmed"));
    EXPECT_EQ(row->booking().time, QStringLiteral("18:00"));

    // The page's note goes into the stored booking alone.
    row->openNoteEditor();
    ASSERT_NE(row->noteEditor(), nullptr);
    row->noteEditor()->editor()->setPlainText(QStringLiteral("  生日，要蛋糕 \n"));
    QTest::mouseClick(row->noteEditor()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rt.store()->booking(*b.id)->staffNote == QStringLiteral("生日，要蛋糕"); }));
    std::optional<Booking> stored = rt.store()->booking(*b.id);
    EXPECT_EQ(stored->staffNote, QStringLiteral("生日，要蛋糕"));
    EXPECT_EQ(stored->time, QStringLiteral("20:00"));
    EXPECT_EQ(stored->attendance, QStringLiteral("confirmed"));
    ASSERT_TRUE(waitUntil([&] { return page->listModel()->find(*b.id)->staffNote == QStringLiteral("生日，要蛋糕"); }));
    ASSERT_TRUE(settled(*page, rt));
    row = page->row(*b.id);
    EXPECT_EQ(row->noteText()->text(), QStringLiteral("生日，要蛋糕"));
    EXPECT_EQ(row->attendancePill()->text(), QStringLiteral("顧客已確認出席"));

    // Again, and the status: the message is made of the booking as stored.
    changed = *rt.store()->booking(*b.id);
    changed.time = QStringLiteral("21:00");
    ASSERT_TRUE(rt.store()->saveBooking(changed).hasValue());
    QTest::mouseClick(row->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(storedAs(rt, b, QStringLiteral("confirmed")));
    stored = rt.store()->booking(*b.id);
    EXPECT_EQ(stored->status, QStringLiteral("confirmed"));
    EXPECT_EQ(stored->time, QStringLiteral("21:00"));
    EXPECT_EQ(stored->staffNote, QStringLiteral("生日，要蛋糕"));
    ASSERT_TRUE(waitUntil([&] { return pushedTexts().size() == 1; }, 15000));
    EXPECT_TRUE(pushedTexts().first().contains(QStringLiteral("21:00"))) << pushedTexts().first().toStdString();

    // A note of blanks clears it; "清除" is offered only while a note is stored.
    page->setTab(Tab::Confirmed);
    ASSERT_TRUE(settled(*page, rt));
    row = page->row(*b.id);
    row->openNoteEditor();
    ASSERT_NE(row->noteEditor()->clearButton(), nullptr);
    row->noteEditor()->editor()->setPlainText(QStringLiteral(" \n "));
    QTest::mouseClick(row->noteEditor()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->listModel()->find(*b.id)->staffNote.isEmpty(); }));
    ASSERT_TRUE(settled(*page, rt));
    EXPECT_TRUE(page->row(*b.id)->noteBox()->isHidden());
    EXPECT_EQ(page->row(*b.id)->noteButton()->text(), QStringLiteral("加備註"));
    page->row(*b.id)->openNoteEditor();
    EXPECT_EQ(page->row(*b.id)->noteEditor()->clearButton(), nullptr);
}

// The page's changes wait for the database off the GUI thread; one the database
// refuses is said on the page, and a note refused comes back with what was typed.
TEST_F(BookingsPageTest, ChangesWaitOffTheGuiThreadAndARefusalKeepsWhatWasTyped)
{
    AppModel &m = startShop();
    AccountRuntime &rt = *m.runtime(a.id);
    const Booking b = add(rt, dayFromToday(2), QStringLiteral("18:00"), QStringLiteral("王小明"));
    auto page = open(m);
    ASSERT_TRUE(settled(*page, rt));

    auto hold = std::make_unique<TestSupport::QueueHold>(*rt.store());
    QTest::mouseClick(page->row(*b.id)->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(hold->eventsRunWhileHeld(page.get())) << "the GUI thread waited for the database";
    EXPECT_TRUE(page->isNotifying(*b.id));
    EXPECT_FALSE(page->row(*b.id)->confirmButton()->isEnabled()) << "a second press waits for the first";
    hold->release();
    EXPECT_TRUE(storedAs(rt, b, QStringLiteral("confirmed")));
    ASSERT_TRUE(waitUntil([&] { return pushedTexts().size() == 1 && !page->isNotifying(*b.id); }, 15000));
    EXPECT_TRUE(page->writeFailure()->isHidden());

    ASSERT_TRUE(rt.store()->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON booking BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    }));
    page->setTab(Tab::Confirmed);
    ASSERT_TRUE(settled(*page, rt));
    BookingRow *row = page->row(*b.id);
    ASSERT_NE(row, nullptr);
    row->openNoteEditor();
    row->noteEditor()->editor()->setPlainText(QStringLiteral("生日，要蛋糕"));
    QTest::mouseClick(row->noteEditor()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return row->noteEditor() && row->noteEditor()->failureLabel()->isVisible(); }));
    EXPECT_EQ(row->noteEditor()->editor()->toPlainText(), QStringLiteral("生日，要蛋糕"));
    EXPECT_EQ(row->noteEditor()->failureLabel()->text(),
              QStringLiteral("備註沒有儲存成功，你寫的內容還在，請再按一次「儲存」。"));
    row->noteEditor()->close();

    row->doneButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !page->writeFailure()->isHidden(); }));
    EXPECT_EQ(page->writeFailure()->text(), QStringLiteral("預約沒有更新成功，請再試一次；詳細原因記在事件記錄裡。"));
    EXPECT_EQ(rt.store()->booking(*b.id)->status, QStringLiteral("confirmed"));
    EXPECT_EQ(rt.store()->booking(*b.id)->staffNote, QString());
    EXPECT_EQ(pushedTexts().size(), 1);
}

TEST_F(BookingsPageTest, ABookingActedOnBelongsToTheAccountThePageShows)
{
    AppModel &m = startWith({a, b}, 2);
    AccountRuntime &ra = *m.runtime(a.id);
    AccountRuntime &rb = *m.runtime(b.id);
    m.selectAccount(a.id);
    // The same row id in both databases.
    const Booking inA = add(ra, dayFromToday(1), QStringLiteral("10:00"), QStringLiteral("甲客"));
    const Booking inB = add(rb, dayFromToday(1), QStringLiteral("10:00"), QStringLiteral("乙客"));
    ASSERT_EQ(inA.id, inB.id);
    auto page = open(m);
    ASSERT_TRUE(settled(*page, ra));
    EXPECT_EQ(page->accountId(), a.id);

    // The model's operations act on the account named, whatever is current.
    m.selectAccount(b.id);
    const std::optional<AppModel::BookingChange> done =
        TestSupport::runCoro(m.updateBooking(inA, QStringLiteral("done"), a.id));
    ASSERT_TRUE(done && done->stored);
    EXPECT_EQ(done->stored->status, QStringLiteral("done"));
    EXPECT_EQ(ra.store()->booking(*inA.id)->status, QStringLiteral("done"));
    EXPECT_EQ(rb.store()->booking(*inB.id)->status, QStringLiteral("pending"));

    // The page follows the newly current account: its rows are b's, and b's
    // booking is the one confirmed.
    ASSERT_TRUE(waitUntil([&] { return page->accountId() == b.id; }));
    ASSERT_TRUE(settled(*page, rb));
    BookingRow *row = page->row(*inB.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->nameLabel()->text(), QStringLiteral("乙客"));
    QTest::mouseClick(row->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(storedAs(rb, inB, QStringLiteral("confirmed")));
    EXPECT_EQ(ra.store()->booking(*inA.id)->status, QStringLiteral("done"));
}

TEST_F(BookingsPageTest, TheListShowsUpcomingDaysFirstAndPastOnesOnRequest)
{
    AppModel &m = startShop([](AppSettings &s) { s.booking.enabled = false; });
    AccountRuntime &rt = *m.runtime(a.id);
    auto page = open(m);
    ASSERT_TRUE(settled(*page, rt));
    EXPECT_FALSE(page->intakeHint()->isHidden());
    EXPECT_EQ(page->listEmptyState()->titleLabel()->text(), QStringLiteral("沒有待確認的預約"));
    EXPECT_TRUE(page->listEmptyState()->messageLabel()->isHidden());

    add(rt, dayFromToday(-1), QStringLiteral("09:00"), QStringLiteral("昨天"));
    add(rt, dayFromToday(-3), QStringLiteral("09:00"), QStringLiteral("前幾天"));
    ASSERT_TRUE(settled(*page, rt));
    EXPECT_EQ(page->tabButton(Tab::Pending)->countText(), QStringLiteral("2"));
    EXPECT_TRUE(page->listDays().isEmpty());
    EXPECT_EQ(page->listEmptyState()->messageLabel()->text(), QStringLiteral("有 2 筆已過期，勾「包含過期」可以看到。"));

    add(rt, dayFromToday(0), QStringLiteral("19:00"), QStringLiteral("今天晚"));
    add(rt, dayFromToday(0), QString(), QStringLiteral("今天全天"));
    add(rt, dayFromToday(0), QStringLiteral("11:00"), QStringLiteral("今天早"));
    add(rt, dayFromToday(5), QStringLiteral("11:00"), QStringLiteral("之後"));
    ASSERT_TRUE(settled(*page, rt));
    EXPECT_EQ(page->listDays(), (QStringList{dayFromToday(0), dayFromToday(5)}));
    QStringList names;
    for (BookingRow *r : page->rows())
        names << r->nameLabel()->text();
    EXPECT_EQ(names, (QStringList{QStringLiteral("今天全天"), QStringLiteral("今天早"), QStringLiteral("今天晚"),
                                  QStringLiteral("之後")}));
    auto *today = page->listView()->findChild<QWidget *>(QStringLiteral("daySection-") + dayFromToday(0));
    ASSERT_NE(today, nullptr);
    EXPECT_EQ(today->findChild<OstrelApp::StatusPill *>(QStringLiteral("dayPill"))->text(), QStringLiteral("今天"));

    // Rows stay the same widgets when another booking changes.
    BookingRow *later = page->row(*rt.bookings().first().id);
    add(rt, dayFromToday(6), QStringLiteral("11:00"), QStringLiteral("更之後"));
    ASSERT_TRUE(settled(*page, rt));
    EXPECT_EQ(page->row(*later->booking().id), later);

    page->showPastToggle()->setChecked(true);
    EXPECT_EQ(page->listDays().mid(3), (QStringList{dayFromToday(-1), dayFromToday(-3)}));
    auto *past = page->listView()->findChild<QWidget *>(QStringLiteral("daySection-") + dayFromToday(-1));
    EXPECT_EQ(past->findChild<OstrelApp::StatusPill *>(QStringLiteral("dayPill"))->text(), QStringLiteral("已過期"));
    page->setTab(Tab::Done);
    EXPECT_TRUE(page->showPastToggle()->isHidden());
    EXPECT_EQ(page->listEmptyState()->titleLabel()->text(), QStringLiteral("還沒有完成的預約"));
}

TEST_F(BookingsPageTest, TheMonthGridStartsOnMonday)
{
    struct Case
    {
        QDate month;
        int blanks;
        int cells;
    };
    const QList<Case> cases{
        {QDate(2026, 11, 1), 6, 42},  // the 1st a Sunday
        {QDate(2027, 2, 1), 0, 28},   // a 28-day February from a Monday
        {QDate(2026, 12, 1), 1, 35},  // a Tuesday
    };
    for (const Case &c : cases) {
        const auto cells = BookingsPage::monthCells(c.month);
        EXPECT_EQ(cells.size(), c.cells) << c.month.toString().toStdString();
        int blanks = 0;
        while (blanks < cells.size() && !cells.at(blanks))
            ++blanks;
        EXPECT_EQ(blanks, c.blanks) << c.month.toString().toStdString();
        EXPECT_EQ(cells.at(c.blanks), c.month);
    }
}

// Every booking of a day has a chip or is counted after "+", whatever number
// of chips the cell's height holds.
TEST_F(BookingsPageTest, EveryBookingOfADayHasAChipOrIsCounted)
{
    QList<Booking> items;
    for (int n = 0; n <= 6; ++n) {
        OstrelApp::BookingDayCell cell;
        cell.resize(120, 72);
        cell.setDay(QDate::currentDate(), QDate::currentDate().toString(Qt::ISODate), items, false, false,
                    OstrelApp::Theme::line());
        const QString more = cell.moreText();
        const int counted = more.isEmpty() ? 0 : more.mid(1).toInt();
        EXPECT_TRUE(more.isEmpty() || more.startsWith(u'+')) << more.toStdString();
        EXPECT_EQ(cell.chipTexts().size() + counted, n) << n << " bookings, chips " << cell.chipCount() << ", " << more.toStdString();
        EXPECT_LE(cell.chipCount(), std::min(n, 3));
        EXPECT_EQ(cell.chipCount() > 0, n > 0);
        // The chips said are the chips drawn: runs of the chip fill down the
        // cell's left inset, under the day's number.
        const QImage drawn = cell.grab().toImage();
        const QRgb background = drawn.pixel(7, 28);
        int runs = 0;
        bool inChip = false;
        for (int y = 29; y < 70; ++y) {
            const bool chip = drawn.pixel(7, y) != background;
            runs += chip && !inChip ? 1 : 0;
            inChip = chip;
        }
        EXPECT_EQ(runs, cell.chipTexts().size()) << n << " bookings";
        Booking b{.userId = customer, .date = QDate::currentDate().toString(Qt::ISODate), .time = QStringLiteral("10:00")};
        b.entries = {{QStringLiteral("姓名"), QStringLiteral("客") + QString::number(n)}};
        items << b;
    }
}

TEST_F(BookingsPageTest, TheCalendarAcrossAMonthBoundaryAndABusyDay)
{
    AppModel &m = startShop();
    AccountRuntime &rt = *m.runtime(a.id);
    const QDate today = QDate::currentDate();
    const QDate lastOfMonth(today.year(), today.month(), today.daysInMonth());
    const QDate firstOfNext = lastOfMonth.addDays(1);
    const QString last = lastOfMonth.toString(Qt::ISODate);
    const QString next = firstOfNext.toString(Qt::ISODate);
    for (const QString &t : {QStringLiteral("10:00"), QStringLiteral("11:00"), QStringLiteral("12:00"),
                             QStringLiteral("13:00"), QStringLiteral("14:00")})
        add(rt, last, t, QStringLiteral("客") + t, QStringLiteral("confirmed"));
    add(rt, next, QStringLiteral("09:30"), QStringLiteral("下月客"), QStringLiteral("confirmed"));
    add(rt, next, QStringLiteral("09:00"), QStringLiteral("待確認客"));

    auto page = open(m, Tab::Confirmed, true);
    ASSERT_TRUE(settled(*page, rt));
    EXPECT_TRUE(page->listView()->isHidden());
    // The page starts on today, whether or not today holds a booking of the tab.
    EXPECT_EQ(page->selectedDay(), std::optional<QString>(today.toString(Qt::ISODate)));
    if (lastOfMonth != today) {
        EXPECT_TRUE(page->rows().isEmpty());
        EXPECT_EQ(page->selectedDayEmptyState()->titleLabel()->text(), QStringLiteral("這天沒有已預約的預約"));
    }
    const auto findCell = [&](const QString &key) -> BookingDayCell * {
        for (BookingDayCell *c : page->dayCells())
            if (c->key() == key)
                return c;
        return nullptr;
    };
    BookingDayCell *busy = findCell(last);
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->items().size(), 5);
    // As many chips as the 72 px cell holds (up to three), and every booking
    // without one counted after "+".
    const int chips = busy->chipCount();
    EXPECT_GE(chips, 2);
    EXPECT_LE(chips, 3);
    EXPECT_EQ(busy->moreText(), u'+' + QString::number(5 - chips));
    ASSERT_EQ(busy->chipTexts().size(), chips);
    EXPECT_EQ(busy->chipTexts().first(), QStringLiteral("14:00 客14:00")); // the list's order: later first
    EXPECT_EQ(findCell(next), nullptr); // not in this month's grid

    QTest::mouseClick(busy, Qt::LeftButton);
    EXPECT_EQ(page->selectedDay(), std::optional<QString>(last));
    QStringList times;
    for (BookingRow *r : page->rows())
        times << r->timeLabel()->text();
    EXPECT_EQ(times, (QStringList{QStringLiteral("10:00"), QStringLiteral("11:00"), QStringLiteral("12:00"),
                                  QStringLiteral("13:00"), QStringLiteral("14:00")}));
    EXPECT_EQ(page->selectedDayCount()->text(), QStringLiteral("已預約 5 筆"));

    // Next month: the day of the next month, the selection stays on the earlier day.
    page->showNextMonth();
    EXPECT_EQ(page->month(), firstOfNext);
    BookingDayCell *first = findCell(next);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->items().size(), 1); // the pending one is under its own tab
    EXPECT_EQ(first->moreText(), QString());
    EXPECT_EQ(page->selectedDay(), std::optional<QString>(last));
    EXPECT_EQ(page->rows().size(), 5);
    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_EQ(page->rows().size(), 1);
    // The earlier day's rows are gone, not left lying under the new one's.
    EXPECT_EQ(page->findChildren<BookingRow *>().size(), 1);
    EXPECT_EQ(page->rows().first()->nameLabel()->text(), QStringLiteral("下月客"));

    // Another tab keeps the month and the day.
    page->setTab(Tab::Pending);
    EXPECT_EQ(page->month(), firstOfNext);
    EXPECT_EQ(page->rows().first()->nameLabel()->text(), QStringLiteral("待確認客"));
    page->setTab(Tab::Done);
    EXPECT_TRUE(page->rows().isEmpty());
    EXPECT_EQ(page->selectedDayEmptyState()->titleLabel()->text(), QStringLiteral("這天沒有已完成的預約"));

    page->showToday();
    EXPECT_EQ(page->month(), QDate(today.year(), today.month(), 1));
    EXPECT_EQ(page->selectedDay(), std::optional<QString>(today.toString(Qt::ISODate)));
}

TEST_F(BookingsPageTest, TheListModelReportsRowLevelChanges)
{
    AppModel &m = startShop();
    AccountRuntime &rt = *m.runtime(a.id);
    add(rt, dayFromToday(1), QStringLiteral("10:00"), QStringLiteral("一"));
    const Booking two = add(rt, dayFromToday(2), QStringLiteral("10:00"), QStringLiteral("二"));
    BookingListModel list(m);
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.setAccount(a.id);
    ASSERT_EQ(list.rowCount(), 2);
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);

    m.updateBookingStaffNote(two, QStringLiteral("靠窗"), a.id);
    ASSERT_TRUE(waitUntil([&] { return changed.size() == 1; }));
    EXPECT_TRUE(inserted.isEmpty());
    add(rt, dayFromToday(3), QStringLiteral("10:00"), QStringLiteral("三"));
    ASSERT_TRUE(waitUntil([&] { return inserted.size() == 1; }));
    EXPECT_EQ(list.at(0).value(QStringLiteral("姓名")), std::optional<QString>(QStringLiteral("三")));
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_TRUE(reset.isEmpty());
}

} // namespace
