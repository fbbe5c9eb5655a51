#pragma once

// The text features of the retrieval layer. No dictionary segmentation: runs of
// CJK characters become single characters (unigrams) and overlapping pairs
// (bigrams), runs of letters, marks and digits become lowercased words. The same
// tokens are written into the full-text rows (so SQLite's unicode61 tokenizer,
// which would keep a CJK run as one token, indexes exactly these), make up the
// MATCH expressions, and feed the similarity and coverage scores.
//
// Characters are extended grapheme clusters, classed by their first scalar.
// Full-width forms are made half-width before tokenizing; lowercasing is the full
// Unicode mapping. Substring tests and replacements are literal and case-sensitive.
// Every operation is pure and may run on any thread.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace Ostrel::TextTokenizer {

struct Tokens
{
    QStringList unigrams; // every Han character, in order, repeats kept
    QStringList bigrams;  // every adjacent pair inside one Han run
    QStringList words;    // every run of word characters, lowercased

    // unigrams, then bigrams, then words.
    QStringList all() const;
    // bigrams (unigrams when there are none), then words.
    QStringList searchTerms() const;

    friend bool operator==(const Tokens &, const Tokens &) = default;
};

// Filler phrases blanked out of questions, in the order the replacements run.
const QStringList &stopPhrases();
// Question and function words that say nothing about a question's topic.
const QStringList &genericQueryWords();
// Word to its synonyms, in table order (keys are unique).
const QList<std::pair<QString, QStringList>> &synonyms();

// U+4E00–U+9FFF, U+3400–U+4DBF, U+20000–U+2A6DF, U+F900–U+FAFF, kana, Hangul syllables.
bool isHanScalar(char32_t c);
// Unicode general categories L, M and N.
bool isAlphanumericScalar(char32_t c);

// The full Unicode lowercase mapping of the whole text.
QString lowercased(const QString &text);

Tokens tokenize(const QString &text);
// The distinct search terms of the text.
QSet<QString> featureSet(const QString &text);
// 2|a∩b| / (|a|+|b|); 0 when either set is empty.
double dice(const QSet<QString> &a, const QSet<QString> &b);
double similarity(const QString &a, const QString &b);

// What similarity compares of one text, for scoring one text against many.
struct SimilarityFeatures
{
    QSet<QString> searchTerms;      // featureSet(text)
    QSet<QString> unigramsAndWords; // distinct unigrams and words
    QString contentWords;           // contentWords(text)
    QSet<QString> contentTerms;     // featureSet(contentWords(text))
};
SimilarityFeatures similarityFeatures(const QString &text);
// The same from the text's tokens (tokenize(text)), for a caller that has them.
SimilarityFeatures similarityFeatures(const QString &text, const Tokens &tokens);
double similarity(const SimilarityFeatures &a, const SimilarityFeatures &b);

// Lowercased, every stop phrase replaced by a space (in table order).
QString contentWords(const QString &text);
// Half-width, lowercased, only Han and alphanumeric scalars kept.
QString normalized(const QString &text);
// contentWords, then every generic question word replaced by a space, longest first.
QString retrievalContent(const QString &text);

// The text of a full-text row: every token, space separated.
QString ftsDocument(const QString &text);
// An FTS5 MATCH expression: the distinct terms (bigrams, words, unigrams), at most
// maxTerms, each quoted, joined with " OR "; absent when there is no term.
std::optional<QString> ftsQuery(const QString &text, int maxTerms);
// The terms of ftsQuery, in its order.
QStringList ftsTerms(const QString &text, int maxTerms);
// The same from the text's tokens (tokenize(text)).
QStringList ftsTerms(const Tokens &tokens, int maxTerms);
// The MATCH expression of the given terms: each quoted, joined with " OR ";
// absent when there is none.
std::optional<QString> ftsExpression(const QStringList &terms);
// The query followed by the synonyms of every synonym key it contains.
QString expandedQuery(const QString &query);
// The share of the question's topic terms that the document covers, 0 to 1.
double coverage(const QString &query, const QString &document);

} // namespace Ostrel::TextTokenizer
