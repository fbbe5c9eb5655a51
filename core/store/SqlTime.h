#pragma once

// The stored form of times in the account database: UTC text
// "yyyy-MM-dd HH:mm:ss.SSS". It sorts like the instants, so SQL compares and orders
// times as text.

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace Ostrel::SqlTime {

QString toText(const QDateTime &instant);
// The characters of toText, written into `out`, which has room for textSize
// of them (they are ASCII, so as many UTF-8 bytes): for binding a time
// without a string of its own.
inline constexpr int textSize = 23;
void writeText(const QDateTime &instant, char *out);
// Reads the stored form (a missing or longer fraction is accepted); absent for any
// other text.
std::optional<QDateTime> fromText(QStringView text);
// The same for the UTF-8 bytes of a stored text, as SQLite hands them over.
std::optional<QDateTime> fromText(QByteArrayView utf8);

} // namespace Ostrel::SqlTime
