/*
 * Tries the wordings from the most recent to the oldest, so each test relies on the ones before it
 * having failed.
 */
#include "app/ui/RelativeDescription.h"

#include "app/ui/DateTimeFormat.h"
#include "app/ui/TimeFormat.h"

#include <QCoreApplication>
#include <QLocale>

#include <cmath>

namespace OstrelApp {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("RelativeDescription", text);
}

} // namespace

QString relativeDescription(const std::optional<QDateTime> &date, const QDateTime &now)
{
    if (!date || !date->isValid())
        return tr("還沒有收過訊息");
    const double elapsed = double(date->msecsTo(now)) / 1000.0;
    // A date later than `now` gives a negative span and ends up here too.
    if (elapsed < 60)
        return tr("剛剛");
    // Minutes are rounded down and win over the calendar: 23:50 seen at 00:10 is 20 minutes ago,
    // not yesterday.
    if (elapsed < 3600)
        return QString::number(qint64(elapsed / 60)) + tr(" 分鐘前");
    const QLocale locale = DateTimeFormat::displayLocale();
    const QDate day = date->toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    const QString time = TimeFormat::shortTime(date->toLocalTime().time(), locale);
    if (day == today)
        return tr("今天 ") + time;
    if (day == today.addDays(-1))
        return tr("昨天 ") + time;
    // Counts full 24-hour spans, not calendar days: Monday 20:00 seen on Thursday at 08:00 is 60
    // hours, so 2 days.
    const qint64 days = qint64(elapsed / 86400);
    if (days <= 6)
        return QString::number(days) + tr(" 天前");
    return DateTimeFormat::monthDay(day, locale);
}

} // namespace OstrelApp
