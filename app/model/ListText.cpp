#include "app/model/ListText.h"

#include "app/ui/DateTimeFormat.h"
#include "app/ui/TimeFormat.h"

namespace OstrelApp::ListText {

QString spokenTime(const QDateTime &instant, const QDateTime &now)
{
    const QDateTime local = instant.toLocalTime();
    const QDate today = now.toLocalTime().date();
    if (local.date() == today)
        return TimeFormat::shortTime(local.time());
    if (local.date() == today.addDays(-1))
        return QStringLiteral("昨天");
    return DateTimeFormat::monthDay(local.date());
}

} // namespace OstrelApp::ListText
