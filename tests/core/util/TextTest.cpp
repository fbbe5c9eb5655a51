/*
 * Checks text helpers that work on what a reader sees rather than on UTF-16 units: counting and
 * cutting by grapheme cluster, trimming, folding of width and case, and telling Traditional from
 * Simplified Chinese. The samples are chosen so that a version working on code units or on ASCII
 * alone would give a different answer.
 */
#include "core/util/Text.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

struct GraphemeCase
{
    const char *name;
    QString text;
    qsizetype count;
};

class GraphemeTest : public ::testing::TestWithParam<GraphemeCase>
{
};

TEST_P(GraphemeTest, CountsUserPerceivedCharacters)
{
    EXPECT_EQ(Text::graphemeCount(GetParam().text), GetParam().count);
}

// The skin tone is a second code point on the thumb and the family is four people held together by
// three joiners, yet each counts as 1. Four regional indicators pair up into 2 flags, and e with a
// combining accent followed by a makes 2.
INSTANTIATE_TEST_SUITE_P(
    Text, GraphemeTest,
    ::testing::Values(GraphemeCase{"empty", QString(), 0}, GraphemeCase{"ascii", QStringLiteral("abc"), 3},
                      GraphemeCase{"cjk", QStringLiteral("你好嗎"), 3},
                      GraphemeCase{"skinTone", QStringLiteral("👍🏽"), 1},
                      GraphemeCase{"zwjFamily", QStringLiteral("👨‍👩‍👧‍👦"), 1},
                      GraphemeCase{"flag", QStringLiteral("🇹🇼🇯🇵"), 2},
                      GraphemeCase{"combining", QStringLiteral("e\u0301a"), 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextCut, PrefixNeverSplitsACluster)
{
    // Four clusters: a, the family, b and the flag. Two from the front end after the whole family,
    // two from the back start at b, and asking for more than four gives back the full text.
    const QString text = QStringLiteral("a👨‍👩‍👧‍👦b🇹🇼");
    EXPECT_EQ(Text::prefixGraphemes(text, 2), QStringLiteral("a👨‍👩‍👧‍👦"));
    EXPECT_EQ(Text::prefixGraphemes(text, 0), QString());
    EXPECT_EQ(Text::prefixGraphemes(text, 10), text);
    EXPECT_EQ(Text::suffixGraphemes(text, 2), QStringLiteral("b🇹🇼"));
    EXPECT_EQ(Text::suffixGraphemes(text, 9), text);
}

TEST(TextTrim, SpacesKeepLineBreaksWhitespaceDoesNot)
{
    const QString text = QStringLiteral("\u3000 \tabc\n\u3000");
    // The ideographic space behind the line feed is removed, and trimming then stops at the line
    // feed. The whitespace version takes that too, along with U+2028 in the check after it.
    EXPECT_EQ(Text::trimmedSpaces(text), QStringLiteral("abc\n"));
    EXPECT_EQ(Text::trimmedWhitespace(text), QStringLiteral("abc"));
    EXPECT_EQ(Text::trimmedWhitespace(QStringLiteral(" \r\n\u2028 ")), QString());
    EXPECT_EQ(Text::trimmedSpaces(QStringLiteral("a b")), QStringLiteral("a b"));
}

TEST(TextFold, FullWidthThenCase)
{
    EXPECT_EQ(Text::halfWidth(QStringLiteral("ＬＩＮＥ　１２３？")), QStringLiteral("LINE 123?"));
    // Folding is more than lower-casing: ß becomes ss, so the result can be longer than the input.
    EXPECT_EQ(Text::foldWidthAndCase(QStringLiteral("ＬＩＮＥ Straße")), QStringLiteral("line strasse"));
    EXPECT_EQ(Text::foldWidthAndCase(QStringLiteral("營業時間")), QStringLiteral("營業時間"));
}

struct ScriptCase
{
    const char *name;
    QString text;
    bool traditional;
};

class TextScript : public ::testing::TestWithParam<ScriptCase>
{
};

TEST_P(TextScript, TraditionalChineseIsToldFromSimplified)
{
    EXPECT_EQ(Text::isTraditionalChinese(GetParam().text), GetParam().traditional) << GetParam().text.toStdString();
}

// Characters common to both scripts decide nothing, so 你好 is not reported as Traditional. 台 is
// also a Simplified form, but beside 歡, 來 and 灣 the sentence still counts as Traditional.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextScript,
    ::testing::Values(ScriptCase{"traditional", QStringLiteral("您好，歡迎光臨！有什麼可以幫您？"), true},
                      ScriptCase{"traditionalWithTaiwan", QStringLiteral("歡迎來到台灣的小店"), true},
                      ScriptCase{"simplified", QStringLiteral("您好，欢迎光临！有什么可以帮您？"), false},
                      ScriptCase{"sharedOnly", QStringLiteral("你好"), false},
                      ScriptCase{"english", QStringLiteral("Hello, welcome!"), false},
                      ScriptCase{"empty", QString(), false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

