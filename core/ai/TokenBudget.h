#pragma once

// The prompt budget of one answer. The model's tokens cannot be counted before a
// prompt is sent, so each part of the prompt gets a budget in tokens and one
// ratio converts tokens to characters (grapheme clusters).

#include "core/ai/ChatTurn.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Ostrel {

struct TokenBudget
{
    static constexpr double minimumCharactersPerToken = 0.3;
    // The global setting's default, also taken for a ratio that is no finite number.
    static constexpr double defaultCharactersPerToken = 1.0;

    struct Fitted
    {
        QList<ChatTurn> history;
        QStringList contexts;
        QString question;
    };

    qint64 systemTokens = 600; // carried for the instructions; fit() does not use it
    qint64 historyTokens = 1200;
    qint64 contextTokens = 4500;
    qint64 questionTokens = 200;
    qint64 outputTokens = 800;
    double charactersPerToken = defaultCharactersPerToken;

    TokenBudget() = default;
    // The defaults with the ratio raised to at least 0.3.
    explicit TokenBudget(double charactersPerToken);

    // charactersPerToken × the token budget, truncated. The product is clamped in
    // floating point before it becomes an integer, so no ratio can overflow it.
    qint64 historyCharacters() const { return characters(historyTokens); }
    qint64 contextCharacters() const { return characters(contextTokens); }
    qint64 questionCharacters() const { return characters(questionTokens); }

    // Trims the history (oldest turns first), the reference texts (in order, up to
    // the first that no longer fits) and the question to their budgets.
    Fitted fit(const QList<ChatTurn> &history, const QStringList &contexts, const QString &question) const;

    friend bool operator==(const TokenBudget &, const TokenBudget &) = default;

private:
    qint64 characters(qint64 tokens) const;
};

} // namespace Ostrel
