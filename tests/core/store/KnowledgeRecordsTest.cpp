/*
 * Checks the short texts and values that the knowledge records derive from their own fields: alias
 * and question lists, prompt text, a match's identifier and the label of a handoff reason. The
 * tests set the fields directly and compare the result, so no store or database takes part. The
 * alias and label rules run from tables of cases, and each case's name becomes part of its test's
 * name.
 */
#include "core/store/ChunkHit.h"
#include "core/store/FAQMatch.h"
#include "core/store/HandoffRequest.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

struct AliasCase
{
    const char *name;
    QString aliases;
    QStringList expected;
};

class AliasListTest : public ::testing::TestWithParam<AliasCase>
{
};

TEST_P(AliasListTest, SplitsTrimsAndDropsEmptyLines)
{
    FAQItem item;
    item.question = QStringLiteral(" 營業時間 ");
    item.aliases = GetParam().aliases;
    EXPECT_EQ(item.aliasList(), GetParam().expected);
    // The question itself stands first, untrimmed.
    EXPECT_EQ(item.allQuestions(), QStringList{item.question} + GetParam().expected);
}

// A CRLF pair leaves no empty piece behind, and U+2029 and U+0085 end a piece just as a line feed
// does.
INSTANTIATE_TEST_SUITE_P(
    FAQItem, AliasListTest,
    ::testing::Values(
        AliasCase{"everyLineBreakEndsAPiece", QStringLiteral("  A \n\nB\r\nC  "),
                  {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}},
        AliasCase{"empty", QString(), {}},
        AliasCase{"lineBreaksAndSpacesOnly", QStringLiteral(" \n\r\n \u2028 \n"), {}},
        AliasCase{"tabOrNoBreakSpaceOnly", QStringLiteral("\t\n\u00A0"), {}},
        AliasCase{"unicodeSeparators", QStringLiteral("幾點開\u2029幾點關\u0085週末"),
                  {QStringLiteral("幾點開"), QStringLiteral("幾點關"), QStringLiteral("週末")}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(KnowledgeRecords, PromptTextPutsTheHeadingInBrackets)
{
    ChunkHit hit;
    hit.content = QStringLiteral("每天 10:00 開門");
    EXPECT_EQ(hit.textForPrompt(), hit.content);
    hit.heading = QStringLiteral("營業時間");
    // The title is set as well, yet the expected text holds only the heading: the document title
    // stays out of the prompt.
    hit.documentTitle = QStringLiteral("店家資訊");
    EXPECT_EQ(hit.textForPrompt(), QStringLiteral("【營業時間】\n每天 10:00 開門"));
}

TEST(KnowledgeRecords, MatchIdentifierIsTheEntrysOrZero)
{
    FAQMatch match;
    EXPECT_EQ(match.identifier(), 0);
    match.faq.id = 42;
    EXPECT_EQ(match.identifier(), 42);
}

struct LabelCase
{
    const char *name;
    QString reason;
    QString label;
};

class ReasonLabelTest : public ::testing::TestWithParam<LabelCase>
{
};

TEST_P(ReasonLabelTest, FirstMatchingRuleDecides)
{
    HandoffRequest request;
    request.reason = GetParam().reason;
    EXPECT_EQ(request.reasonLabel(), GetParam().label);
}

// The order of the rules shows in the second case: its reason holds both 禁止 and 關鍵字, and the
// keyword rule wins. A reason that no rule matches becomes its own label, cut to 12 characters, so
// the 20 given leave 一 to 乙. The cut counts what a reader sees as one character: a family emoji is
// several code points joined together, and twelve of them stay whole.
INSTANTIATE_TEST_SUITE_P(
    HandoffRequest, ReasonLabelTest,
    ::testing::Values(
        LabelCase{"empty", QString(), QStringLiteral("轉人工")},
        LabelCase{"keywordBeatsForbidden", QStringLiteral("命中禁止話題與關鍵字"), QStringLiteral("要求專人")},
        LabelCase{"forbidden", QStringLiteral("禁止話題：價格"), QStringLiteral("敏感問題")},
        LabelCase{"outOfScope", QStringLiteral("問題不在範圍內"), QStringLiteral("敏感問題")},
        LabelCase{"reschedule", QStringLiteral("顧客要求改期"), QStringLiteral("預約改期")},
        LabelCase{"otherIsCutTo12", QStringLiteral("一二三四五六七八九十甲乙丙丁戊己庚辛壬癸"),
                  QStringLiteral("一二三四五六七八九十甲乙")},
        LabelCase{"cutCountsGraphemes", QStringLiteral("👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦"),
                  QStringLiteral("👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦")},
        LabelCase{"shortOtherIsWhole", QStringLiteral("模型不可用"), QStringLiteral("模型不可用")}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
