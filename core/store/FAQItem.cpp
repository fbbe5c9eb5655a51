/*
 * Derives the wordings of an FAQ entry from its fields, splitting the alias text afresh on each
 * call and keeping duplicates.
 */
#include "core/store/FAQItem.h"

#include "core/store/TextLines.h"
#include "core/util/Text.h"

namespace Ostrel {

QStringList FAQItem::aliasList() const
{
    QStringList list;
    for (const QString &line : TextLines::split(aliases)) {
        QString trimmed = Text::trimmedSpaces(line);
        if (!trimmed.isEmpty())
            list.append(std::move(trimmed));
    }
    return list;
}

QStringList FAQItem::allQuestions() const
{
    return QStringList{question} + aliasList();
}

} // namespace Ostrel
