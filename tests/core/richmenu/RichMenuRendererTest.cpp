// The rich-menu renderer: golden images of every template tab, theme and layout at
// the scales the screenshots use, and the geometry, colour and export rules the
// images cannot show on their own.
//
// Set VORSK_UPDATE_GOLDEN=1 to rewrite the golden images from the current drawing
// (then look at every one of them before committing).

#include "core/richmenu/RichMenuLayouts.h"
#include "core/richmenu/RichMenuTemplates.h"
#include "core/richmenu/RichMenuTheme.h"
#include "core/richmenu/render/RichMenuColor.h"
#include "core/richmenu/render/RichMenuRenderer.h"
#include "core/richmenu/render/RichMenuText.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QSet>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Ostrel;

namespace {

// The macro has to be a string literal set by the build, which makes the path independent of the
// directory the tests run in.
const QString goldenDir = QStringLiteral(RICHMENU_GOLDEN_DIR);

// The largest difference of any channel of any pixel that still matches.
constexpr int pixelTolerance = 12;

// One image to compare: goldens() fills the list, and the golden test renders the given tab of the
// design at the given scale and looks for the file in goldenDir.
struct Golden
{
    QString file;
    RichMenuDesign design;
    int tab = 0;
    // Factor on the full width of 2500 pixels, so 0.3 draws an image 750 wide.
    double scale = 1;
};

// The sample contents the layout images carry, by area index modulo 9.
struct Sample
{
    // Plain UTF-16 pointers let the table be constexpr; layoutDesign turns them into QString. The
    // icon has to be a name from the icon catalogue, which the icon test checks for each entry.
    const char16_t *icon;
    const char16_t *title;
};
// The length has to agree with the modulo 9 in layoutDesign: a shorter table would be read past
// its end, and extra entries would go unused.
constexpr Sample samples[] = {
    {u"calendar-check", u"立即預約"}, {u"clock", u"營業時間"}, {u"map-pin", u"交通方式"},
    {u"book-open", u"菜單"},         {u"ticket-percent", u"優惠"}, {u"headset", u"找真人"},
    {u"gift", u"生日禮"},            {u"coffee", u"咖啡"},        {u"phone", u"電話"},
};

// Builds a one-tab design whose areas span the whole unit square, with sample texts and icons
// written over the default content.
RichMenuDesign layoutDesign(const RichMenuLayout &layout)
{
    QList<RichMenuArea> areas = RichMenuLayouts::areas(layout, RMRect{0, 0, 1, 1}, {});
    for (int i = 0; i < areas.size(); ++i) {
        areas[i].title = QString::fromUtf16(samples[i % 9].title);
        areas[i].icon = QString::fromUtf16(samples[i % 9].icon);
        // One accent cell beside the theme-coloured ones puts both fills into the same image.
        if (i == 0)
            areas[i].fill = CellFill::Accent;
    }
    RichMenuDesign design;
    design.name = layout.name;
    design.size = layout.size;
    design.themeId = QStringLiteral("forest");
    design.tabs = {RichMenuTab{.name = QStringLiteral("主選單"), .layoutId = layout.id, .areas = areas}};
    design.tabBarStyle = TabBarStyle::Pill;
    return design;
}

// Lists the images in four groups: each tab of each template, the first template's first tab in
// each theme, each layout, and two text samples. The golden test asserts the total, so another
// sample here means raising the count there as well.
QList<Golden> goldens()
{
    QList<Golden> list;
    for (const auto &entry : RichMenuTemplates::all()) {
        const RichMenuDesign design = entry.make();
        // Tab numbers in the file names start at 0, like the index passed to the renderer.
        for (int i = 0; i < design.tabs.size(); ++i)
            list.append({QStringLiteral("richmenu-template-%1-tab%2.png").arg(entry.id).arg(i), design, i, 0.4});
    }
    for (const auto &theme : RichMenuTheme::all()) {
        RichMenuDesign design = RichMenuTemplates::all().first().make();
        // Only the theme changes between these images, so a difference among them comes from
        // colours and not from content.
        design.themeId = theme.id;
        list.append({QStringLiteral("richmenu-theme-%1.png").arg(theme.id), design, 0, 0.3});
    }
    for (const auto &layout : RichMenuLayouts::all())
        list.append({QStringLiteral("richmenu-layout-%1.png").arg(layout.id), layoutDesign(layout), 0, 0.3});
    // Texts as shops write them: line breaks typed into a title or subtitle,
    // and emoji.
    const RichMenuLayout six = RichMenuLayouts::layout(QStringLiteral("L6")).value();
    RichMenuDesign breaks = layoutDesign(six);
    // A reference into the design itself, so the edits below end up in the design that is appended
    // afterwards.
    QList<RichMenuArea> &areas = breaks.tabs[0].areas;
    areas[0].title = QStringLiteral("營業時間\n週一至週五");
    // A carriage return and line feed together have to count as one break, not two.
    areas[1].title = QStringLiteral("交通\r\n方式");
    areas[1].subtitle = QStringLiteral("捷運站\n步行 3 分鐘");
    // A break at the very start leaves an empty first line above the word.
    areas[2].title = QStringLiteral("\n菜單");
    list.append({QStringLiteral("richmenu-text-newline.png"), breaks, 0, 0.3});
    RichMenuDesign emoji = layoutDesign(six);
    // The samples include emoji made of several code points that belong together as one glyph: a
    // thumb with a skin tone, a flag built from two letters, and a family held together by
    // joiners. Breaking or measuring such text per code point would pull them apart.
    QList<RichMenuArea> &faces = emoji.tabs[0].areas;
    faces[0].title = QStringLiteral("🎉 週年慶");
    faces[1].title = QStringLiteral("☕咖啡");
    faces[1].subtitle = QStringLiteral("今日推薦 👍🏽");
    faces[2].title = QStringLiteral("🇹🇼 在地好物");
    faces[3].title = QStringLiteral("👨‍👩‍👧 親子");
    list.append({QStringLiteral("richmenu-text-emoji.png"), emoji, 0, 0.3});
    return list;
}

// The largest channel difference between the two images, and how many pixels differ beyond the tolerance.
std::pair<int, qsizetype> difference(const QImage &a, const QImage &b)
{
    // Both sides are brought to one 32-bit format so that a row can be read as QRgb; a loaded PNG
    // may have another one. The loops take their bounds from the first image only, so the caller
    // has to make sure that the sizes are equal.
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    qsizetype beyond = 0;
    for (int y = 0; y < left.height(); ++y) {
        const auto *l = reinterpret_cast<const QRgb *>(left.constScanLine(y));
        const auto *r = reinterpret_cast<const QRgb *>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x) {
            // The worst single channel counts, not the sum: differences of 12, 5, 0 and 0 give 12
            // and still match, while a single 13 makes the pixel count as different.
            const int d = std::max({std::abs(qRed(l[x]) - qRed(r[x])), std::abs(qGreen(l[x]) - qGreen(r[x])),
                                    std::abs(qBlue(l[x]) - qBlue(r[x])), std::abs(qAlpha(l[x]) - qAlpha(r[x]))});
            largest = std::max(largest, d);
            if (d > pixelTolerance)
                ++beyond;
        }
    }
    return {largest, beyond};
}

// Coordinates are cut to whole pixels, so 416.67 reads column 416. Tests that probe close to an
// edge need to keep a margin for that.
QColor pixel(const QImage &image, double x, double y)
{
    return image.pixelColor(int(x), int(y));
}

// Compares red, green and blue separately and ignores alpha. With the default tolerance 200
// matches 203 but not 204, which allows for rounding in the drawing; a transparent pixel has to be
// tested through its alpha instead.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// An area without a title, so that no lettering covers the pixels the tests probe. The rectangle
// is in fractions of the image.
RichMenuArea plainArea(const RMRect &rect, CellFill fill = CellFill::Theme)
{
    RichMenuArea area;
    area.rect = rect;
    area.fill = fill;
    area.title.clear();
    return area;
}

// The smallest design the tests need: one tab in the forest theme. An empty area list is allowed
// and leaves just the background.
RichMenuDesign oneTab(QList<RichMenuArea> areas, RichMenuSize size = RichMenuSize::Large)
{
    RichMenuDesign design;
    design.size = size;
    design.themeId = QStringLiteral("forest");
    design.tabs = {RichMenuTab{.name = QStringLiteral("主選單"), .areas = std::move(areas)}};
    return design;
}

// Puts a picture where the renderer finds it: the design stores the bare file name, and the folder
// is passed to render. The format follows the suffix, and as the callers use .png the colours
// survive exactly.
QString writePicture(const QString &folder, const QString &name, const QImage &image)
{
    const QString path = folder + u'/' + name;
    image.save(path);
    return path;
}

} // namespace

// Works in two modes. Normally each drawing is compared with its stored image; in update mode the
// stored image is overwritten and nothing is compared, so such a run says nothing about
// correctness.
TEST(RichMenuRendererTest, EveryTemplateTabThemeAndLayoutMatchesItsGoldenImage)
{
    // An unset or non-numeric variable reads as 0, which leaves the comparison on.
    const bool update = qEnvironmentVariableIntValue("VORSK_UPDATE_GOLDEN") == 1;
    const QList<Golden> list = goldens();
    int templateTabs = 0;
    for (const auto &entry : RichMenuTemplates::all())
        templateTabs += int(entry.make().tabs.size());
    // Eight themes, 22 layouts and the two text samples on top of the template tabs. The count
    // catches a theme or layout that was added or lost without its image.
    ASSERT_EQ(list.size(), templateTabs + 8 + 22 + 2);
    for (const Golden &golden : list) {
        SCOPED_TRACE(golden.file.toStdString());
        const QImage drawn = RichMenuRenderer::render(golden.design, golden.tab, QString(), golden.scale);
        ASSERT_FALSE(drawn.isNull());
        EXPECT_EQ(drawn.width(), int(2500 * golden.scale));
        // Sizes are cut, not rounded: 1686 × 0.3 = 505.8 gives 505 rows.
        EXPECT_EQ(drawn.height(), int(height(golden.design.size) * golden.scale));
        const QString path = goldenDir + u'/' + golden.file;
        if (update) {
            QImageWriter writer(path, "png");
            // The file is stored without alpha and therefore reads back fully opaque. As
            // difference() also compares alpha, the drawing has to be opaque as well to match.
            ASSERT_TRUE(writer.write(drawn.convertToFormat(QImage::Format_RGB32))) << path.toStdString();
            continue;
        }
        const QImage expected(path);
        // ASSERT leaves the whole test, so the first missing image ends the run and later ones are
        // not reported.
        ASSERT_FALSE(expected.isNull()) << "missing golden image " << path.toStdString();
        // difference() relies on equal sizes, so this has to stop the test before the call.
        ASSERT_EQ(expected.size(), drawn.size());
        const auto [largest, beyond] = difference(drawn, expected);
        // A single pixel beyond the tolerance fails the image; the largest difference tells a
        // slight shift in shade from a real change.
        EXPECT_EQ(beyond, 0) << "largest channel difference " << largest;
    }
}

TEST(RichMenuRendererTest, ImageSizesAreTruncatedAndBadRequestsGiveNoImage)
{
    const RichMenuDesign large = oneTab({});
    // 1686 × 0.6 = 1011.6, so rounding would give 1012 rows here.
    EXPECT_EQ(RichMenuRenderer::render(large, 0, QString(), 0.6).size(), QSize(1500, 1011));
    EXPECT_EQ(RichMenuRenderer::render(oneTab({}, RichMenuSize::Compact), 0, QString(), 0.3).size(), QSize(750, 252));
    EXPECT_EQ(RichMenuRenderer::render(large, 0, QString(), 1).size(), QSize(2500, 1686));
    // The design has only tab 0, so index 1 is out of range. Like the scale of 0 below, it gives a
    // null image rather than a failure.
    EXPECT_TRUE(RichMenuRenderer::render(large, 1, QString(), 1).isNull());
    EXPECT_TRUE(RichMenuRenderer::render(large, 0, QString(), 0).isNull());
}

TEST(RichMenuRendererTest, SingleTabHasNoTabBarAndCellsReachTheTop)
{
    const RichMenuTheme &theme = RichMenuTheme::theme(QStringLiteral("forest"));
    // One cell over the upper half, rows 0 to 843 at full scale. Row 60 therefore lies in the cell
    // although a tab bar would take the first 190 rows, and row 1200 lies below the cell.
    RichMenuDesign design = oneTab({plainArea({0, 0, 1, 0.5})});
    const QImage image = RichMenuRenderer::render(design, 0, QString(), 1);
    // Inside the cell, within the strip a tab bar would take.
    EXPECT_TRUE(near(pixel(image, 1250, 60), RichMenuColor::fromHex(theme.cell)));
    // The gap around the cell is the background.
    EXPECT_TRUE(near(pixel(image, 1250, 3), RichMenuColor::fromHex(theme.background)));
    EXPECT_TRUE(near(pixel(image, 1250, 1200), RichMenuColor::fromHex(theme.background)));
}

TEST(RichMenuRendererTest, ActivePillIsInsetInItsSlotAndOthersAreBarColoured)
{
    const RichMenuTheme &theme = RichMenuTheme::theme(QStringLiteral("ocean"));
    RichMenuDesign design = oneTab({});
    design.themeId = theme.id;
    design.tabBarStyle = TabBarStyle::Pill;
    // Empty names keep lettering off the bar, so each probe sees either the pill or the bar.
    design.tabs = {RichMenuTab{.name = QString()}, RichMenuTab{.name = QString()}, RichMenuTab{.name = QString()}};
    const double scale = 0.5;
    const QImage image = RichMenuRenderer::render(design, 1, QString(), scale);
    // At half scale the image is 1250 wide, which makes a slot about 416.7 and the bar 95 pixels
    // high. The pill of the middle tab then spans rows 19 to 76 and stays 9 pixels away from
    // either side of its slot.
    const double slot = image.width() / 3.0;
    const double bar = 190 * scale;
    const QColor accent = RichMenuColor::fromHex(theme.accent);
    const QColor tabBar = RichMenuColor::fromHex(theme.tabBar);
    // The capsule: inside from 18 × scale, its straight part within 20 % .. 80 % of the bar's height.
    EXPECT_TRUE(near(pixel(image, slot + slot / 2, bar / 2), accent));
    // Two pixels inside the upper edge, row 21; the next check reads row 17, just outside. The
    // margin keeps both probes off the smoothed edge.
    EXPECT_TRUE(near(pixel(image, slot + slot / 2, 0.2 * bar + 2), accent));
    EXPECT_TRUE(near(pixel(image, slot + slot / 2, 0.2 * bar - 2), tabBar));
    // Three pixels outside the pill's left end, column 422; the next check does the same at the
    // right end, column 827.
    EXPECT_TRUE(near(pixel(image, slot + 18 * scale - 3, bar / 2), tabBar));
    EXPECT_TRUE(near(pixel(image, 2 * slot - 18 * scale + 3, bar / 2), tabBar));
    // The inactive slots carry no mark.
    EXPECT_TRUE(near(pixel(image, slot / 2, bar / 2), tabBar));
    // 2.5 slots is the centre of the third slot.
    EXPECT_TRUE(near(pixel(image, 2.5 * slot, bar / 2), tabBar));
    // Below the bar: the menu body.
    EXPECT_TRUE(near(pixel(image, slot / 2, bar + 20), RichMenuColor::fromHex(theme.background)));
}

TEST(RichMenuRendererTest, ActivePillNameIsInAccentTextAndOthersInTabText)
{
    const RichMenuTheme &theme = RichMenuTheme::theme(QStringLiteral("forest"));
    RichMenuDesign design = oneTab({});
    design.tabBarStyle = TabBarStyle::Pill;
    // Solid squares serve as letters because their centre is pure label colour, where a real
    // character might have a gap.
    design.tabs = {RichMenuTab{.name = QStringLiteral("■■")}, RichMenuTab{.name = QStringLiteral("■■")},
                   RichMenuTab{.name = QStringLiteral("■■")}};
    const QImage image = RichMenuRenderer::render(design, 0, QString(), 1);
    const double slot = 2500 / 3.0;
    // The centre of each label's first square glyph is solid in the label colour.
    const auto glyphCentre = [&](int tab) {
        // Has to repeat the font the renderer picks for the label, bold for the active tab and
        // medium for the others, at min(80, 68.4) = 68.4. With any other font the measured width
        // and the probe would be off.
        const QFont f = RichMenuRenderer::font(tab == 0 ? RichMenuRenderer::Weight::Bold : RichMenuRenderer::Weight::Medium,
                                               std::min(80.0, 0.36 * 190));
        // The label is centred in its slot, so the middle of the first of two equal glyphs lies a
        // quarter of the text width left of the slot's centre. A width of 136 would put it 34
        // pixels to the left. Row 95 is half the bar's height.
        const double width = RichMenuText::textWidth(QStringLiteral("■■"), f);
        return QPointF(tab * slot + slot / 2 - width / 4, 95);
    };
    EXPECT_TRUE(near(image.pixelColor(glyphCentre(0).toPoint()), RichMenuColor::fromHex(theme.accentText), 8));
    EXPECT_TRUE(near(image.pixelColor(glyphCentre(1).toPoint()), RichMenuColor::fromHex(theme.tabText), 8));
    EXPECT_TRUE(near(image.pixelColor(glyphCentre(2).toPoint()), RichMenuColor::fromHex(theme.tabText), 8));
}

TEST(RichMenuRendererTest, CustomImageIsTheWholePictureAndAMissingOneFallsBack)
{
    QTemporaryDir folder;
    QImage picture(100, 50, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 40));
    writePicture(folder.path(), QStringLiteral("custom.png"), picture);
    RichMenuDesign design = oneTab({plainArea({0, 0, 1, 1}, CellFill::Accent)});
    // A second tab would normally bring a tab bar. The copy is taken before customImage is set, so
    // only tab 0 has the picture.
    design.tabs.append(design.tabs.first());
    design.tabs[0].customImage = QStringLiteral("custom.png");
    const QImage drawn = RichMenuRenderer::render(design, 0, folder.path(), 0.2);
    // The image is 500 by 337 here. The outer two points sit near opposite corners, and (250, 20)
    // lies in the 38 rows of the tab bar, so a bar drawn over the picture would show.
    for (const QPoint point : {QPoint(1, 1), QPoint(250, 20), QPoint(498, 335)})
        EXPECT_TRUE(near(drawn.pixelColor(point), QColor(200, 30, 40))) << point.x() << "," << point.y();

    // Without the folder, or with a file that does not load, the tab is drawn as usual.
    const RichMenuTheme &theme = RichMenuTheme::theme(design.themeId);
    // The first pass keeps the valid file name but gives no folder; the second gives the folder
    // but names a file that was not written. Both have to end in the accent cell instead of the
    // red picture.
    for (const QString &dir : {QString(), folder.path()}) {
        RichMenuDesign missing = design;
        if (!dir.isEmpty())
            missing.tabs[0].customImage = QStringLiteral("gone.png");
        const QImage normal = RichMenuRenderer::render(missing, 0, dir, 0.2);
        EXPECT_TRUE(near(normal.pixelColor(250, 200), RichMenuColor::fromHex(theme.accent)));
    }
}

TEST(RichMenuRendererTest, CellFillsShapesAndPhotos)
{
    const RichMenuTheme &theme = RichMenuTheme::theme(QStringLiteral("forest"));
    const QColor background = RichMenuColor::fromHex(theme.background);
    QTemporaryDir folder;
    QImage photo(40, 40, QImage::Format_RGB32);
    photo.fill(QColor(10, 200, 90));
    writePicture(folder.path(), QStringLiteral("photo.png"), photo);

    // Four cells of 1250 by 843 pixels, one per quarter of the image, so each probe below belongs
    // to exactly one kind of cell.
    RichMenuArea colourless = plainArea({0, 0, 0.5, 0.5}, CellFill::Color);
    RichMenuArea round = plainArea({0.5, 0, 0.5, 0.5});
    round.circle = true;
    RichMenuArea pictured = plainArea({0, 0.5, 0.5, 0.5}, CellFill::Photo);
    pictured.photo = QStringLiteral("photo.png");
    RichMenuArea unpictured = plainArea({0.5, 0.5, 0.5, 0.5}, CellFill::Photo);
    unpictured.photo = QStringLiteral("missing.png");
    const QImage image =
        RichMenuRenderer::render(oneTab({colourless, round, pictured, unpictured}), 0, folder.path(), 1);

    // A colour area without a colour of its own takes the theme's cell colour.
    EXPECT_TRUE(near(pixel(image, 625, 421), RichMenuColor::fromHex(theme.cell)));
    // A circle of the shorter side, centred: the corners of its rectangle stay background.
    EXPECT_TRUE(near(pixel(image, 1875, 421), RichMenuColor::fromHex(theme.cell)));
    // The circle's diameter is the cell height of 843, which makes its radius about 421. A point
    // 440 from the centre is outside the circle but well within the cell's half width of 625.
    EXPECT_TRUE(near(pixel(image, 1875 - 440, 421), background));
    EXPECT_TRUE(near(pixel(image, 1875 + 440, 421), background));
    // The photo covers its cell (no title: no darkening); a missing photo is a soft cell.
    EXPECT_TRUE(near(pixel(image, 625, 1500), QColor(10, 200, 90)));
    EXPECT_TRUE(near(pixel(image, 1875, 1500), RichMenuColor::fromHex(theme.soft)));
    // Rounded corners: the very corner of a rounded cell is background.
    EXPECT_TRUE(near(pixel(image, 9, 9), background));
}

// A title that is too long gets a smaller font until it fits. Thumbnails have to arrive at nearly
// the same relative size as the full image, or their line breaks would differ from what is
// exported.
TEST(RichMenuRendererTest, TitleFittingScalesWithTheDrawing)
{
    const QString title = QStringLiteral("本週限定：招牌牛肉麵加點小菜一律八折優惠活動");
    // A tall cell's content at scale 1 and the same cell drawn as a thumbnail.
    const double width = 560;
    const double full = RichMenuRenderer::fittedTitleSize(title, width, 84, 1.0);
    // The title has to be long enough to be shrunk; otherwise the comparisons below would hold
    // without any fitting.
    ASSERT_LT(full, 84);
    for (const double scale : {0.6, 0.3, 0.22}) {
        SCOPED_TRACE(scale);
        // Width, starting size and scale shrink together: at 0.3 the width is 168 and the starting
        // size 25.2.
        const double small = RichMenuRenderer::fittedTitleSize(title, width * scale, 84 * scale, scale);
        EXPECT_LT(small, 84 * scale);
        const QFont font = RichMenuRenderer::font(RichMenuRenderer::Weight::Bold, small);
        // Two lines are the limit for a title, with two pixels of slack for rounding.
        EXPECT_LE(RichMenuText::measuredHeight(title, font, width * scale), 2 * RichMenuText::lineHeight(font) + 2);
        // The same size in image units, give or take one step of the fitting.
        EXPECT_NEAR(small / scale, full, full * 0.1);
    }
    // A short title keeps its size.
    EXPECT_DOUBLE_EQ(RichMenuRenderer::fittedTitleSize(QStringLiteral("菜單"), width, 84, 1.0), 84);
}

TEST(RichMenuRendererTest, ALineBreakInATextStartsANewLine)
{
    const QFont font = RichMenuRenderer::font(RichMenuRenderer::Weight::Bold, 60);
    const double line = RichMenuText::lineHeight(font);
    const double wide = 2000;
    // The same characters without a break take one line at this width, so extra height below comes
    // from the breaks and not from wrapping.
    EXPECT_DOUBLE_EQ(RichMenuText::measuredHeight(QStringLiteral("營業時間週一至週五"), font, wide), line);
    // The three common line endings have to behave alike; counting \r\n as two breaks would give
    // three lines.
    for (const QString &text : {QStringLiteral("營業時間\n週一至週五"), QStringLiteral("營業時間\r\n週一至週五"),
                                QStringLiteral("營業時間\r週一至週五")}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_DOUBLE_EQ(RichMenuText::measuredHeight(text, font, wide), 2 * line);
        // Measured by its widest line.
        EXPECT_EQ(RichMenuText::textWidth(text, font), RichMenuText::textWidth(QStringLiteral("週一至週五"), font));
    }
    // The empty line between two breaks keeps its height.
    EXPECT_DOUBLE_EQ(RichMenuText::measuredHeight(QStringLiteral("一\n\n三"), font, wide), 3 * line);

    // Drawn: the second line below the first, and nothing of it on the first.
    const auto drawn = [&](const QString &text) {
        // One line more than the text needs, on white, so that dark pixels can only come from the
        // text.
        QImage image(800, int(3 * line), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        RichMenuText::draw(painter, text, font, Qt::black, Qt::AlignLeft, QRectF(0, 0, 800, 3 * line));
        // Ends the painting before the image is returned, so that no painter is still active on
        // it.
        painter.end();
        return image;
    };
    // Counts the rows in the range that hold at least one dark pixel. The inner break leaves the
    // row at the first hit, so each row counts once.
    const auto inkRows = [](const QImage &image, int from, int to) {
        int rows = 0;
        for (int y = from; y < to; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) < 128) {
                    ++rows;
                    break;
                }
            }
        }
        return rows;
    };
    const QImage two = drawn(QStringLiteral("營業時間\n週一至週五"));
    const QImage one = drawn(QStringLiteral("營業時間"));
    EXPECT_GT(inkRows(two, int(line), int(2 * line)), 0);
    // The control: without a second line the same band is blank, so the ink found above does
    // belong to the text after the break.
    EXPECT_EQ(inkRows(one, int(line), int(2 * line)), 0);
    // The top strip has to be identical pixel for pixel, which shows that the second line neither
    // moves nor touches the first.
    EXPECT_EQ(two.copy(0, 0, 800, int(line)), one.copy(0, 0, 800, int(line)));
}

TEST(RichMenuRendererTest, ColourTexts)
{
    struct Case
    {
        const char *text;
        QColor colour;
    };
    // Spaces and # signs are dropped before the digits are read. Three digits are doubled (abc
    // becomes AABBCC), eight lose their leading pair (FF123456 becomes 123456), and a short text
    // such as ff is read as a number, here pure blue. Other lengths and non-hex characters give
    // the grey 888888; a leading + has to be refused even though number parsers often accept a
    // sign.
    const Case cases[] = {
        {"#1E1E1E", QColor(0x1E, 0x1E, 0x1E)}, {"  #abc ", QColor(0xAA, 0xBB, 0xCC)}, {"##12#34#56", QColor(0x12, 0x34, 0x56)},
        {"", QColor(0x88, 0x88, 0x88)},        {"#zzzzzz", QColor(0x88, 0x88, 0x88)},  {"FF123456", QColor(0x12, 0x34, 0x56)},
        {"123456789", QColor(0x88, 0x88, 0x88)}, {"+12345", QColor(0x88, 0x88, 0x88)}, {"ff", QColor(0, 0, 0xFF)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RichMenuColor::fromHex(QString::fromLatin1(c.text)), c.colour) << c.text;
    EXPECT_EQ(RichMenuColor::hexString(QColor(255, 0, 0)), QStringLiteral("#FF0000"));
    // An invalid QColor has black components, so it needs its own case to give the same grey as an
    // unreadable text. For the same reason isDark has to report it as not dark.
    EXPECT_EQ(RichMenuColor::hexString(QColor()), QStringLiteral("#888888"));
    EXPECT_TRUE(RichMenuColor::isDark(QColor(0x1E, 0x1E, 0x1E)));
    EXPECT_FALSE(RichMenuColor::isDark(QColor(Qt::white)));
    EXPECT_FALSE(RichMenuColor::isDark(QColor(0xFF, 0xD0, 0x00))); // yellow is light
    EXPECT_FALSE(RichMenuColor::isDark(QColor()));
}

TEST(RichMenuRendererTest, IconsAreTintedAndTheCatalogueCoversWhatDesignsUse)
{
    // The icon files leave their colour open as currentColor, and tinting puts the hex colour in
    // its place. None of the placeholders may remain, or that part would ignore the tint.
    const QByteArray svg = RichMenuRenderer::iconSvg(QStringLiteral("clock"), QColor(0x12, 0x34, 0x56));
    EXPECT_TRUE(svg.contains("#123456"));
    EXPECT_FALSE(svg.contains("currentColor"));
    EXPECT_TRUE(RichMenuRenderer::iconSvg(QString(), Qt::black).isEmpty());
    EXPECT_TRUE(RichMenuRenderer::iconSvg(QStringLiteral("no-such-icon"), Qt::black).isEmpty());
    // A name containing a path step is treated like an unknown icon and gives no data.
    EXPECT_TRUE(RichMenuRenderer::iconSvg(QStringLiteral("../icons.json"), Qt::black).isEmpty());
    // 48 pixels are twice the 24-unit grid, so the upper outline at unit 3 is drawn around row 6,
    // where the next probe reads it.
    const QImage drawn = RichMenuRenderer::icon(QStringLiteral("square"), QColor(200, 0, 0), QSize(48, 48));
    ASSERT_FALSE(drawn.isNull());
    // The square's outline is drawn in the tint (Lucide's square is a rounded rectangle from 3 to 21 of 24).
    EXPECT_TRUE(near(drawn.pixelColor(24, 6), QColor(200, 0, 0), 40));
    // The middle has to be transparent so the cell shows through. This reads alpha directly
    // because near() ignores it.
    EXPECT_EQ(drawn.pixelColor(24, 24).alpha(), 0);
    EXPECT_TRUE(RichMenuRenderer::icon(QStringLiteral("no-such-icon"), Qt::black, QSize(24, 24)).isNull());

    const QList<RichMenuRenderer::IconEntry> &catalogue = RichMenuRenderer::iconCatalog();
    ASSERT_GE(catalogue.size(), 150);
    EXPECT_TRUE(std::is_sorted(catalogue.cbegin(), catalogue.cend(),
                               [](const auto &a, const auto &b) { return a.name < b.name; }));
    QSet<QString> names;
    // Each entry needs a label to show and a drawing that can be loaded; the names are gathered
    // for the check at the end.
    for (const auto &entry : catalogue) {
        EXPECT_FALSE(entry.label.isEmpty()) << entry.name.toStdString();
        EXPECT_FALSE(RichMenuRenderer::iconSvg(entry.name, Qt::black).isEmpty()) << entry.name.toStdString();
        names.insert(entry.name);
    }
    QStringList used;
    for (const auto &entry : RichMenuTemplates::all()) {
        // The loop refers to a member of the temporary design, which keeps the whole design alive
        // until the loop ends.
        for (const RichMenuTab &tab : entry.make().tabs) {
            for (const RichMenuArea &area : tab.areas) {
                // Areas without an icon are skipped, as an empty name has no drawing and so cannot
                // be in the catalogue.
                if (!area.icon.isEmpty())
                    used.append(area.icon);
            }
        }
    }
    for (const Sample &sample : samples)
        used.append(QString::fromUtf16(sample.icon));
    for (const QString &name : used)
        EXPECT_TRUE(names.contains(name)) << name.toStdString();
}

TEST(RichMenuRendererTest, ExportIsPngUnderTheLimitElseTheJpegLadder)
{
    const RichMenuDesign plain = RichMenuTemplates::all().first().make();
    // A flat drawing compresses well, so it goes out as PNG at the full 2500 by 1686 size and
    // stays within the upload limit.
    const auto png = RichMenuRenderer::exportData(plain, 0, QString());
    EXPECT_EQ(png.contentType, QByteArray("image/png"));
    EXPECT_LE(png.data.size(), RichMenuRenderer::maxUploadBytes);
    EXPECT_EQ(QImage::fromData(png.data, "PNG").size(), QSize(2500, 1686));

    // A noisy custom picture makes a PNG far over the limit.
    QTemporaryDir folder;
    QImage noise(2500, 1686, QImage::Format_RGB32);
    // A fixed seed gives the same noise in each run, so the file sizes are repeatable.
    quint32 state = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            // A linear congruential generator; the unsigned arithmetic wraps at 32 bits by
            // definition.
            state = state * 1664525u + 1013904223u;
            // Takes the upper three bytes and leaves out the lowest, because the low bits of such
            // a generator repeat after short cycles and would make the picture easier to compress.
            line[x] = qRgb(int(state >> 24), int((state >> 16) & 0xFF), int((state >> 8) & 0xFF));
        }
    }
    writePicture(folder.path(), QStringLiteral("noise.png"), noise);
    RichMenuDesign noisy = plain;
    noisy.tabs[0].customImage = QStringLiteral("noise.png");
    const auto jpeg = RichMenuRenderer::exportData(noisy, 0, folder.path());
    EXPECT_EQ(jpeg.contentType, QByteArray("image/jpeg"));
    EXPECT_TRUE(jpeg.data.startsWith("\xFF\xD8"));
    EXPECT_EQ(QImage::fromData(jpeg.data, "JPEG").size(), QSize(2500, 1686));
    // Random noise does not fit even at quality 40: the last rung (35) is sent whatever its size.
    QByteArray at35;
    {
        QBuffer buffer(&at35);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(35);
        ASSERT_TRUE(writer.write(RichMenuRenderer::render(noisy, 0, folder.path(), 1).convertToFormat(QImage::Format_RGB32)));
    }
    // If even quality 35 is over the limit, the better and thus larger qualities are too, so the
    // export had no earlier point to stop.
    EXPECT_GT(at35.size(), RichMenuRenderer::maxUploadBytes);
    // An equal size indicates that the last quality was used; the bytes themselves are not
    // compared.
    EXPECT_EQ(jpeg.data.size(), at35.size());
    // No metadata: no EXIF segment.
    EXPECT_FALSE(jpeg.data.contains("Exif"));
}
