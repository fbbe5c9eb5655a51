#include "core/ai/TokenBudget.h"

#include "core/util/Text.h"

#include <cmath>

namespace Ostrel {

namespace {

// Below the largest qint64 and exactly representable, so the conversion is defined.
constexpr double maxCharacters = 9.0e18;

} // namespace

TokenBudget::TokenBudget(double ratio)
{
    if (!std::isfinite(ratio))
        ratio = defaultCharactersPerToken;
    charactersPerToken = std::max(ratio, minimumCharactersPerToken);
}

qint64 TokenBudget::characters(qint64 tokens) const
{
    const double product = charactersPerToken * double(tokens);
    if (std::isnan(product) || product <= 0)
        return 0;
    if (product >= maxCharacters)
        return qint64(maxCharacters);
    return qint64(std::trunc(product));
}

TokenBudget::Fitted TokenBudget::fit(const QList<ChatTurn> &history, const QStringList &contexts,
                                     const QString &question) const
{
    Fitted fitted;
    fitted.question = Text::prefixGraphemes(question, questionCharacters());

    const qint64 historyBudget = historyCharacters();
    QList<qint64> lengths;
    qint64 total = 0;
    for (const auto &turn : history) {
        lengths.append(Text::graphemeCount(turn.text));
        total += lengths.last();
    }
    qsizetype first = 0;
    while (first < history.size() && total > historyBudget) {
        total -= lengths[first];
        ++first;
    }
    fitted.history = history.mid(first);

    const qint64 contextBudget = contextCharacters();
    qint64 used = 0;
    for (const auto &context : contexts) {
        const qint64 length = Text::graphemeCount(context);
        if (used + length > contextBudget)
            break;
        used += length;
        fitted.contexts.append(context);
    }
    if (!contexts.isEmpty() && fitted.contexts.isEmpty())
        fitted.contexts.append(Text::prefixGraphemes(contexts.first(), contextBudget));
    return fitted;
}

} // namespace Ostrel
