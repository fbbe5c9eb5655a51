#include "app/ui/TimeFormat.h"

namespace OstrelApp::TimeFormat {

QString cleanPattern(const QString &pattern, bool dropZone)
{
    QString out;
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && (c == u'B' || (dropZone && c == u't')))
            continue;
        out += c;
    }
    // Brackets or spaces left around a dropped field.
    out.replace(QStringLiteral("[]"), QString());
    return out.simplified();
}

QString shortTime(const QTime &time, const QLocale &locale)
{
    return locale.toString(time, cleanPattern(locale.timeFormat(QLocale::ShortFormat), false));
}

QString standardTime(const QTime &time, const QLocale &locale)
{
    return locale.toString(time, cleanPattern(locale.timeFormat(QLocale::LongFormat), true));
}

} // namespace OstrelApp::TimeFormat
