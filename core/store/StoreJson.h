#pragma once

// The date form of the JSON documents that the account database keeps whole
// (rich-menu designs, content decks, broadcasts): ISO 8601 internet date-times in
// UTC to whole seconds, "2024-05-06T12:00:00Z". Fractions are neither written nor
// read. The records' own toJson/fromJson use these for their times.

#include "core/util/Json.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>

namespace Ostrel::StoreJson {

QString timeText(const QDateTime &instant);
// "yyyy-MM-ddTHH:mm:ssZ" or with a "+hh:mm"/"-hh:mm" offset; absent otherwise.
std::optional<QDateTime> parseTime(QStringView text);

// A required time of a strictly read record: a missing or malformed one fails it.
QDateTime time(Json::Strict &reader, QStringView key);
// An optional time: missing or null gives absent; a malformed one fails the record.
std::optional<QDateTime> optTime(Json::Strict &reader, QStringView key);

} // namespace Ostrel::StoreJson
