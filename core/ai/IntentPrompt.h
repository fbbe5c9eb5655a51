#pragma once

// The texts of an intent classification: the classifier's instructions (with the
// owner's exclusions), the prompt with a short window of history, and the limits.

#include "core/ai/ChatTurn.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Ostrel::IntentPrompt {

inline constexpr int historyTurns = 4;
inline constexpr int maxExclusionLines = 8;
inline constexpr int maxExclusionCharacters = 80;
inline constexpr double temperature = 0;
inline constexpr qint64 maximumResponseTokens = 120;

QString instructions(const QString &complaintExclusions, bool quoteEnabled);
// The owner's exclusion lines as they enter the instructions: split at every kind
// of line break, trimmed, empty ones dropped, at most 8 of at most 80 characters.
QStringList exclusionLines(const QString &complaintExclusions);
QString prompt(const QString &message, const QList<ChatTurn> &history);

} // namespace Ostrel::IntentPrompt
