#pragma once

// What the views of the conversations page share: the colour of a customer tag,
// the page's date and time texts, and the desktop's handling of stored media
// files (opening one in its default application, showing one in the file
// manager), with a seam through which tests see what would have been opened.

#include "app/ui/DynamicColor.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace OstrelApp {

namespace CustomerTagStyle {
// By exact comparison of the whole tag: VIP purple, 常客 the brand green, 新客
// blue, 團體 teal, 注意 and 黑名單 red, any other tag orange.
DynamicColor color(const QString &tag);
} // namespace CustomerTagStyle

namespace ChatDates {
// The time of day in the locale's short style.
QString shortTime(const QDateTime &instant);
// Abbreviated month, day, and the short time of day, in the locale's way.
QString monthDayTime(const QDateTime &instant);
// Abbreviated month and day.
QString monthDay(const QDate &day);
// A list row's time: today the short time, yesterday "昨天", otherwise the
// abbreviated month and day.
QString relativeDay(const QDateTime &instant, const QDateTime &now);
// The day of a thread's date separator: "今天", "昨天", or year, abbreviated
// month, day and abbreviated weekday.
QString separatorLabel(const QDateTime &instant, const QDateTime &now);
} // namespace ChatDates

namespace DesktopActions {
enum class Action { Open, Reveal };
// Opens the file in the desktop's default application for its type, or shows
// it selected in the file manager (freedesktop FileManager1; where no file
// manager answers, its folder is opened instead). Failures are not reported.
void open(const QString &path);
void reveal(const QString &path);
// Tests: every action goes to `handler` instead of the desktop; none restores it.
using Handler = std::function<void(Action action, const QString &path)>;
void setHandler(Handler handler);
} // namespace DesktopActions

} // namespace OstrelApp
