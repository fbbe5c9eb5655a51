#include "app/jobs/BookingCalendar.h"

#include "TempHome.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

using OstrelApp::BookingCalendar;
using Ostrel::Booking;

namespace {

Booking booking(qint64 id, const QString &date, const QString &time, QList<Booking::Entry> entries = {})
{
    Booking b;
    b.id = id;
    b.userId = QStringLiteral("U0123456789abcdef0123456789abcdef");
    b.date = date;
    b.time = time;
    b.entries = std::move(entries);
    b.status = QStringLiteral("pending");
    b.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    return b;
}

QString utc(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

const QDateTime stamp(QDate(2025, 3, 2), QTime(10, 0), Qt::UTC);

class BookingCalendarTest : public TestSupport::TempHome
{
protected:
    QString file() const { return home() + u"/" + BookingCalendar::fileName; }
    QStringList unfoldedLines() const
    {
        const auto events = BookingCalendar::parseEvents(readFile(file()));
        EXPECT_TRUE(events.has_value());
        QStringList all;
        for (const auto &block : events.value_or(QList<QStringList>{}))
            all += block;
        return all;
    }
};

TEST_F(BookingCalendarTest, TimedBookingRunsForTheAccountsEventLength)
{
    const auto b = booking(7, QStringLiteral("2025-03-14"), QStringLiteral("15:30"),
                           {{QStringLiteral("姓名"), QStringLiteral("王小明")}, {QStringLiteral("人數"), QStringLiteral("2")}});
    const auto event = BookingCalendar::eventFor(b, QStringLiteral("1a2b3c4d"), QStringLiteral("小店"),
                                                 QStringLiteral("小明"), 60);
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->allDay);
    const QDateTime start(QDate(2025, 3, 14), QTime(15, 30), QTimeZone::systemTimeZone());
    EXPECT_EQ(event->start, start);
    EXPECT_EQ(event->end, start.addSecs(3600));
    EXPECT_EQ(event->summary, QStringLiteral("預約：王小明・2"));
    EXPECT_EQ(event->description, QStringLiteral("來自 LINE 官方帳號「小店」\n顧客：小明\n") + b.summary());

    ASSERT_TRUE(BookingCalendar(file()).write(*event, stamp));
    const QStringList lines = unfoldedLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("DTSTART:") + utc(start)));
    EXPECT_TRUE(lines.contains(QStringLiteral("DTEND:") + utc(start.addSecs(3600))));
    EXPECT_TRUE(lines.contains(QStringLiteral("UID:booking-1a2b3c4d-7@vorsk")));
    EXPECT_TRUE(lines.contains(QStringLiteral("DTSTAMP:20250302T100000Z")));
    EXPECT_TRUE(lines.contains(QStringLiteral("SUMMARY:預約：王小明・2")));
    const auto permissions = QFile::permissions(file());
    EXPECT_TRUE(permissions.testFlag(QFileDevice::ReadOwner));
    EXPECT_FALSE(permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                | QFileDevice::WriteOther))
        << "the calendar names customers: private to the user";
}

TEST_F(BookingCalendarTest, BookingWithoutTimeIsOneWholeDay)
{
    const auto event = BookingCalendar::eventFor(booking(8, QStringLiteral("2025-03-14"), QString()),
                                                 QStringLiteral("1a2b3c4d"), QStringLiteral("小店"),
                                                 QStringLiteral("顧客 …abcdef"), 60);
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->allDay);
    EXPECT_EQ(event->start, event->end);
    EXPECT_EQ(event->summary, QStringLiteral("預約：顧客 …abcdef")) << "empty short summary: the customer's name";

    ASSERT_TRUE(BookingCalendar(file()).write(*event, stamp));
    const QStringList lines = unfoldedLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("DTSTART;VALUE=DATE:20250314")));
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith(u"DTEND"); }))
        << "a one-day event carries no end of its own";
}

TEST_F(BookingCalendarTest, UnreadableDateGivesNoEvent)
{
    EXPECT_FALSE(BookingCalendar::eventFor(booking(9, QStringLiteral("明天"), QString()), QStringLiteral("a"),
                                           QStringLiteral("n"), QStringLiteral("c"), 60));
    EXPECT_FALSE(BookingCalendar::eventFor(booking(9, QStringLiteral("2025-03-14"), QStringLiteral("25:99")),
                                           QStringLiteral("a"), QStringLiteral("n"), QStringLiteral("c"), 60));
}

TEST_F(BookingCalendarTest, SameBookingReplacesItsEventOthersAreKept)
{
    BookingCalendar calendar(file());
    auto first = *BookingCalendar::eventFor(booking(1, QStringLiteral("2025-03-14"), QStringLiteral("10:00")),
                                            QStringLiteral("acc"), QStringLiteral("n"), QStringLiteral("c"), 30);
    const auto second = *BookingCalendar::eventFor(booking(2, QStringLiteral("2025-03-15"), QString()),
                                                   QStringLiteral("acc"), QStringLiteral("n"), QStringLiteral("c"), 30);
    ASSERT_TRUE(calendar.write(first, stamp));
    ASSERT_TRUE(calendar.write(second, stamp));
    first.summary = QStringLiteral("預約：改過");
    ASSERT_TRUE(calendar.write(first, stamp));

    EXPECT_EQ(calendar.uids(),
              (QStringList{QStringLiteral("booking-acc-1@vorsk"), QStringLiteral("booking-acc-2@vorsk")}));
    const QStringList lines = unfoldedLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("SUMMARY:預約：改過")));
    EXPECT_EQ(lines.count(QStringLiteral("BEGIN:VEVENT")), 2);
}

TEST_F(BookingCalendarTest, UidIsStablePerAccountAndRow)
{
    const auto b = booking(5, QStringLiteral("2025-03-14"), QString());
    EXPECT_EQ(BookingCalendar::uidFor(QStringLiteral("a"), b), BookingCalendar::uidFor(QStringLiteral("a"), b));
    EXPECT_NE(BookingCalendar::uidFor(QStringLiteral("a"), b), BookingCalendar::uidFor(QStringLiteral("b"), b));
    auto unsaved = b;
    unsaved.id.reset();
    EXPECT_EQ(BookingCalendar::uidFor(QStringLiteral("a"), unsaved), BookingCalendar::uidFor(QStringLiteral("a"), unsaved));
    auto other = unsaved;
    other.time = QStringLiteral("10:00");
    EXPECT_NE(BookingCalendar::uidFor(QStringLiteral("a"), unsaved), BookingCalendar::uidFor(QStringLiteral("a"), other));
}

TEST_F(BookingCalendarTest, TextIsEscapedAndLongLinesFoldOnCharacterBoundaries)
{
    EXPECT_EQ(BookingCalendar::escapeText(QStringLiteral("a,b;c\\d\ne\r\nf")), QStringLiteral("a\\,b\\;c\\\\d\\ne\\nf"));

    QString longText;
    for (int i = 0; i < 60; ++i)
        longText += QStringLiteral("預約備註😀");
    const QByteArray folded = BookingCalendar::fold(QStringLiteral("DESCRIPTION:") + longText);
    for (const QByteArray &line : folded.split('\n')) {
        if (line.isEmpty())
            continue;
        const QByteArray content = line.endsWith('\r') ? line.chopped(1) : line;
        EXPECT_LE(content.size(), 75);
        EXPECT_TRUE(QString::fromUtf8(content).toUtf8() == content) << "a fold split a UTF-8 sequence";
    }

    BookingCalendar::Event event;
    event.uid = QStringLiteral("u1");
    event.summary = longText;
    event.description = QStringLiteral("第一行\n第二行, 含逗號");
    event.start = QDateTime(QDate(2025, 1, 1), QTime(8, 0), Qt::UTC);
    event.end = event.start.addSecs(60);
    ASSERT_TRUE(BookingCalendar(file()).write(event, stamp));
    const QByteArray bytes = readFile(file());
    EXPECT_TRUE(bytes.startsWith("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"));
    EXPECT_TRUE(bytes.endsWith("END:VCALENDAR\r\n"));
    const QStringList lines = unfoldedLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("SUMMARY:") + longText)) << "unfolding gives the line back";
    EXPECT_TRUE(lines.contains(QStringLiteral("DESCRIPTION:第一行\\n第二行\\, 含逗號")));
}

TEST_F(BookingCalendarTest, UnreadableCalendarIsNotOverwritten)
{
    writeFile(file(), "這不是行事曆");
    const auto event = *BookingCalendar::eventFor(booking(1, QStringLiteral("2025-03-14"), QString()),
                                                  QStringLiteral("acc"), QStringLiteral("n"), QStringLiteral("c"), 30);
    const auto written = BookingCalendar(file()).write(event, stamp);
    ASSERT_FALSE(written);
    EXPECT_FALSE(written.error().isEmpty());
    EXPECT_EQ(readFile(file()), QByteArray("這不是行事曆"));
}

TEST_F(BookingCalendarTest, EventsWrittenByOthersSurviveARewrite)
{
    writeFile(file(), "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:someone-else\r\nSUMMARY:長\r\n 假\r\n"
                      "END:VEVENT\r\nEND:VCALENDAR\r\n");
    const auto event = *BookingCalendar::eventFor(booking(1, QStringLiteral("2025-03-14"), QString()),
                                                  QStringLiteral("acc"), QStringLiteral("n"), QStringLiteral("c"), 30);
    ASSERT_TRUE(BookingCalendar(file()).write(event, stamp));
    EXPECT_EQ(BookingCalendar(file()).uids(),
              (QStringList{QStringLiteral("someone-else"), QStringLiteral("booking-acc-1@vorsk")}));
    EXPECT_TRUE(unfoldedLines().contains(QStringLiteral("SUMMARY:長假")));
}

} // namespace
