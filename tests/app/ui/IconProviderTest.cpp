// The icon provider: every symbol of the table is built in, glyphs are tinted in
// their style, sized for the pixel ratio, and unknown names draw nothing.
#include "app/ui/IconProvider.h"

#include "KitTestSupport.h"

#include <gtest/gtest.h>

using OstrelApp::IconProvider;

TEST(IconProviderTest, EverySymbolOfTheTableHasItsGlyphBuiltIn)
{
    const auto &icons = IconProvider::shared();
    const QStringList names = icons.symbolNames();
    EXPECT_GT(names.size(), 150);
    for (const QString &name : names) {
        const auto symbol = icons.symbol(name);
        ASSERT_TRUE(symbol) << name.toStdString();
        EXPECT_FALSE(IconProvider::lucideSvg(symbol->lucide).isEmpty()) << name.toStdString();
        EXPECT_FALSE(icons.pixmap(name, 16, Qt::black, 1).isNull()) << name.toStdString();
    }
    // The symbols the kit itself draws.
    for (const char *name : {"xmark.octagon.fill", "pencil.circle.fill", "heart.fill", "checkmark", "doc.on.doc",
                             "xmark", "plus", "bubble.left.fill", "play.rectangle.fill", "book", "arrow.up.right"})
        EXPECT_TRUE(icons.symbol(QString::fromLatin1(name))) << name;
}

TEST(IconProviderTest, GlyphsAreTintedInTheirStyle)
{
    const auto &icons = IconProvider::shared();
    const QColor red(255, 0, 0);
    const auto centre = [](const QPixmap &p) {
        const QImage image = p.toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    // Outline: the stroke in the tint, the inside of the heart left clear.
    const QPixmap outline = icons.pixmap(QStringLiteral("heart"), 48, red, 1);
    EXPECT_EQ(icons.symbol(QStringLiteral("heart"))->style, IconProvider::Style::Outline);
    EXPECT_TRUE(KitTest::contains(outline.toImage(), red));
    EXPECT_EQ(centre(outline).alpha(), 0);
    // Solid: filled.
    const QPixmap solid = icons.pixmap(QStringLiteral("heart.fill"), 48, red, 1);
    EXPECT_TRUE(KitTest::near(centre(solid), red));
    // Knockout: a filled circle with the check cut out of it, also in white
    // (the badges' glyphs), where the check shows what lies below.
    for (const QColor &tint : {red, QColor(Qt::white)}) {
        const QImage knockout = icons.pixmap(QStringLiteral("checkmark.circle.fill"), 48, tint, 1).toImage();
        EXPECT_TRUE(KitTest::near(knockout.pixelColor(24, 10), tint)); // inside the circle, above the check
        // The check's corner (10.5, 14.5 of the 24-unit glyph) is a hole.
        EXPECT_LT(knockout.pixelColor(21, 29).alpha(), 40) << KitTest::describe(knockout.pixelColor(21, 29));
        EXPECT_EQ(knockout.pixelColor(1, 1).alpha(), 0);
    }
    // The same request in another colour is another pixmap.
    EXPECT_FALSE(KitTest::contains(icons.pixmap(QStringLiteral("heart.fill"), 48, Qt::blue, 1).toImage(), red));
}

TEST(IconProviderTest, PixmapsFollowThePixelRatioAndUnknownNamesDrawNothing)
{
    const auto &icons = IconProvider::shared();
    const QPixmap single = icons.pixmap(QStringLiteral("checkmark"), 20, Qt::black, 1);
    const QPixmap twice = icons.pixmap(QStringLiteral("checkmark"), 20, Qt::black, 2);
    EXPECT_EQ(single.size(), QSize(20, 20));
    EXPECT_EQ(twice.size(), QSize(40, 40));
    EXPECT_EQ(twice.deviceIndependentSize(), QSizeF(20, 20));
    EXPECT_TRUE(icons.pixmap(QStringLiteral("no.such.symbol"), 20, Qt::black, 1).isNull());
    EXPECT_FALSE(icons.symbol(QString()));
    // A Lucide name that the table does not list is drawn as that glyph.
    ASSERT_TRUE(icons.symbol(QStringLiteral("circle-check")));
    EXPECT_EQ(icons.symbol(QStringLiteral("circle-check"))->lucide, QStringLiteral("circle-check"));
}

TEST(IconProviderTest, KnockoutLayersSplitTheFirstShapeFromTheMarks)
{
    const QByteArray svg = "<svg stroke=\"currentColor\" fill=\"none\">\n  <circle cx=\"12\" cy=\"12\" r=\"10\" />\n"
                           "  <path d=\"m9 12 2 2 4-4\" />\n</svg>";
    const auto [base, marks] = IconProvider::knockoutLayers(svg, QColor(0x12, 0x34, 0x56));
    EXPECT_TRUE(base.contains("<circle fill=\"#123456\""));
    EXPECT_FALSE(base.contains("<path"));
    EXPECT_TRUE(marks.contains("<path stroke=\"#000000\""));
    EXPECT_FALSE(marks.contains("<circle"));
    // The outer shape may be another than the first.
    const auto [second, rest] = IconProvider::knockoutLayers(svg, Qt::red, 1);
    EXPECT_TRUE(second.contains("<path fill=\"#ff0000\""));
    EXPECT_TRUE(rest.contains("<circle stroke=\"#000000\""));
}

TEST(IconProviderTest, EveryKnockoutGlyphFillsItsOuterShape)
{
    // Filled means most of the glyph's box is covered, whatever shape is outer.
    const auto &icons = IconProvider::shared();
    for (const QString &name : icons.symbolNames()) {
        if (icons.symbol(name)->style != IconProvider::Style::Knockout)
            continue;
        const QImage image = icons.pixmap(name, 48, Qt::black, 1).toImage();
        int covered = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                covered += image.pixelColor(x, y).alpha() > 128;
        EXPECT_GT(covered, 48 * 48 / 3) << name.toStdString();
    }
}

TEST(IconProviderTest, TintingReplacesTheCurrentColourAndFillsByStyle)
{
    const QByteArray svg = "<svg stroke=\"currentColor\" fill=\"none\">\n  <circle cx=\"12\" cy=\"12\" r=\"10\" />\n"
                           "  <path d=\"m9 12 2 2 4-4\" />\n</svg>";
    const QString knockout = QString::fromUtf8(
        IconProvider::tintedSvg(svg, IconProvider::Style::Knockout, QColor(0x12, 0x34, 0x56)));
    EXPECT_TRUE(knockout.contains(QStringLiteral("stroke=\"#123456\"")));
    EXPECT_TRUE(knockout.contains(QStringLiteral("<circle fill=\"#123456\"")));
    EXPECT_TRUE(knockout.contains(QStringLiteral("<path stroke=\"#ffffff\"")));
    const QString solid = QString::fromUtf8(IconProvider::tintedSvg(svg, IconProvider::Style::Solid, Qt::red));
    EXPECT_EQ(solid.count(QStringLiteral("fill=\"#ff0000\"")), 2);
    const QString outline = QString::fromUtf8(IconProvider::tintedSvg(svg, IconProvider::Style::Outline, Qt::red));
    EXPECT_FALSE(outline.contains(QStringLiteral("fill=\"#ff0000\"")));
    EXPECT_FALSE(outline.contains(QStringLiteral("currentColor")));
}
