#pragma once

// How long ago something happened, in the words every page uses: "剛剛", minutes,
// "今天"/"昨天" with the time of day, days, or the month and day.

#include <QDateTime>

#include <optional>

namespace OstrelApp {

// `now` is the time of the caller's refresh; an absent date has no messages yet.
QString relativeDescription(const std::optional<QDateTime> &date, const QDateTime &now);

} // namespace OstrelApp
