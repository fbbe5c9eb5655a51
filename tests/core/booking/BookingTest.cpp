/*
 * Checks the plain records behind a booking without running a conversation: how answers become
 * summaries, names, dates, labels and JSON, what a new session starts with, and the fixed wording
 * of the booking and quote flows. Booking cases start from one helper that fixes everything but
 * the answers, then overwrite the field under test. Dates are worked out in a zone passed in by
 * the test, so the expected hours do not depend on the machine's own zone.
 */
#include "core/booking/Booking.h"
#include "core/booking/BookingSession.h"
#include "core/booking/FlowTexts.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

const QTimeZone taipei(QByteArrayLiteral("Asia/Taipei"));

Booking bookingWith(QList<Booking::Entry> entries)
{
    Booking booking;
    booking.userId = QStringLiteral("U0123456789abcdef0123456789abcdef");
    booking.date = QStringLiteral("2026-10-12");
    booking.time = QStringLiteral("14:30");
    // The list is moved into the booking, so the parameter must not be read after this.
    booking.entries = std::move(entries);
    booking.status = QString::fromUtf16(Booking::statusPending);
    booking.createdAt = QDateTime::fromSecsSinceEpoch(1'790'000'000, Qt::UTC);
    return booking;
}

Booking::Entry entry(const char16_t *name, const char16_t *value)
{
    return Booking::Entry{QString::fromUtf16(name), QString::fromUtf16(value)};
}

TEST(Booking, SummariesAndDisplayName)
{
    const Booking booking = bookingWith({entry(u"人數", u"2"), entry(u"姓名", u"顧客甲")});
    EXPECT_EQ(booking.summary(), QStringLiteral("人數：2／姓名：顧客甲"));
    // The short form drops the question names and joins the bare answers, where the full form
    // writes name and value pairs.
    EXPECT_EQ(booking.shortSummary(), QStringLiteral("2・顧客甲"));
    EXPECT_EQ(booking.displayName(), QStringLiteral("顧客甲"));
    EXPECT_EQ(booking.value(QStringLiteral("人數")), QStringLiteral("2"));
    // 人 is the beginning of 人數, so a lookup by prefix or substring would wrongly find the 2.
    EXPECT_EQ(booking.value(QStringLiteral("人")), std::nullopt) << "names are compared exactly";

    // The name is searched by wording inside the question, so 您的稱呼 counts and gives 王先生. With no
    // such question the first answer, 3, stands in. The first matching question wins even when its
    // answer is empty, so 乙 is not taken. No answers at all give no name.
    const struct
    {
        QList<Booking::Entry> entries;
        std::optional<QString> displayName;
    } cases[] = {
        {{entry(u"人數", u"3"), entry(u"備註", u"靠窗")}, QStringLiteral("3")},
        {{entry(u"人數", u"3"), entry(u"您的稱呼", u"王先生")}, QStringLiteral("王先生")},
        {{entry(u"聯絡人姓名", u""), entry(u"稱呼", u"乙")}, QString()},
        {{}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(bookingWith(c.entries).summary().toStdString());
        EXPECT_EQ(bookingWith(c.entries).displayName(), c.displayName);
    }
    EXPECT_EQ(bookingWith({}).summary(), QString());
    EXPECT_EQ(bookingWith({}).shortSummary(), QString());
}

TEST(Booking, StartAndDisplayDate)
{
    Booking booking = bookingWith({});
    EXPECT_EQ(booking.startDate(taipei), QDateTime(QDate(2026, 10, 12), QTime(14, 30), taipei));
    EXPECT_EQ(booking.displayDate(taipei), QStringLiteral("10/12（一）14:30"));

    booking.time.clear();
    // An empty time means the start of the day for calculation, but the display text leaves the
    // clock out rather than showing 00:00.
    EXPECT_EQ(booking.startDate(taipei), QDateTime(QDate(2026, 10, 12), QTime(0, 0), taipei));
    EXPECT_EQ(booking.displayDate(taipei), QStringLiteral("10/12（一）"));

    booking.date = QStringLiteral("10/12");
    booking.time = QStringLiteral("14:30");
    // 10/12 is not in the year-month-day form, so there is no start moment; the display falls back
    // to the stored texts joined by a blank, without a weekday.
    EXPECT_EQ(booking.startDate(taipei), std::nullopt);
    EXPECT_EQ(booking.displayDate(taipei), QStringLiteral("10/12 14:30"));

    booking.time.clear();
    EXPECT_EQ(booking.displayDate(taipei), QStringLiteral("10/12 ")) << "the blank stays when there is no time";

    // Well formed but not a day of the calendar: it must be refused, not rolled over into March.
    booking.date = QStringLiteral("2026-02-30");
    EXPECT_EQ(booking.startDate(taipei), std::nullopt);
    booking.date = QStringLiteral("2026-10-12");
    // An unreadable time refuses the whole start, unlike an empty one, which counts as midnight.
    booking.time = QStringLiteral("25:00");
    EXPECT_EQ(booking.startDate(taipei), std::nullopt);
}

TEST(Booking, StatusAndAttendanceLabels)
{
    Booking booking = bookingWith({});
    // The last pair has no label of its own and comes back unchanged, so a status outside the
    // known ones still shows as text.
    const std::pair<const char16_t *, const char16_t *> statuses[] = {
        {u"pending", u"待確認"}, {u"confirmed", u"已確認"}, {u"cancelled", u"已取消"},
        {u"done", u"已完成"},    {u"declined", u"declined"},
    };
    for (const auto &[status, label] : statuses) {
        booking.status = QString::fromUtf16(status);
        EXPECT_EQ(booking.statusLabel(), QString::fromUtf16(label));
    }
    // Attendance differs from status here: a value that is not known, such as maybe, gives no
    // label instead of its raw text.
    const std::pair<const char16_t *, std::optional<QString>> attendances[] = {
        {u"confirmed", QStringLiteral("顧客已確認出席")},
        {u"reschedule", QStringLiteral("顧客要改期")},
        {u"", std::nullopt},
        {u"maybe", std::nullopt},
    };
    for (const auto &[attendance, label] : attendances) {
        booking.attendance = QString::fromUtf16(attendance);
        EXPECT_EQ(booking.attendanceLabel(), label);
    }
}

TEST(Booking, EntriesJsonRoundTripsAndUnreadableTextGivesNothing)
{
    // The quotation marks and the slash make the round trip depend on correct JSON escaping.
    const Booking booking = bookingWith({entry(u"人數", u"2"), entry(u"備註", u"有 \"引號\" / 斜線")});
    const QString json = booking.entriesJson();
    EXPECT_FALSE(json.contains(u'\n')) << "compact";
    const QJsonArray array = QJsonDocument::fromJson(json.toUtf8()).array();
    ASSERT_EQ(array.size(), 2);
    // QJsonObject returns its keys sorted, so this comparison does not depend on the order in
    // which they were written.
    EXPECT_EQ(array.at(0).toObject().keys(), (QStringList{QStringLiteral("name"), QStringLiteral("value")}));
    EXPECT_EQ(Booking::entriesFromJson(json), booking.entries);
    EXPECT_EQ(bookingWith({}).entriesJson(), QStringLiteral("[]"));

    // Each text fails in its own way: no JSON, a root that is not an array, an element that is not
    // an object, a missing value, or a number where a string belongs. The 2 is not turned into
    // text. The result equals that of an empty array, so a caller cannot tell the two apart.
    const char *unreadable[] = {
        "", "{}", "not json", "[{\"name\":\"人數\"}]", "[{\"name\":\"人數\",\"value\":2}]", "[\"x\"]", "null",
    };
    for (const char *text : unreadable) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(Booking::entriesFromJson(QString::fromUtf8(text)).isEmpty());
    }
    EXPECT_EQ(Booking::entriesFromJson(QStringLiteral("[{\"name\":\"a\",\"value\":\"b\",\"extra\":1}]")),
              (QList<Booking::Entry>{Booking::Entry{QStringLiteral("a"), QStringLiteral("b")}}))
        << "other keys are ignored";
}

TEST(BookingSession, NewSessionHasCollectedNothing)
{
    const QDateTime started = QDateTime::fromSecsSinceEpoch(1'790'000'000, Qt::UTC);
    const BookingSession session(QStringLiteral("U1"), started);
    EXPECT_EQ(session.userId, QStringLiteral("U1"));
    EXPECT_EQ(session.startedAt, started);
    EXPECT_EQ(session.updatedAt, started);
    EXPECT_EQ(session.misses, 0);
    // The optionals count as true when they hold something, so a single preset member fails the
    // line.
    EXPECT_FALSE(session.date || session.time || session.editingKey || session.askingKey);
    EXPECT_TRUE(session.values.isEmpty());
    EXPECT_TRUE(session.askedOptional.isEmpty());
    EXPECT_FALSE(session.awaitingConfirm || session.choosingField);
}

TEST(FlowTexts, BookingAndQuoteWording)
{
    EXPECT_EQ(FlowTexts::booking().cancelled, QStringLiteral("好的，已取消這次預約。有需要隨時再告訴我 😊"));
    EXPECT_EQ(FlowTexts::quote().summaryHeader, QStringLiteral("跟您確認需求："));
    // Compared with each other and not with a literal, so rewording both flows alike passes while
    // a change to one alone fails.
    EXPECT_EQ(FlowTexts::booking().confirmAgain, FlowTexts::quote().confirmAgain);
    EXPECT_NE(FlowTexts::booking().confirmPrompt, FlowTexts::quote().confirmPrompt);
    EXPECT_EQ(FlowTexts::quote().gaveUp,
              QStringLiteral("不好意思，我一直沒看懂，這次先停在這裡，已經填的內容會先幫您留著 🙏"));
}

} // namespace
