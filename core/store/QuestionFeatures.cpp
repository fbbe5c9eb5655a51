/*
 * Turns texts into sorted lists of term numbers and scores a customer's text against stored
 * questions with them. stored and asked both go through make; stored texts give new terms a number
 * in m_termIds and are cached, while asked texts only look numbers up. best then combines
 * similarity with a comparison of the normalized keys. One mutex guards the term numbers and the
 * cache, and the scoring itself touches neither.
 */
#include "core/store/QuestionFeatures.h"

#include "core/text/TextTokenizer.h"
#include "core/util/Text.h"

#include <QMutexLocker>

#include <algorithm>

namespace Ostrel {

namespace {

// Enough for the questions and aliases of a large shop's FAQ and documents; past
// it the cache starts again from the texts still asked for.
constexpr qsizetype cachedTexts = 400000;

// Counts shared numbers in one merge pass. Both lists must be ascending and free of repeats: {1,
// 4, 7} and {4, 7, 9} give 2.
qsizetype common(const std::vector<int> &a, const std::vector<int> &b)
{
    qsizetype count = 0;
    auto x = a.begin();
    auto y = b.begin();
    while (x != a.end() && y != b.end()) {
        if (*x < *y) {
            ++x;
        } else if (*y < *x) {
            ++y;
        } else {
            ++count;
            ++x;
            ++y;
        }
    }
    return count;
}

// TextTokenizer::dice over the same sets.
double dice(const std::vector<int> &a, const std::vector<int> &b)
{
    // Two empty sets would otherwise divide 0 by 0. For the lists {1, 4, 7} and {4, 7, 9} the
    // result is 2 * 2 / (3 + 3), about 0.67.
    if (a.empty() || b.empty())
        return 0;
    return 2.0 * double(common(a, b)) / double(qsizetype(a.size()) + qsizetype(b.size()));
}

} // namespace

QuestionFeatures QuestionScorer::make(const QString &text, const TextTokenizer::Tokens &tokens, bool learn)
{
    // The ICU work runs outside the lock; only the term numbering needs it.
    const TextTokenizer::SimilarityFeatures features = TextTokenizer::similarityFeatures(text, tokens);
    QuestionFeatures made;
    made.key = TextTokenizer::normalized(features.contentWords);
    made.keyLength = Text::graphemeCount(made.key);

    // Runs downwards through all three sets, while learned numbers start at 0, so the two never
    // meet. An unknown term may get different numbers in two sets, which is harmless because a set
    // is only compared with its own kind.
    int unknown = -1;
    const auto number = [&](const QSet<QString> &terms, std::vector<int> &into) {
        into.reserve(std::size_t(terms.size()));
        for (const QString &term : terms) {
            const auto found = m_termIds.constFind(term);
            if (found != m_termIds.cend())
                into.push_back(*found);
            else if (learn)
                into.push_back(int(m_termIds.insert(term, int(m_termIds.size())).value()));
            else
                into.push_back(unknown--); // distinct, and in no stored set
        }
        // A QSet has no defined order, and common relies on ascending lists.
        std::sort(into.begin(), into.end());
    };
    QMutexLocker lock(&m_mutex);
    number(features.searchTerms, made.searchTerms);
    number(features.unigramsAndWords, made.unigramsAndWords);
    number(features.contentTerms, made.contentTerms);
    return made;
}

std::shared_ptr<const QuestionFeatures> QuestionScorer::stored(const QString &text)
{
    {
        // The lock is released before make, which takes the same non-recursive mutex. Two threads
        // may therefore prepare the same text at once; both get equal features, and the later
        // insert replaces the earlier.
        QMutexLocker lock(&m_mutex);
        const auto found = m_byText.constFind(text);
        if (found != m_byText.cend())
            return *found;
    }
    auto made = std::make_shared<const QuestionFeatures>(make(text, TextTokenizer::tokenize(text), true));
    QMutexLocker lock(&m_mutex);
    // Features already handed out survive through their shared pointers. The term numbers are
    // kept, so those features still compare correctly with ones made later.
    if (m_byText.size() >= cachedTexts)
        m_byText.clear();
    m_byText.insert(text, made);
    return made;
}

// Terms learned after this call keep their negative numbers in the result, so the candidates'
// features should be prepared first.
QuestionFeatures QuestionScorer::asked(const QString &text)
{
    return make(text, TextTokenizer::tokenize(text), false);
}

QuestionFeatures QuestionScorer::asked(const QString &text, const TextTokenizer::Tokens &tokens)
{
    return make(text, tokens, false);
}

double QuestionScorer::similarity(const QuestionFeatures &a, const QuestionFeatures &b)
{
    // TextTokenizer::similarity, term for term.
    const double s1 = dice(a.searchTerms, b.searchTerms);
    const double s2 = dice(a.unigramsAndWords, b.unigramsAndWords);
    const double s3 = dice(a.contentTerms, b.contentTerms);
    // With 0.5, 0.8 and 0.6 the weighted sum is 0.35 + 0.24 = 0.59, and the content terms win with
    // 0.6.
    return std::max(0.7 * s1 + 0.3 * s2, s3);
}

QuestionScorer::Best QuestionScorer::best(const QuestionFeatures &text,
                                          const std::vector<std::shared_ptr<const QuestionFeatures>> &candidates,
                                          double minContainRatio)
{
    // A candidate has to score above 0 to be taken, so score 0 with index 0 means that nothing
    // matched.
    Best best;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const QuestionFeatures &candidate = *candidates[i];
        double score = similarity(text, candidate);
        // Keeps empty and one-character keys out of the key rules, since an empty key is contained
        // in every text.
        if (candidate.keyLength >= 2) {
            if (candidate.key == text.key) {
                score = 1;
            } else if (text.key.contains(candidate.key) || candidate.key.contains(text.key)) {
                const qsizetype shorter = std::min(text.keyLength, candidate.keyLength);
                const qsizetype longer = std::max(text.keyLength, candidate.keyLength);
                // Also rules out an empty customer key, which every candidate key contains.
                // Lengths 6 and 8 give a ratio of 0.75 and, if minContainRatio allows it, a score
                // of at least 0.75 + 0.1875 = 0.9375.
                if (shorter >= 4) {
                    const double ratio = double(shorter) / double(longer);
                    if (ratio >= minContainRatio)
                        score = std::max(score, 0.75 + 0.25 * ratio);
                }
            }
        }
        // An equal score keeps the earlier candidate.
        if (score > best.score)
            best = {score, qsizetype(i)};
    }
    return best;
}

} // namespace Ostrel
