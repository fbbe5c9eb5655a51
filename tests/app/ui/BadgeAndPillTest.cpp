// Icon badges and status pills: their geometry, their colours in both
// appearances, and a pill's one truncated line.
#include "app/ui/IconBadge.h"
#include "app/ui/NamedColor.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Theme.h"

#include "KitTestSupport.h"

#include <gtest/gtest.h>

using namespace OstrelApp;

// Checks the measurements of icon badges and status pills against fixed numbers and their colours
// by sampling rendered pixels. The sample points follow from the geometry: corners for
// transparency, edges and padding for the fill, the centre for the glyph. Where a colour depends
// on the appearance, the rendering happens inside a forced light or dark scheme. Text cutting is
// tested by resizing a pill away from its own size hint.
TEST(IconBadgeTest, CornerAndGlyphFollowTheSize)
{
    const struct
    {
        // The radius is 0.27 of the size and the glyph half of it: 40 gives 10.8 and 20, 24 gives
        // 6.48 and 12.
        qreal size, radius, glyph;
    } cases[] = {{40, 10.8, 20}, {24, 6.48, 12}, {34, 9.18, 17}};
    for (const auto &c : cases) {
        IconBadge badge(QStringLiteral("heart.fill"), namedColor(NamedColor::Pink), c.size);
        EXPECT_DOUBLE_EQ(badge.cornerRadius(), c.radius) << c.size;
        EXPECT_DOUBLE_EQ(badge.glyphSize(), c.glyph) << c.size;
        EXPECT_EQ(badge.size(), QSize(int(c.size), int(c.size)));
    }
}

TEST(IconBadgeTest, PaintsAWhiteGlyphOnItsColourInEitherAppearance)
{
    for (const auto scheme : {KitTest::Scheme::Light, KitTest::Scheme::Dark}) {
        KitTest::ForcedAppearance forced(scheme);
        const DynamicColor &blue = namedColor(NamedColor::Blue);
        IconBadge badge(QStringLiteral("checkmark"), blue, 40);
        const QImage image = KitTest::render(badge);
        // The rounded corner is left clear; the edge middle carries the colour.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        const QColor side = image.pixelColor(2, 20);
        // Resolved while the scheme is forced, so the expected shade belongs to the same
        // appearance as the image.
        const QColor expected = blue.resolve();
        EXPECT_LT(std::abs(side.hue() - expected.hue()), 8) << KitTest::describe(side);
        EXPECT_TRUE(KitTest::contains(image, Qt::white, QRect(10, 10, 20, 20), 10));
    }
}

TEST(StatusPillTest, InsetsDotAndTint)
{
    KitTest::ForcedAppearance light(KitTest::Scheme::Light);
    const DynamicColor &green = namedColor(NamedColor::Green);
    StatusPill withDot(QStringLiteral("執行中"), green, true);
    StatusPill plain(QStringLiteral("執行中"), green, false);
    EXPECT_DOUBLE_EQ(plain.textStart(), 9);
    // Padding 9, dot 6 and gap 5 put the text at 20. Without a dot the last two fall away, which
    // is the 11 px difference in width below.
    EXPECT_DOUBLE_EQ(withDot.textStart(), 9 + 6 + 5);
    EXPECT_EQ(withDot.sizeHint().width() - plain.sizeHint().width(), 11);
    const QImage image = KitTest::render(withDot);
    // The dot in the full colour, the capsule in the colour at 14 % over nothing.
    EXPECT_TRUE(KitTest::near(image.pixelColor(12, image.height() / 2), green.resolve(), 12));
    // Four pixels from the right end lies inside the 9 px padding, where no text covers the
    // capsule.
    const QColor fill = image.pixelColor(image.width() - 4, image.height() / 2);
    EXPECT_NEAR(fill.alphaF(), 0.14, 0.02);
}

TEST(StatusPillTest, LongTextStaysOnOneLineAndIsCut)
{
    StatusPill pill(QStringLiteral("這是一段非常非常長的狀態說明文字，放不進窄小的空間"), namedColor(NamedColor::Orange), true);
    const QSize natural = pill.sizeHint();
    pill.resize(natural);
    EXPECT_EQ(pill.shownText(), pill.text());
    // The hint comes from the whole text, so half of it forces a cut while text() keeps the
    // original.
    pill.resize(natural.width() / 2, natural.height());
    EXPECT_NE(pill.shownText(), pill.text());
    EXPECT_TRUE(pill.shownText().endsWith(QStringLiteral("…")));
    EXPECT_EQ(pill.sizeHint().height(), natural.height());
    // The minimum must stay below the halved width, or a layout could never squeeze the pill far
    // enough to cut its text.
    EXPECT_LT(pill.minimumSizeHint().width(), natural.width() / 2);
}

TEST(StatusPillTest, ColoursFollowTheAppearance)
{
    const DynamicColor &red = namedColor(NamedColor::Red);
    // One pill serves both rounds, so a colour fixed at construction would fail one of the two
    // comparisons below.
    StatusPill pill(QStringLiteral("錯誤"), red, true);
    QColor dots[2];
    for (int i = 0; i < 2; ++i) {
        KitTest::ForcedAppearance forced(i == 0 ? KitTest::Scheme::Light : KitTest::Scheme::Dark);
        const QImage image = KitTest::render(pill);
        dots[i] = image.pixelColor(12, image.height() / 2);
    }
    // Compared with the stored light and dark values rather than resolve(), because the forced
    // appearance has ended by now.
    EXPECT_TRUE(KitTest::near(dots[0], red.light(), 12)) << KitTest::describe(dots[0]);
    EXPECT_TRUE(KitTest::near(dots[1], red.dark(), 12)) << KitTest::describe(dots[1]);
}
