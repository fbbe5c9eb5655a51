/*
 * Checks the table of rich menu themes, the lookup by id and the use of each theme on a real
 * design. The lookup must return the first theme for an id it does not know, so a design with an
 * outdated or mistyped theme can still be drawn. The second test puts each theme on the first
 * template and expects no blocking issue, no LINE problem and an unchanged theme id after the JSON
 * round trip.
 */
#include "core/richmenu/RichMenuTemplates.h"
#include "core/richmenu/RichMenuTheme.h"
#include "core/richmenu/RichMenuValidator.h"

#include "LineMenuCheck.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

TEST(RichMenuTheme, TableAndLookup)
{
    const QList<RichMenuTheme> &all = RichMenuTheme::all();
    // Fatal, since first() below needs a list that is not empty.
    ASSERT_EQ(all.size(), 8);
    QSet<QString> ids;
    // Six upper-case hex digits after the #; short forms, lower case and alpha are refused.
    const QRegularExpression colour(QStringLiteral("\\A#[0-9A-F]{6}\\z"));
    for (const RichMenuTheme &theme : all) {
        ids.insert(theme.id);
        for (const QString &c : {theme.background, theme.cell, theme.soft, theme.accent, theme.text, theme.subtext,
                                 theme.accentText, theme.tabBar, theme.tabText})
            EXPECT_TRUE(colour.match(c).hasMatch()) << theme.id.toStdString() << " " << c.toStdString();
    }
    // Eight distinct ids for eight themes, so no id is used twice.
    EXPECT_EQ(ids.size(), 8);
    EXPECT_EQ(all.first().id, QStringLiteral("forest"));

    const RichMenuTheme &navy = RichMenuTheme::theme(QStringLiteral("navy"));
    EXPECT_EQ(navy.name, QStringLiteral("海軍藍"));
    EXPECT_EQ(navy.accent, QStringLiteral("#F2B544"));
    EXPECT_EQ(navy.accentText, QStringLiteral("#1B2A44"));
    EXPECT_EQ(RichMenuTheme::theme(QStringLiteral("festive")).tabText, QStringLiteral("#E8BFA0"));
    // The match is exact: a capital letter or a trailing space is enough to miss forest.
    for (const QString &unknown : {QString(), QStringLiteral("Forest"), QStringLiteral("forest "), QStringLiteral("sunset")}) {
        const RichMenuTheme &fallback = RichMenuTheme::theme(unknown);
        EXPECT_EQ(fallback, all.first()) << unknown.toStdString();
        EXPECT_EQ(fallback.name, QStringLiteral("森林綠"));
        EXPECT_EQ(fallback.background, QStringLiteral("#E7EFE9"));
    }
}

// The theme is only drawn; a design in any theme stays publishable.
TEST(RichMenuTheme, EveryThemeOnAPublishableDesign)
{
    RichMenuDesign base = RichMenuTemplates::all().first().make();
    for (const RichMenuTheme &theme : RichMenuTheme::all()) {
        RichMenuDesign d = base;
        // Only the theme differs from the base, so a failure points at the theme.
        d.themeId = theme.id;
        const QList<RichMenuIssue> found = RichMenuValidator::issues(d, {});
        EXPECT_TRUE(std::none_of(found.begin(), found.end(), [](const RichMenuIssue &i) { return i.blocking; })) << theme.id.toStdString();
        EXPECT_EQ(TestSupport::lineMenuProblems(d), QStringList{});
        EXPECT_EQ(RichMenuDesign::fromJson(d.toJson())->themeId, theme.id);
    }
}

} // namespace
