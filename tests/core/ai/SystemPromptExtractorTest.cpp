#include "core/ai/SystemPromptExtractor.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using SystemPromptExtractor::Result;

namespace {

struct ExtractCase
{
    const char *name;
    QString text;
    std::optional<QString> systemPrompt;
    QString knowledge;
};

class SystemPromptExtractorTest : public ::testing::TestWithParam<ExtractCase>
{
};

TEST_P(SystemPromptExtractorTest, Separates)
{
    const Result result = SystemPromptExtractor::extract(GetParam().text);
    EXPECT_EQ(result.systemPrompt, GetParam().systemPrompt);
    EXPECT_EQ(result.knowledge.toStdString(), GetParam().knowledge.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Extractor, SystemPromptExtractorTest,
    ::testing::Values(
        ExtractCase{"noHeading", QStringLiteral("\n  營業時間 9-18\n電話 02-1234\n\n"), std::nullopt, QStringLiteral("營業時間 9-18\n電話 02-1234")},
        ExtractCase{"englishTitle", QStringLiteral("# System Prompt\n你是客服\n# 營業時間\n9-18"), QStringLiteral("你是客服"), QStringLiteral("# 營業時間\n9-18")},
        ExtractCase{"noSpaceAfterHash", QStringLiteral("#系統提示\n你是客服"), QStringLiteral("你是客服"), QString()},
        ExtractCase{"upperCaseJoined", QStringLiteral("  # SYSTEMPROMPT  \n你是客服"), QStringLiteral("你是客服"), QString()},
        ExtractCase{"levelTwoDoesNotOpen", QStringLiteral("## 系統指令\n你是客服"), std::nullopt, QStringLiteral("## 系統指令\n你是客服")},
        ExtractCase{"extraColonDoesNotOpen", QStringLiteral("# 系統指令：\n你是客服"), std::nullopt, QStringLiteral("# 系統指令：\n你是客服")},
        ExtractCase{"otherHeadingEndsSection", QStringLiteral("店家簡介\n# 系統指令\n語氣親切\n# 營業時間\n週一公休"),
                    QStringLiteral("語氣親切"), QStringLiteral("店家簡介\n# 營業時間\n週一公休")},
        ExtractCase{"subHeadingStays", QStringLiteral("# 系統指令\n## 語氣\n親切\n# 菜單\n拿鐵"), QStringLiteral("## 語氣\n親切"), QStringLiteral("# 菜單\n拿鐵")},
        ExtractCase{"onlyBlankLinesUnderHeading", QStringLiteral("# 系統指令\n\n   \n# 菜單\n拿鐵"), std::nullopt, QStringLiteral("# 菜單\n拿鐵")},
        ExtractCase{"onlyTheSection", QStringLiteral("# 系統指令\n你是客服\n"), QStringLiteral("你是客服"), QString()},
        ExtractCase{"sectionReopens", QStringLiteral("# 系統指令\nA\n# 菜單\nB\n# system prompt\nC"), QStringLiteral("A\nC"), QStringLiteral("# 菜單\nB")},
        ExtractCase{"secondTableHeadingContinues", QStringLiteral("# 系統指令\nA\n# 系統提示\nB"), QStringLiteral("A\nB"), QString()},
        ExtractCase{"levelTwoOutsideSectionIsKnowledge", QStringLiteral("## 價目\n拿鐵 120"), std::nullopt, QStringLiteral("## 價目\n拿鐵 120")},
        // A carriage return stays part of its line, so the title no longer matches.
        ExtractCase{"carriageReturnKept", QStringLiteral("# 系統指令\r\n你是客服"), std::nullopt, QStringLiteral("# 系統指令\r\n你是客服")}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
