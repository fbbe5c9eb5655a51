// The label tables: the outcome labels and colours, and the relative times.
#include "app/ui/NamedColor.h"
#include "app/ui/OutcomeDisplay.h"
#include "app/ui/RelativeDescription.h"
#include "app/ui/Theme.h"
#include "app/ui/TextLabel.h"
#include "app/ui/TimeFormat.h"
#include "app/ui/KitFont.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QTextLayout>
#include <QTimeZone>

#include <cmath>

#include <gtest/gtest.h>

using namespace OstrelApp;
using Kind = Ostrel::ProcessingOutcome::Kind;

TEST(OutcomeDisplayTest, EveryKindHasItsLabelAndColour)
{
    const struct
    {
        Kind kind;
        const char *label;
        DynamicColor color;
    } table[] = {
        {Kind::Faq, "FAQ 直答", Theme::line()},
        {Kind::Generated, "AI 生成", namedColor(NamedColor::Blue)},
        {Kind::Greeting, "問候", namedColor(NamedColor::Teal)},
        {Kind::Handoff, "轉人工", namedColor(NamedColor::Orange)},
        {Kind::ForbiddenOffer, "詢問轉人工", namedColor(NamedColor::Pink)},
        {Kind::Declined, "婉拒轉人工", namedColor(NamedColor::Gray)},
        {Kind::NoAnswer, "查無資料", namedColor(NamedColor::Gray)},
        {Kind::MyId, "查詢 ID", namedColor(NamedColor::Indigo)},
        {Kind::Welcome, "歡迎訊息", namedColor(NamedColor::Purple)},
        {Kind::Ignored, "忽略", namedColor(NamedColor::Gray)},
        {Kind::HumanMode, "人工模式中", namedColor(NamedColor::Orange)},
        {Kind::OffHours, "離峰", namedColor(NamedColor::Gray)},
        {Kind::Error, "錯誤", namedColor(NamedColor::Red)},
        {Kind::Paused, "AI 已暫停", namedColor(NamedColor::Gray)},
        {Kind::BookingStep, "預約收單中", namedColor(NamedColor::Mint)},
        {Kind::BookingConfirmed, "預約成立", namedColor(NamedColor::Mint)},
        {Kind::BookingCancelled, "取消預約", namedColor(NamedColor::Gray)},
        {Kind::QuoteStep, "詢價收單中", namedColor(NamedColor::Brown)},
        {Kind::QuoteDone, "詢價單送出", namedColor(NamedColor::Brown)},
        {Kind::QuoteCancelled, "取消詢價", namedColor(NamedColor::Gray)},
        {Kind::OwnerAction, "店家處理預約", namedColor(NamedColor::Blue)},
        {Kind::Content, "選單內容", namedColor(NamedColor::Cyan)},
    };
    int grays = 0;
    for (const auto &row : table) {
        const OutcomeDisplay display = outcomeDisplay(row.kind);
        EXPECT_EQ(display.label, QString::fromUtf8(row.label)) << row.label;
        EXPECT_EQ(display.color, row.color) << row.label;
        grays += display.color == namedColor(NamedColor::Gray);
    }
    EXPECT_EQ(grays, 7);
    EXPECT_EQ(std::size(table), std::size_t(Kind::Content) + 1);
}

class RelativeDescriptionTest : public ::testing::Test
{
protected:
    // A fixed local time zone for the calendar rows.
    void SetUp() override
    {
        m_oldTz = qgetenv("TZ");
        qputenv("TZ", "Asia/Taipei");
        tzset();
    }
    void TearDown() override
    {
        if (m_oldTz.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_oldTz);
        tzset();
    }
    static QDateTime at(int y, int mo, int d, int h, int mi, int s = 0)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
    }
    QByteArray m_oldTz;
};

TEST_F(RelativeDescriptionTest, FromJustNowToTheMonthAndDay)
{
    const QDateTime now = at(2026, 12, 19, 0, 20);
    const auto ago = [&](qint64 ms) { return std::optional<QDateTime>(now.addMSecs(-ms)); };
    EXPECT_EQ(relativeDescription(std::nullopt, now), QStringLiteral("還沒有收過訊息"));
    EXPECT_EQ(relativeDescription(ago(59900), now), QStringLiteral("剛剛"));
    EXPECT_EQ(relativeDescription(ago(-3600 * 1000), now), QStringLiteral("剛剛")); // in the future
    EXPECT_EQ(relativeDescription(ago(60000), now), QStringLiteral("1 分鐘前"));
    EXPECT_EQ(relativeDescription(ago(3599000), now), QStringLiteral("59 分鐘前"));
    // Across midnight, 30 minutes still reads in minutes.
    EXPECT_EQ(relativeDescription(at(2026, 12, 18, 23, 50), now), QStringLiteral("30 分鐘前"));
    EXPECT_EQ(relativeDescription(at(2026, 12, 18, 22, 0), now),
              QStringLiteral("昨天 ") + TimeFormat::shortTime(QTime(22, 0)));
    const QDateTime noon = at(2026, 12, 19, 12, 0);
    EXPECT_EQ(relativeDescription(at(2026, 12, 19, 9, 5), noon),
              QStringLiteral("今天 ") + TimeFormat::shortTime(QTime(9, 5)));
    EXPECT_FALSE(relativeDescription(at(2026, 12, 19, 9, 5), noon).contains(u'B'));
    // Two calendar days back, less than 48 hours: one day.
    EXPECT_EQ(relativeDescription(at(2026, 12, 17, 13, 0), noon), QStringLiteral("1 天前"));
    EXPECT_EQ(relativeDescription(noon.addSecs(-6 * 86400), noon), QStringLiteral("6 天前"));
    const QString weekAgo = relativeDescription(noon.addSecs(-7 * 86400), noon);
    EXPECT_FALSE(weekAgo.contains(QStringLiteral("天前")));
    EXPECT_TRUE(weekAgo.contains(QStringLiteral("12"))) << weekAgo.toStdString();
    EXPECT_FALSE(weekAgo.contains(QStringLiteral("2026")));
}

// Qt 6.4 writes zh_TW's times as "Bh:mm": its day-period field cannot be drawn
// and came out as the letter B ("B13:27"); the pages leave it out.
TEST(TimeFormatTest, TimesOfDayLeaveOutTheDayPeriodQtCannotDraw)
{
    const QLocale taiwan(QStringLiteral("zh_TW"));
    EXPECT_EQ(TimeFormat::shortTime(QTime(13, 27), taiwan), QStringLiteral("13:27"));
    EXPECT_EQ(TimeFormat::shortTime(QTime(9, 5), taiwan), QStringLiteral("9:05"));
    EXPECT_EQ(TimeFormat::standardTime(QTime(13, 27, 5), taiwan), QStringLiteral("13:27:05"));
    const QLocale us(QStringLiteral("en_US"));
    EXPECT_EQ(TimeFormat::shortTime(QTime(13, 27), us), us.toString(QTime(13, 27), QLocale::ShortFormat))
        << "a locale without the field keeps its own form";
    const std::pair<QString, QString> patterns[] = {
        {QStringLiteral("Bh:mm"), QStringLiteral("h:mm")},
        {QStringLiteral("Bh:mm:ss [t]"), QStringLiteral("h:mm:ss")},
        {QStringLiteral("h:mm 'Bt'"), QStringLiteral("h:mm 'Bt'")},
        {QStringLiteral("HH:mm:ss t"), QStringLiteral("HH:mm:ss")},
    };
    for (const auto &[pattern, clean] : patterns)
        EXPECT_EQ(TimeFormat::cleanPattern(pattern, true), clean) << pattern.toStdString();
}

TEST(TextLabelTest, NoParagraphEndsWithOneCharacterAloneOnItsLine)
{
    const QFont font = KitFont::font(13);
    const QFontMetricsF metrics(font);
    const struct
    {
        const char *name;
        QString text;
        int natural; // characters that fit the first line
    } cases[] = {
        {"a character and its full stop", QStringLiteral("今天店裡的新品已經全部上架了歡迎大家來選購。"), 20},
        {"one character", QStringLiteral("今天店裡的新品已經全部上架了歡迎大家來選購"), 20},
        {"after a comma", QStringLiteral("今天店裡的新品已經全部上架了，歡迎大家來選購。"), 21},
        {"a word in braces after a space", QStringLiteral("會出現在預約摘要與訊息變數 {名稱}"), 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qreal width = metrics.horizontalAdvance(c.text.left(c.natural)) + 0.5;
        const QList<int> lines = TextLabel::lineLengths(c.text, font, width);
        ASSERT_EQ(lines.size(), 2) << "as many lines as before";
        EXPECT_EQ(lines.at(0) + lines.at(1), c.text.size());
        const QString last = c.text.right(lines.at(1));
        int letters = 0;
        for (const QChar ch : last)
            letters += ch.script() == QChar::Script_Han ? 1 : 0;
        EXPECT_GE(letters, 2) << last.toStdString();
        EXPECT_FALSE(last.startsWith(u'，') || last.startsWith(u'。')) << last.toStdString();
    }
    // A Latin text keeps its breaks; a long last line is left as it is.
    const QString latin = QStringLiteral("Vorsk answers the shop's customers on LINE all day long");
    const qreal latinWidth = metrics.horizontalAdvance(latin.left(50));
    EXPECT_EQ(TextLabel::lineLengths(latin, font, latinWidth).size(), 2);
    const QString plain = QStringLiteral("今天店裡的新品已經全部上架了歡迎大家來選購");
    const QList<int> roomy = TextLabel::lineLengths(plain, font, metrics.horizontalAdvance(plain.left(15)) + 0.5);
    EXPECT_EQ(roomy, (QList<int>{15, int(plain.size()) - 15}));
}

// The label paints the mended lines itself: grabbed at a width where Qt's own
// break leaves the last character alone, its last line of ink is wider than
// one character.
TEST(TextLabelTest, TheLabelDrawsTheMendedLines)
{
    const QString text = QStringLiteral("今天店裡的新品已經全部上架了歡迎大家來選購");
    TextLabel label(text, 13);
    label.setWordWrap(true);
    const QFontMetricsF metrics(label.font());
    const int width = int(std::ceil(metrics.horizontalAdvance(text.left(20)) + 0.5));
    label.setFixedWidth(width);
    label.setFixedHeight(label.heightForWidth(width));
    label.setAutoFillBackground(false);
    const QImage image = label.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb background = image.pixel(0, 0);
    // The last line's band of rows, and the ink's right edge within it.
    const int lineHeight = int(metrics.height());
    int right = -1;
    for (int y = image.height() - lineHeight; y < image.height(); ++y) {
        for (int x = image.width() - 1; x > right; --x) {
            if (image.pixel(x, y) != background) {
                right = x;
                break;
            }
        }
    }
    EXPECT_GT(qreal(right), 1.5 * metrics.horizontalAdvance(u'購'))
        << "the last line holds more than one character (ink to x = " << right << ")";
}
