#include "app/model/ListText.h"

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
    return QStringLiteral("%1月%2日").arg(local.date().month()).arg(local.date().day());
}

} // namespace OstrelApp::ListText
