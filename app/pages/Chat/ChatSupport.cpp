/*
 * Maps customer tags to colours, instants to the short texts of the conversations page, and file
 * paths to desktop actions. The two functions that say "today" or "yesterday" compare local
 * calendar days with a `now` handed in by the caller, so they never read the clock themselves. The
 * desktop actions ask one process-wide handler first and turn to the desktop only while that
 * handler is empty.
 */
#include "app/pages/Chat/ChatSupport.h"

#include "app/ui/NamedColor.h"
#include "app/ui/DateTimeFormat.h"
#include "app/ui/Theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

namespace OstrelApp {

DynamicColor CustomerTagStyle::color(const QString &tag)
{
    if (tag == u"VIP")
        return namedColor(NamedColor::Purple);
    if (tag == u"常客")
        return Theme::line();
    if (tag == u"新客")
        return namedColor(NamedColor::Blue);
    if (tag == u"團體")
        return namedColor(NamedColor::Teal);
    if (tag == u"注意" || tag == u"黑名單")
        return namedColor(NamedColor::Red);
    return namedColor(NamedColor::Orange);
}

QString ChatDates::shortTime(const QDateTime &instant)
{
    return DateTimeFormat::time(instant);
}

QString ChatDates::monthDay(const QDate &day)
{
    return DateTimeFormat::monthDay(day);
}

QString ChatDates::monthDayTime(const QDateTime &instant)
{
    return DateTimeFormat::monthDayTime(instant);
}

// Calendar days decide, not hours gone by: 23:50 looked at from 00:10 local time is already
// yesterday. A day after today matches neither test and gets the full date.
QString ChatDates::separatorLabel(const QDateTime &instant, const QDateTime &now)
{
    const QDate day = instant.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (day == today)
        return QObject::tr("今天");
    if (day == today.addDays(-1))
        return QObject::tr("昨天");
    return DateTimeFormat::dayWithWeekday(day);
}

QString ChatDates::relativeDay(const QDateTime &instant, const QDateTime &now)
{
    const QDate day = instant.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (day == today)
        return shortTime(instant);
    if (day == today.addDays(-1))
        return QObject::tr("昨天");
    return monthDay(day);
}

namespace {

// The static lives inside the function, so it is built at the first call whatever the start-up
// order; the reference lets setHandler() replace it in place.
DesktopActions::Handler &handler()
{
    static DesktopActions::Handler h;
    return h;
}

} // namespace

void DesktopActions::setHandler(Handler h)
{
    handler() = std::move(h);
}

void DesktopActions::open(const QString &path)
{
    if (handler()) {
        handler()(Action::Open, path);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void DesktopActions::reveal(const QString &path)
{
    if (handler()) {
        handler()(Action::Reveal, path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs rather than plain paths, followed by a startup id.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Asynchronous: a file manager that is slow to start never stalls the page.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
    // The watcher is sender and context at once and deletes itself after the reply, so no caller
    // has to keep it. The path is captured by value because reveal() has long returned by then.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, path] {
        if (watcher->isError())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
        watcher->deleteLater();
    });
}

} // namespace OstrelApp
