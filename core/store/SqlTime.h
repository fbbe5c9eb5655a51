#pragma once

// The stored form of times in the account database: UTC text
// "yyyy-MM-dd HH:mm:ss.SSS". It sorts like the instants, so SQL compares and orders
// times as text.

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace Ostrel::SqlTime {

QString toText(const QDateTime &instant);
// Reads the stored form (a missing or longer fraction is accepted); absent for any
// other text.
std::optional<QDateTime> fromText(QStringView text);

} // namespace Ostrel::SqlTime
