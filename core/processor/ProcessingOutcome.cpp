/*
 * Derives what a delivery sends, what the conversation stores and the last note; in the first two,
 * prepared messages win over replyText.
 */
#include "core/processor/ProcessingOutcome.h"

#include <QHashFunctions>

namespace Ostrel {

QList<LineOutgoing> ProcessingOutcome::outgoing() const
{
    if (!messages.isEmpty())
        return messages;
    if (replyText && !replyText->isEmpty())
        return {LineOutgoing::text(*replyText, quickReplies)};
    return {};
}

QString ProcessingOutcome::sentText() const
{
    // An empty replyText is returned as it is; with messages, replyText is ignored, and two
    // summaries get one line feed between them.
    if (messages.isEmpty())
        return replyText.value_or(QString());
    QStringList summaries;
    summaries.reserve(messages.size());
    for (const auto &message : messages)
        summaries.append(message.summary());
    return summaries.join(QLatin1Char('\n'));
}

QString ProcessingOutcome::lastNote() const
{
    return notes.isEmpty() ? QString() : notes.last();
}

size_t qHash(ProcessingOutcome::Kind kind, size_t seed) noexcept
{
    return ::qHash(enumToString(kind), seed);
}

} // namespace Ostrel
