#include "core/store/SqlTime.h"

#include <QTimeZone>

namespace Ostrel::SqlTime {

namespace {

void appendDigits(QString &out, int value, int width)
{
    char16_t digits[8];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
    out.append(QStringView(digits, width));
}

std::optional<int> digitsAt(QStringView text, qsizetype position, int width)
{
    int value = 0;
    for (int i = 0; i < width; ++i) {
        const QChar c = text.at(position + i);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

QString toText(const QDateTime &instant)
{
    const QDateTime utc = instant.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    QString text;
    text.reserve(23);
    appendDigits(text, date.year(), 4);
    text.append(u'-');
    appendDigits(text, date.month(), 2);
    text.append(u'-');
    appendDigits(text, date.day(), 2);
    text.append(u' ');
    appendDigits(text, time.hour(), 2);
    text.append(u':');
    appendDigits(text, time.minute(), 2);
    text.append(u':');
    appendDigits(text, time.second(), 2);
    text.append(u'.');
    appendDigits(text, time.msec(), 3);
    return text;
}

std::optional<QDateTime> fromText(QStringView text)
{
    if (text.size() < 19 || text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u' ' || text.at(13) != u':'
        || text.at(16) != u':')
        return std::nullopt;
    const auto year = digitsAt(text, 0, 4);
    const auto month = digitsAt(text, 5, 2);
    const auto day = digitsAt(text, 8, 2);
    const auto hour = digitsAt(text, 11, 2);
    const auto minute = digitsAt(text, 14, 2);
    const auto second = digitsAt(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    int msec = 0;
    if (text.size() > 19) {
        if (text.at(19) != u'.' || text.size() == 20)
            return std::nullopt;
        int scale = 100;
        for (qsizetype i = 20; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c < u'0' || c > u'9')
                return std::nullopt;
            msec += (c.unicode() - u'0') * scale;
            scale /= 10;
        }
    }
    const QDate date(*year, *month, *day);
    const QTime time(*hour, *minute, *second, msec);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // One zone for every stored time: building the UTC zone anew allocates its
    // private data each time, which showed in lists of many rows.
    static const QTimeZone utc = QTimeZone::utc();
    return QDateTime(date, time, utc);
}

} // namespace Ostrel::SqlTime
