#include "app/pages/Knowledge/KnowledgeSupport.h"

#include "app/ui/DateTimeFormat.h"
#include "core/util/Text.h"

#include <QLocale>

namespace OstrelApp::KnowledgeText {

QString characterCount(const QString &text)
{
    return characterCount(qint64(Ostrel::Text::graphemeCount(text)));
}

QString characterCount(qint64 characters)
{
    return DateTimeFormat::displayLocale().toString(characters) + QStringLiteral(" 字");
}

QString stamp(const QDateTime &instant)
{
    return DateTimeFormat::dateTime(instant);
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
