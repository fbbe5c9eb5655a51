/*
 * Renders one ranked list of passages as numbered prompt text and as a short source label.
 */
#include "core/ai/RetrievedContext.h"

#include <QStringList>

namespace Ostrel {

QString RetrievedContext::text() const
{
    QStringList entries;
    for (qsizetype i = 0; i < hits.size(); ++i)
        entries.append(QStringLiteral("資料") + QString::number(i + 1) + QStringLiteral("：") + hits[i].textForPrompt());
    return entries.join(QStringLiteral("\n\n"));
}

QString RetrievedContext::sourceLabel() const
{
    QStringList ids;
    for (const auto &hit : hits)
        ids.append(QString::number(hit.id));
    // Identifiers 7 and 12 give "doc:7,12"; without hits "doc:" remains.
    return QStringLiteral("doc:") + ids.join(u',');
}

} // namespace Ostrel
