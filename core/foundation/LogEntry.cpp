#include "core/foundation/LogEntry.h"

#include "core/util/Json.h"

namespace Ostrel {

QString logLevelLabel(LogLevel level)
{
    return enumToString(level).toUpper();
}

LogEntry LogEntry::make(LogLevel level, QString category, QString message, QDateTime date)
{
    return LogEntry{QUuid::createUuid(), std::move(date), level, std::move(category), std::move(message)};
}

QJsonObject LogEntry::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("date"), Json::instantValue(date)},
        {QStringLiteral("level"), enumToString(level)},
        {QStringLiteral("category"), category},
        {QStringLiteral("message"), message},
    };
}

std::optional<LogEntry> LogEntry::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    LogEntry entry;
    const QUuid id = QUuid::fromString(r.string(u"id"));
    if (id.isNull())
        r.fail();
    entry.id = id;
    entry.date = r.instant(u"date");
    entry.level = r.enumeration<LogLevel>(u"level");
    entry.category = r.string(u"category");
    entry.message = r.string(u"message");
    if (!r.ok())
        return std::nullopt;
    return entry;
}

} // namespace Ostrel
