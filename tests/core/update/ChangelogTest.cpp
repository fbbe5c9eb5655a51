/*
 * Feeds small changelog texts to Changelog::parse() and compares the releases it returns, then
 * checks how isNewer() orders versions. Most tests run a table of literals through one loop, with
 * u() and opt() turning them into Qt values. Sizes are asserted before an element is read, so a
 * wrong count ends the test instead of indexing past the end.
 */
#include "core/update/Changelog.h"

#include <gtest/gtest.h>

// GoogleTest finds a printer through the namespace of the argument's type, and a Qt build can be
// configured to put QString in a namespace of its own.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace Ostrel;
using Category = ChangelogEntry::Category;

namespace {

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// A null pointer in a table means "no value", which differs from an empty text.
std::optional<QString> opt(const char *text)
{
    return text ? std::optional<QString>(u(text)) : std::nullopt;
}

TEST(ChangelogTest, DocumentsWithoutReleasesGiveNothing)
{
    EXPECT_TRUE(Changelog::parse(QString(), 10).isEmpty());
    // Headings of level one and three open no release, so the bullet has nowhere to go.
    EXPECT_TRUE(Changelog::parse(u("# Vorsk\n簡介\n- 新增：未歸屬\n### 1.0\n"), 10).isEmpty());
    EXPECT_TRUE(Changelog::parse(u("## 1.0\n- 新增：匯出\n"), 0).isEmpty());
}

TEST(ChangelogTest, HeadingsGiveTitleVersionAndDate)
{
    struct Case
    {
        const char *line;
        const char *title;
        const char *version;
        const char *date;
    };
    const Case cases[] = {
        {"## 1.4.2 (2025-06-01)", "1.4.2 (2025-06-01)", "1.4.2", "2025-06-01"},
        {"## 1.2.3.4", "1.2.3.4", "1.2.3", nullptr},
        {"## 版本 1.4", "版本 1.4", nullptr, nullptr},
        {"## [1.4.0] 2025-06-01", "[1.4.0] 2025-06-01", nullptr, "2025-06-01"},
        {"## 2025-06-01 1.4", "2025-06-01 1.4", nullptr, "2025-06-01"},
        // Blanks around the line, full-width and no-break ones too, are not part of it.
        {" \t\u3000## 1.5 \u00a0\t", "1.5", "1.5", nullptr},
        {"##   **1.6** ", "**1.6**", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        const QList<ChangelogEntry> entries = Changelog::parse(u(c.line), 10);
        ASSERT_EQ(entries.size(), 1) << c.line;
        EXPECT_EQ(entries[0].title, u(c.title)) << c.line;
        EXPECT_EQ(entries[0].id(), u(c.title)) << c.line;
        EXPECT_EQ(entries[0].version, opt(c.version)) << c.line;
        EXPECT_EQ(entries[0].date, opt(c.date)) << c.line;
    }
}

TEST(ChangelogTest, BulletsTakeTheirCategoryOnlyRightAfterTheBullet)
{
    struct Case
    {
        const char *line;
        Category category;
        const char *text;
    };
    // The marker needs its colon, ASCII or full-width, directly behind it. After "・" the marker
    // must follow at once, while "- " and "* " include a blank. Whatever does not match stays
    // whole as Other, Markdown included.
    const Case cases[] = {
        {"- 修正:登入問題", Category::Fixed, "登入問題"},
        {"* 提醒：  請重新開啟", Category::Note, "請重新開啟"},
        {"・新增：匯出", Category::Added, "匯出"},
        {"・ 新增：匯出", Category::Other, "新增：匯出"},
        {"- 一般說明", Category::Other, "一般說明"},
        {"- 新增：", Category::Added, ""},
        {"- 調整：排序", Category::Changed, "排序"},
        {"- **新增**：粗體", Category::Other, "**新增**：粗體"},
        {"- 新增 ：空白", Category::Other, "新增 ：空白"},
        {"- 新增了 [說明](https://example.com) `code`", Category::Other, "新增了 [說明](https://example.com) `code`"},
    };
    for (const Case &c : cases) {
        const QList<ChangelogEntry> entries = Changelog::parse(u("## 1.0\n") + u(c.line), 10);
        ASSERT_EQ(entries.size(), 1) << c.line;
        ASSERT_EQ(entries[0].items.size(), 1) << c.line;
        EXPECT_EQ(entries[0].items[0].category, c.category) << c.line;
        EXPECT_EQ(entries[0].items[0].text, u(c.text)) << c.line;
        // A bullet must not turn up in the summary as well.
        EXPECT_TRUE(entries[0].summary.isEmpty()) << c.line;
    }
}

TEST(ChangelogTest, ItemIdentityIsMarkerAndText)
{
    EXPECT_EQ((ChangelogEntry::Item{Category::Fixed, u("登入")}).id(), u("修正登入"));
    EXPECT_EQ((ChangelogEntry::Item{Category::Other, u("登入")}).id(), u("登入"));
    EXPECT_EQ(enumFromString<Category>(u("提醒")), Category::Note);
    // Other has the empty marker, so its identity above is the text alone.
    EXPECT_EQ(enumFromString<Category>(QString()), Category::Other);
    EXPECT_EQ(enumFromString<Category>(u("修正：")), std::nullopt);
}

TEST(ChangelogTest, ADocumentReadsIntoItsReleases)
{
    // Besides CR LF, the vertical tab, form feed, U+0085, U+2028 and U+2029 each end a line;
    // otherwise 1.4 and 1.3 would not become releases of their own.
    const QString text = u("# Vorsk 更新紀錄\r\n"
                           "開頭說明不屬於任何版本\r\n"
                           "- 新增：也不屬於\r\n"
                           "## 1.5.0 (2025-07-01)\r\n"
                           "甲\r\n"
                           "### 細節\r\n"
                           "- 新增：匯出\r\n"
                           "-沒有空白的連字號\r\n"
                           "#標題\r\n"
                           "##沒有空白\r\n"
                           "乙\u2028"
                           "## 1.4\v"
                           "## 1.3\f"
                           "* 修正：閃退\u0085"
                           "・提醒：請重開\u2029");
    const QList<ChangelogEntry> entries = Changelog::parse(text, 10);
    ASSERT_EQ(entries.size(), 3);

    // The summary joins the plain lines with line feeds. A hyphen without a blank counts as plain
    // text, whereas lines starting with '#' are left out, and the text after the "###" line still
    // belongs to this release.
    const ChangelogEntry expectedFirst{u("1.5.0 (2025-07-01)"), u("1.5.0"), u("2025-07-01"),
                                       {{Category::Added, u("匯出")}}, u("甲\n-沒有空白的連字號\n乙")};
    EXPECT_EQ(entries[0], expectedFirst);
    EXPECT_EQ(entries[1], (ChangelogEntry{u("1.4"), u("1.4"), std::nullopt, {}, QString()}));
    EXPECT_EQ(entries[2].title, u("1.3"));
    EXPECT_EQ(entries[2].items,
              (QList<ChangelogEntry::Item>{{Category::Fixed, u("閃退")}, {Category::Note, u("請重開")}}));
}

TEST(ChangelogTest, TheLimitKeepsTheTopmostReleases)
{
    QString text;
    // Writes 1.11 down to 1.1, so a limit of 10 drops just 1.1 and the last entry is 1.2. arg()
    // fills both places in the line.
    for (int i = 11; i >= 1; --i)
        text += QStringLiteral("## 1.%1\n- 新增：第 %1 版\n").arg(i);
    const QList<ChangelogEntry> entries = Changelog::parse(text, 10);
    ASSERT_EQ(entries.size(), 10);
    EXPECT_EQ(entries.front().version, u("1.11"));
    EXPECT_EQ(entries.back().version, u("1.2"));
    EXPECT_EQ(Changelog::parse(text, 100).size(), 11);
}

TEST(ChangelogTest, VersionsCompareNumberByNumber)
{
    struct Case
    {
        const char *candidate;
        const char *reference;
        bool newer;
    };
    // Numbers are compared as numbers, so 1.10 is above 1.9, and missing ones count as 0, so 1.2
    // equals 1.2.0. "1.2b.3" fits if the unreadable part is dropped, leaving 1.3; counted as 0 it
    // would be 1.0.3, and 1.3 would be newer.
    const Case cases[] = {
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"1.2.1", "1.2", true},
        {"2", "1.9.9", true},
        {"", "0", false},
        {"1.0", "", true},
        {"1.3", "1.2b.3", false},
        {"1.2.0-beta", "1.2", false},
        {"1..3", "1.3", false},
        {"1.+4", "1.3", true},
        {"1.-1", "1.0", false},
        {"1.99999999999999999999", "1.0", false},
        {"0.1.0", "0.1.0", false},
        {"1.5", "1.4.99", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Changelog::isNewer(u(c.candidate), u(c.reference)), c.newer) << c.candidate << " vs " << c.reference;
}

} // namespace
