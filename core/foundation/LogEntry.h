#pragma once

#include "core/util/EnumStrings.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

namespace Ostrel {

// Severity, ordered from least to most severe.
enum class LogLevel { Debug, Info, Warning, Error };

template<>
struct EnumStrings<LogLevel>
{
    static constexpr std::array table{
        EnumString{LogLevel::Debug, u"debug"},
        EnumString{LogLevel::Info, u"info"},
        EnumString{LogLevel::Warning, u"warning"},
        EnumString{LogLevel::Error, u"error"},
    };
};

// The label of a level in the day files: its string value in upper case.
QString logLevelLabel(LogLevel level);

struct LogEntry
{
    QUuid id;
    QDateTime date; // the instant (in UTC as the log takes it); shown in local time
    LogLevel level = LogLevel::Info;
    QString category;
    QString message;

    // A new entry with a fresh identifier.
    static LogEntry make(LogLevel level, QString category, QString message, QDateTime date);

    QJsonObject toJson() const;
    static std::optional<LogEntry> fromJson(const QJsonValue &value);

    friend bool operator==(const LogEntry &, const LogEntry &) = default;
};

} // namespace Ostrel

Q_DECLARE_METATYPE(Ostrel::LogEntry)
