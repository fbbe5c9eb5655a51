/*
 * Checks how questions, alternative phrasings and answers are pulled out of plain document text. A
 * table of inputs feeds one parameterized test, which runs the extraction on each text and
 * compares the whole resulting list with the expected one. The cases share no mutable state, so
 * they can run in any order.
 */
#include "core/store/DocumentQA.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using Pairs = QList<DocumentQA::Pair>;

namespace {

// Passing {} for the aliases states that the pair must come out with none.
DocumentQA::Pair pair(const QString &question, const QStringList &aliases, const QString &answer)
{
    return {question, aliases, answer};
}

struct ExtractCase
{
    // Becomes the suffix of the generated test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char *name;
    QString text;
    // In document order, since list equality depends on order and length; empty means that nothing
    // may be extracted.
    Pairs expected;
};

class DocumentQATest : public ::testing::TestWithParam<ExtractCase>
{
};

TEST_P(DocumentQATest, ExtractsThePairs)
{
    EXPECT_EQ(DocumentQA::extract(GetParam().text), GetParam().expected);
}

// The question as expected once its marker is gone, with the full-width question mark kept.
const QString card = QStringLiteral("可以刷卡嗎？");
const QString yes = QStringLiteral("可以，接受各大信用卡。");

// Separators leave no empty alias: "刷卡 / 信用卡 /" gives two, despite the trailing slash. A heading
// or rule ends the open pair, and text after it belongs to no answer until the next question. A
// bare "Q:" opens nothing, so it stays as the first line of the current answer.
INSTANTIATE_TEST_SUITE_P(
    DocumentQA, DocumentQATest,
    ::testing::Values(
        ExtractCase{"noQuestionLine", QStringLiteral("本店位於台北。\n歡迎光臨。"), {}},
        ExtractCase{"asciiMarker", QStringLiteral("Q: 可以刷卡嗎？\n") + yes, {pair(card, {}, yes)}},
        ExtractCase{"lowerCaseMarker", QStringLiteral("q：可以刷卡嗎？\n") + yes, {pair(card, {}, yes)}},
        ExtractCase{"chineseMarker", QStringLiteral("問：可以刷卡嗎？\n") + yes, {pair(card, {}, yes)}},
        ExtractCase{"boldMarker", QStringLiteral("**Q：可以刷卡嗎？**\n") + yes, {pair(card, {}, yes)}},
        ExtractCase{"headingMarker", QStringLiteral("### Q: 可以刷卡嗎？\n") + yes, {pair(card, {}, yes)}},
        ExtractCase{"textBeforeTheFirstQuestionIsIgnored",
                    QStringLiteral("付款說明\n\nQ: 可以刷卡嗎？\n") + yes, {pair(card, {}, yes)}},
        ExtractCase{"questionWithoutAnswerIsDropped",
                    QStringLiteral("Q: 有停車場嗎？\nQ: 可以刷卡嗎？\n") + yes, {pair(card, {}, yes)}},
        ExtractCase{"aliasesInOrder",
                    QStringLiteral("Q: 可以刷卡嗎？\n其他問法：能刷卡嗎／可以用信用卡嗎、收卡嗎\n") + yes,
                    {pair(card, {QStringLiteral("能刷卡嗎"), QStringLiteral("可以用信用卡嗎"), QStringLiteral("收卡嗎")},
                          yes)}},
        ExtractCase{"synonymLineWithAsciiColonAndSlash",
                    QStringLiteral("Q: 可以刷卡嗎？\n同義問法: 刷卡 / 信用卡 /\n") + yes,
                    {pair(card, {QStringLiteral("刷卡"), QStringLiteral("信用卡")}, yes)}},
        ExtractCase{"aliasLineBeforeAnyQuestionIsIgnored",
                    QStringLiteral("其他問法：能刷卡嗎\nQ: 可以刷卡嗎？\n") + yes, {pair(card, {}, yes)}},
        ExtractCase{"multiLineAnswerKeepsInnerBlankLines",
                    QStringLiteral("Q: 營業時間？\n\n  平日 10:00–20:00\n\n假日 11:00–18:00  \n\n\n"),
                    {pair(QStringLiteral("營業時間？"), {}, QStringLiteral("平日 10:00–20:00\n\n假日 11:00–18:00"))}},
        ExtractCase{"headingClosesThePair",
                    QStringLiteral("Q: 可以刷卡嗎？\n") + yes + QStringLiteral("\n## 付款方式\n只收現金的日子"),
                    {pair(card, {}, yes)}},
        ExtractCase{"ruleClosesThePair",
                    QStringLiteral("Q: 可以刷卡嗎？\n") + yes + QStringLiteral("\n---\n其他說明\nQ: 有停車場嗎？\n有。"),
                    {pair(card, {}, yes), pair(QStringLiteral("有停車場嗎？"), {}, QStringLiteral("有。"))}},
        ExtractCase{"emptyQuestionIsAnAnswerLine",
                    QStringLiteral("Q: 可以刷卡嗎？\nQ:\n") + yes,
                    {pair(card, {}, QStringLiteral("Q:\n") + yes)}},
        ExtractCase{"answerWithAliasesOnlyIsDropped", QStringLiteral("Q: 可以刷卡嗎？\n其他問法：刷卡\n\n"), {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
