#include "core/store/SqlTime.h"

namespace Ostrel::SqlTime {

namespace {

// Character by character: the stored form is ASCII, so its UTF-16 units and its
// UTF-8 bytes are the same characters, and any other character fails either way.
char16_t unitAt(QStringView text, qsizetype position)
{
    return text.at(position).unicode();
}

char16_t unitAt(QByteArrayView text, qsizetype position)
{
    return char16_t(static_cast<unsigned char>(text.at(position)));
}

template<class View>
std::optional<int> digitsAt(View text, qsizetype position, int width)
{
    int value = 0;
    for (int i = 0; i < width; ++i) {
        const char16_t c = unitAt(text, position + i);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return value;
}

template<class View>
std::optional<QDateTime> parse(View text)
{
    const auto at = [&](qsizetype position) { return unitAt(text, position); };
    if (text.size() < 19 || at(4) != u'-' || at(7) != u'-' || at(10) != u' ' || at(13) != u':' || at(16) != u':')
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
        if (at(19) != u'.' || text.size() == 20)
            return std::nullopt;
        int scale = 100;
        for (qsizetype i = 20; i < text.size(); ++i) {
            const char16_t c = at(i);
            if (c < u'0' || c > u'9')
                return std::nullopt;
            msec += (c - u'0') * scale;
            scale /= 10;
        }
    }
    const QDate date(*year, *month, *day);
    const QTime time(*hour, *minute, *second, msec);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // As a plain UTC time, not in the UTC QTimeZone: Qt keeps a time of a zone
    // in a block of its own on the heap, a UTC one inside the QDateTime itself.
    // Lists of many customers hold three times each, and planning a broadcast
    // reads them all; the instant and the zone's offset are the same either way.
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

void writeText(const QDateTime &instant, char *out)
{
    const QDateTime utc = instant.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    const auto digits = [&out](int value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            out[i] = char('0' + value % 10);
            value /= 10;
        }
        out += width;
    };
    digits(date.year(), 4);
    *out++ = '-';
    digits(date.month(), 2);
    *out++ = '-';
    digits(date.day(), 2);
    *out++ = ' ';
    digits(time.hour(), 2);
    *out++ = ':';
    digits(time.minute(), 2);
    *out++ = ':';
    digits(time.second(), 2);
    *out++ = '.';
    digits(time.msec(), 3);
}

QString toText(const QDateTime &instant)
{
    char text[textSize];
    writeText(instant, text);
    return QString::fromLatin1(text, textSize);
}

std::optional<QDateTime> fromText(QStringView text)
{
    return parse(text);
}

std::optional<QDateTime> fromText(QByteArrayView utf8)
{
    return parse(utf8);
}

} // namespace Ostrel::SqlTime
