/*
 * Checks how Chunker cuts a text into passages, each a heading with its content, mostly through a
 * table of inputs and exact expected outputs. Small builders produce runs of known length, so a
 * case can sit right on a limit or one character past it. The table rows go through one
 * parameterized body and one shared chunker. Two separate tests cover what the table does not:
 * general properties of an untidy text, and an overlap as large as a whole passage.
 */
#include "core/store/Chunker.h"

#include "core/util/Text.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

using Chunks = QList<Chunker::Chunk>;

// The expected passages in the table rest on these numbers: a section closes at the next heading
// once it holds 300 characters, a paragraph is cut above 600, and 50 characters carry over.
// Changing one of them means reworking the cases.
const Chunker defaults(300, 600, 50);

// `count` characters without any sentence terminator or space, cycling through
// the letters so that offsets can be told apart.
QString letters(int count, int offset = 0)
{
    QString text;
    for (int i = offset; i < offset + count; ++i)
        text.append(QChar(char16_t(u'a' + i % 26)));
    return text;
}

// The characters differ from one another up to a count of 500, so in the shorter runs used here a
// shifted cut changes the compared text.
QString han(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text.append(QChar(char16_t(0x4E00 + i % 500)));
    return text;
}

QString repeated(const QString &cluster, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text.append(cluster);
    return text;
}

Chunker::Chunk chunk(const QString &heading, const QString &content)
{
    return {heading, content};
}

struct ChunkCase
{
    // Becomes the suffix of the generated test name, so it must be unique in the table and hold
    // only ASCII letters, digits or underscores.
    const char *name;
    QString text;
    Chunks expected;
};

class ChunkerTest : public ::testing::TestWithParam<ChunkCase>
{
};

TEST_P(ChunkerTest, CutsThePassages)
{
    EXPECT_EQ(defaults.chunk(GetParam().text), GetParam().expected);
}

const QString section299 = han(299);
const QString section300 = han(300);
const QString long1500 = letters(1500);
// With its terminator this is exactly 300 characters and sentenceB is 301, so the two joined are
// 601, one past the limit. The offset of 7 makes sentenceB start at h instead of a.
const QString sentenceA = letters(299) + QStringLiteral("。");
const QString sentenceB = letters(300, 7) + QStringLiteral("？");

// In the 1500 letter case pieces start at 0, 550 and 1100, because a new piece begins 50
// characters before the last one ended. Passages after the first also open with the previous 50
// characters and a newline, which gives lengths of 600, 651 and 451. In the 299 case the section
// is still too short to close, so heading B is dropped and its text runs on under A.
INSTANTIATE_TEST_SUITE_P(
    Chunker, ChunkerTest,
    ::testing::Values(
        ChunkCase{"empty", QString(), {}},
        ChunkCase{"onlyBlankLinesAndHeadings", QStringLiteral("\n  \n# 標題\n【小節】\n\t\n###\n"), {}},
        ChunkCase{"noHeadings", QStringLiteral("第一段\n第二行\n\n第二段"),
                  {chunk(QString(), QStringLiteral("第一段\n第二行\n第二段"))}},
        ChunkCase{"markdownHeading", QStringLiteral("## 營業時間\n每天十點開門"),
                  {chunk(QStringLiteral("營業時間"), QStringLiteral("每天十點開門"))}},
        ChunkCase{"bracketHeading", QStringLiteral("【營業時間】\n每天十點開門"),
                  {chunk(QStringLiteral("營業時間"), QStringLiteral("每天十點開門"))}},
        ChunkCase{"bracketLineOf31IsText", QStringLiteral("【") + han(29) + QStringLiteral("】"),
                  {chunk(QString(), QStringLiteral("【") + han(29) + QStringLiteral("】"))}},
        ChunkCase{"bracketLineOf30IsHeading", QStringLiteral("【") + han(28) + QStringLiteral("】\n內容"),
                  {chunk(han(28), QStringLiteral("內容"))}},
        // A closed section of 300 characters, then a heading of empty text.
        ChunkCase{"hashesOnlyGiveAnEmptyHeading", QStringLiteral("# A\n") + section300 + QStringLiteral("\n###\nB"),
                  {chunk(QStringLiteral("A"), section300), chunk(QString(), QStringLiteral("B"))}},
        ChunkCase{"shortSectionRunsOnUnderItsHeading",
                  QStringLiteral("# A\n") + section299 + QStringLiteral("\n# B\n第二節"),
                  {chunk(QStringLiteral("A"), section299 + QStringLiteral("\n第二節"))}},
        ChunkCase{"sectionOf300ClosesAtTheNextHeading",
                  QStringLiteral("# A\n") + section300 + QStringLiteral("\n# B\n第二節"),
                  {chunk(QStringLiteral("A"), section300), chunk(QStringLiteral("B"), QStringLiteral("第二節"))}},
        ChunkCase{"paragraphOf600IsOnePassage", letters(600), {chunk(QString(), letters(600))}},
        // 601 characters in two sentences: cut after the first; each cut carries 50
        // characters into the next piece and again into the next passage.
        ChunkCase{"paragraphOf601IsCutAtTheSentenceEnd", sentenceA + sentenceB,
                  {chunk(QString(), sentenceA),
                   chunk(QString(), Text::suffixGraphemes(sentenceA, 50) + QStringLiteral("\n")
                                        + Text::suffixGraphemes(sentenceA, 50) + sentenceB)}},
        ChunkCase{"longRunWithoutTerminatorsIsCutHard", long1500,
                  {chunk(QString(), long1500.mid(0, 600)),
                   chunk(QString(), long1500.mid(550, 50) + QStringLiteral("\n") + long1500.mid(550, 600)),
                   chunk(QString(), long1500.mid(1100, 50) + QStringLiteral("\n") + long1500.mid(1100, 400))}},
        ChunkCase{"secondPassageStartsWithTheOverlap", letters(400) + QStringLiteral("\n\n") + han(400),
                  {chunk(QString(), letters(400)),
                   chunk(QString(), letters(400).right(50) + QStringLiteral("\n") + han(400))}},
        // Lengths are grapheme clusters: 600 thumbs with a skin tone are 2,400
        // UTF-16 units but one passage.
        ChunkCase{"countsGraphemeClusters", repeated(QStringLiteral("👍🏽"), 600),
                  {chunk(QString(), repeated(QStringLiteral("👍🏽"), 600))}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ChunkerEdges, PassagesAreTrimmedAndNeverEmpty)
{
    const QString text = QStringLiteral("  # 標題  \n   第一行   \n\n \t \n") + letters(700, 3)
        + QStringLiteral(" 。 ") + letters(300) + QStringLiteral("\n\n【附註】\n  尾段  ");
    const Chunks chunks = defaults.chunk(text);
    // first() and last() below need a non-empty list, so the test has to stop here if there is
    // none.
    ASSERT_FALSE(chunks.isEmpty());
    for (const auto &c : chunks) {
        EXPECT_FALSE(c.content.isEmpty());
        EXPECT_EQ(c.content, Text::trimmedWhitespace(c.content));
        // Room for a piece of 600, both carries of 50 and the newline that joins them: 701.
        EXPECT_LE(Text::graphemeCount(c.content), 600 + 2 * 50 + 1);
    }
    EXPECT_EQ(chunks.first().heading, QStringLiteral("標題"));
    EXPECT_EQ(chunks.last().content.right(2), QStringLiteral("尾段"));
}

TEST(ChunkerEdges, OverlapOfAWholePassageAdvancesOneCharacterAtATime)
{
    // The overlap equals the maximum length. Carrying all four characters into the next piece
    // would leave no room to move forward, so neighbouring pieces share three, while the start of
    // the next passage still repeats the full four.
    const Chunker wide(1, 4, 4);
    const QString text = QStringLiteral("abcdef");
    // Hard cuts abcd, bcde, cdef; each passage then starts with the previous one.
    const Chunks chunks = wide.chunk(text);
    ASSERT_EQ(chunks.size(), 3);
    EXPECT_EQ(chunks.at(0).content, QStringLiteral("abcd"));
    EXPECT_EQ(chunks.at(1).content, QStringLiteral("abcd\nbcde"));
    EXPECT_EQ(chunks.at(2).content, QStringLiteral("bcde\ncdef"));
}

} // namespace
