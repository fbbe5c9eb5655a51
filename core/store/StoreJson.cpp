/*
 * Converts instants to whole-second UTC text and back for JSON records: parseTime judges the text
 * alone, time turns its refusal into a failure of the reader, and optTime lets an absent key
 * through before handing over to time.
 */
#include "core/store/StoreJson.h"

#include <QTimeZone>

namespace Ostrel::StoreJson {

QString timeText(const QDateTime &instant)
{
    // Milliseconds are cut off, not rounded: 12:00:00.900 is written as 12:00:00Z.
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseTime(QStringView text)
{
    // Whole seconds, then "Z" or an offset: 20 or 25 characters.
    if ((text.size() != 20 && text.size() != 25) || text.at(10) != u'T')
        return std::nullopt;
    if (text.size() == 20 && text.at(19) != u'Z')
        return std::nullopt;
    if (text.size() == 25 && text.at(19) != u'+' && text.at(19) != u'-')
        return std::nullopt;
    // Qt::ISODate alone would also take a text without a zone, as local time, so the checks above
    // must come first.
    const QDateTime parsed = QDateTime::fromString(text.toString(), Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toUTC();
}

QDateTime time(Json::Strict &reader, QStringView key)
{
    const QJsonValue value = reader.object().value(key);
    if (value.isString()) {
        if (auto parsed = parseTime(value.toString()))
            return *parsed;
    }
    reader.fail();
    return {};
}

std::optional<QDateTime> optTime(Json::Strict &reader, QStringView key)
{
    if (reader.isAbsent(key))
        return std::nullopt;
    return time(reader, key);
}

} // namespace Ostrel::StoreJson
