/*
 * Checks that similarity computed from prepared question features equals the similarity computed
 * from the raw texts. Random question sets go through one QuestionScorer and, side by side,
 * through TextTokenizer and KnowledgeStore::bestScore, which serve as the reference. Candidates
 * are prepared with stored() before the customer's text goes through asked(). A fixed case then
 * covers words absent from the stored text and the reuse of stored features.
 */
#include "core/store/QuestionFeatures.h"

#include "core/text/TextTokenizer.h"
#include "core/store/KnowledgeStore.h"

#include <gtest/gtest.h>

#include <random>

using namespace Ostrel;

namespace {

// Joins zero to seven random pieces, so empty texts, repeated words and lone punctuation occur.
// Full-width and plain spellings of the same letters are both in the list to exercise folding.
QString randomQuestion(std::mt19937 &random)
{
    static const QStringList pieces = {
        QStringLiteral("請問"), QStringLiteral("嗎"),   QStringLiteral("？"),   QStringLiteral("營業"),
        QStringLiteral("時間"), QStringLiteral("週末"), QStringLiteral("可以"), QStringLiteral("刷卡"),
        QStringLiteral("卡"),   QStringLiteral("了"),   QStringLiteral("的"),   QStringLiteral("停車場"),
        QStringLiteral("有"),   QStringLiteral(" "),    QStringLiteral("iPhone"), QStringLiteral("15"),
        QStringLiteral("ＰＲＯ"), QStringLiteral("pro"), QStringLiteral("你們"), QStringLiteral("幾點"),
    };
    std::uniform_int_distribution<int> count(0, 7);
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    QString text;
    for (int i = count(random); i > 0; --i)
        text += pieces.at(pick(random));
    return text;
}

// The prepared features must give the very numbers the text functions give, so
// that a match found through them is the match the texts themselves would give.
TEST(QuestionFeaturesTest, ScoresEqualTheTextScoresToTheLastBit)
{
    // The fixed seed makes a failing round repeatable, and the one scorer carries its state
    // through all 400 rounds.
    std::mt19937 random(3);
    QuestionScorer scorer;
    for (int round = 0; round < 400; ++round) {
        const QString text = randomQuestion(random);
        QStringList questions;
        std::vector<std::shared_ptr<const QuestionFeatures>> features;
        for (int i = int(random() % 4) + 1; i > 0; --i) {
            questions.append(randomQuestion(random));
            features.push_back(scorer.stored(questions.last()));
        }
        const QuestionFeatures asked = scorer.asked(text);
        for (qsizetype i = 0; i < questions.size(); ++i) {
            // The comparison is exact on purpose: a tolerance would hide a different order of
            // floating-point steps.
            EXPECT_EQ(QuestionScorer::similarity(asked, *features[std::size_t(i)]),
                      TextTokenizer::similarity(text, questions.at(i)))
                << text.toStdString() << " / " << questions.at(i).toStdString();
        }
        for (double ratio : {0.0, 0.5}) {
            const KnowledgeStore::ScoredQuestion expected = KnowledgeStore::bestScore(text, questions, ratio);
            const QuestionScorer::Best best = QuestionScorer::best(asked, features, ratio);
            EXPECT_EQ(best.score, expected.score) << text.toStdString();
            // Texts and features were appended together, so the winner's index is valid in both
            // lists.
            EXPECT_EQ(questions.at(best.index), expected.question) << text.toStdString();
        }
    }
}

TEST(QuestionFeaturesTest, TermsOnlyTheCustomerUsedShareNothingButCountInTheSizes)
{
    QuestionScorer scorer;
    const auto stored = scorer.stored(QStringLiteral("營業時間"));
    // 「週末」 and 「幾點」 are in no stored text: they still lower the Dice share.
    const QuestionFeatures asked = scorer.asked(QStringLiteral("週末營業時間幾點"));
    EXPECT_EQ(QuestionScorer::similarity(asked, *stored),
              TextTokenizer::similarity(QStringLiteral("週末營業時間幾點"), QStringLiteral("營業時間")));
    // 營業時間 is shared, which keeps the score above zero, while the extra words keep it below one.
    EXPECT_GT(QuestionScorer::similarity(asked, *stored), 0);
    EXPECT_LT(QuestionScorer::similarity(asked, *stored), 1);
    // The same text again comes from the cache, unchanged.
    EXPECT_EQ(scorer.stored(QStringLiteral("營業時間")), stored);
}

} // namespace
