#pragma once

// The question matchers' scoring, with each stored question's text features
// worked out once instead of on every customer message.
//
// A stored question's features are TextTokenizer's similarity features (its
// search terms, unigrams and words, content words and their terms) and its
// question key with the key's length in characters. The term sets are kept as
// sorted lists of small integers, one per distinct term, so that a Dice
// coefficient is a merge of two short lists. The numbers that come out are the
// ones TextTokenizer::similarity and KnowledgeStore::bestScore compute from the
// texts: the same counts go into the same formulas.
//
// `QuestionScorer` keeps the features of the texts it has seen, keyed by the
// text itself: a saved or deleted entry needs no invalidation, since a changed
// question is a different key, and texts no entry uses any more are dropped
// when the cache is full. It is safe to use from several threads.

#include "core/text/TextTokenizer.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace Ostrel {

struct QuestionFeatures
{
    std::vector<int> searchTerms;      // featureSet(text)
    std::vector<int> unigramsAndWords; // distinct unigrams and words
    std::vector<int> contentTerms;     // featureSet(contentWords(text))
    QString key;                       // normalized(contentWords(text))
    qsizetype keyLength = 0;           // in characters
};

class QuestionScorer final
{
public:
    // The features of a stored question, from the cache when it has them.
    std::shared_ptr<const QuestionFeatures> stored(const QString &text);
    // The features of a customer's text: terms no stored question has count in
    // the set sizes but never in common. Not cached.
    QuestionFeatures asked(const QString &text);
    // The same from the text's tokens (TextTokenizer::tokenize(text)).
    QuestionFeatures asked(const QString &text, const TextTokenizer::Tokens &tokens);

    struct Best
    {
        double score = 0;
        qsizetype index = 0; // of the candidate that gave it
    };
    // KnowledgeStore::bestScore over prepared features: the best score of the
    // customer's text against the candidates (in list order, an equal score
    // keeping the earlier one) and the candidate's position. `candidates` must
    // not be empty.
    static Best best(const QuestionFeatures &text, const std::vector<std::shared_ptr<const QuestionFeatures>> &candidates,
                     double minContainRatio);
    static double similarity(const QuestionFeatures &a, const QuestionFeatures &b);

private:
    QuestionFeatures make(const QString &text, const TextTokenizer::Tokens &tokens, bool learn);

    QMutex m_mutex;
    QHash<QString, int> m_termIds; // never shrinks: cached features refer to these ids
    QHash<QString, std::shared_ptr<const QuestionFeatures>> m_byText;
};

} // namespace Ostrel
