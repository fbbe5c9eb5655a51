/*
 * Builds a customer's note, tests it for content and words it for the prompt; cleanTag keeps
 * commas out of tags so that splitTags cuts only between them.
 */
#include "core/store/CustomerNote.h"

#include "core/util/Text.h"

namespace Ostrel {

const QStringList &CustomerNote::suggestedTags()
{
    static const QStringList tags = {
        QStringLiteral("VIP"), QStringLiteral("常客"), QStringLiteral("新客"),
        QStringLiteral("團體"), QStringLiteral("注意"), QStringLiteral("勿擾"),
    };
    return tags;
}

CustomerNote CustomerNote::empty(const QString &userId, const QDateTime &now)
{
    CustomerNote note;
    note.userId = userId;
    note.updatedAt = now;
    return note;
}

bool CustomerNote::isEmpty() const
{
    return tags.isEmpty() && memo.isEmpty() && !blocked;
}

QString CustomerNote::promptText() const
{
    QStringList lines;
    if (!tags.isEmpty())
        lines.append(QStringLiteral("標籤：") + tags.join(QStringLiteral("、")));
    if (!memo.isEmpty())
        lines.append(QStringLiteral("店家備忘：") + memo);
    // A note that is only blocked is not empty by isEmpty, yet gives an empty text here.
    return lines.join(QLatin1Char('\n'));
}

QStringList CustomerNote::splitTags(const QString &stored)
{
    QStringList tags;
    for (const QString &piece : stored.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // SkipEmptyParts drops only zero-length pieces: "VIP, ,常客" still yields a blank one, which
        // trimming empties and the check below drops.
        QString tag = Text::trimmedSpaces(piece);
        if (!tag.isEmpty())
            tags.append(std::move(tag));
    }
    return tags;
}

QString CustomerNote::cleanTag(const QString &tag)
{
    QString cleaned = Text::trimmedSpaces(tag);
    cleaned.replace(QLatin1Char(','), QChar(u'，'));
    return cleaned;
}

} // namespace Ostrel
