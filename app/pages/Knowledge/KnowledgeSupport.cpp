#include "app/pages/Knowledge/KnowledgeSupport.h"

#include "app/ui/TimeFormat.h"
#include "core/util/Text.h"

#include <QLocale>

namespace OstrelApp::KnowledgeText {

QString characterCount(const QString &text)
{
    return QLocale().toString(qint64(Ostrel::Text::graphemeCount(text))) + QStringLiteral(" 字");
}

QString stamp(const QDateTime &instant)
{
    const QDateTime local = instant.toLocalTime();
    const QLocale locale;
    // Qt has no date styles of this kind: the year, the abbreviated month and
    // the day in the order the locale writes them.
    const QString date = locale.language() == QLocale::Chinese
                             ? locale.toString(local.date(), QStringLiteral("yyyy年M月d日"))
                             : locale.toString(local.date(), QStringLiteral("MMM d, yyyy"));
    return date + u' ' + TimeFormat::shortTime(local.time(), locale);
}

bool isBlank(const QString &text)
{
    return Ostrel::Text::trimmedSpaces(text).isEmpty();
}

bool matches(const QString &text, const QString &search)
{
    return text.contains(search, Qt::CaseInsensitive);
}

} // namespace OstrelApp::KnowledgeText
