// One area of a menu tab drawn as a cell: a rounded or round shape filled with a
// theme colour, a colour of its own or a photo, carrying an icon, a title and a
// subtitle. Every length is in image units times the drawing scale, the title-fit
// threshold included, so a preview or a thumbnail wraps its titles as the
// uploaded image does.

#include "core/richmenu/render/RichMenuColor.h"
#include "core/richmenu/render/RichMenuRenderer.h"
#include "core/richmenu/render/RichMenuText.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace Ostrel::RichMenuRenderer {

namespace {

// Multiplies the existing alpha instead of replacing it: a colour at 0.5 with a factor of 0.8 ends
// at 0.4.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

} // namespace

// Shrinks the title by 8 % a step until it fits in two lines, for example 104, 95.68, 88.03. The
// loop also ends once the size is no longer above the threshold, even if the title still does not
// fit. The last step can land just below it: at scale 1, 21 becomes 19.32, which is returned
// unmeasured.
double fittedTitleSize(const QString &title, double width, double size, double scale)
{
    const double threshold = 20 * scale;
    double fitted = size;
    while (fitted > threshold) {
        const QFont trial = font(Weight::Bold, fitted);
        if (RichMenuText::measuredHeight(title, trial, width) <= 2 * RichMenuText::lineHeight(trial) + 2)
            break;
        fitted *= 0.92;
    }
    return fitted;
}

// Paints the shape first, then the content in one of three arrangements: photo cell, wide cell
// with an icon, or centred column. The first two return early, so the column takes everything
// left, including a wide cell without an icon. compact changes only the corner radius.
void drawCell(QPainter &painter, const RichMenuArea &area, const QRectF &rect, const RichMenuTheme &theme,
              const QString &photoDir, double scale, bool compact)
{
    using RichMenuColor::fromHex;

    // 1. Shape.
    QPainterPath shape;
    if (area.circle) {
        // The circle takes the shorter side and sits in the middle: an area of 800 by 500 gets a
        // diameter of 500.
        const double diameter = std::min(rect.width(), rect.height());
        shape.addEllipse(QRectF(rect.center().x() - diameter / 2, rect.center().y() - diameter / 2, diameter, diameter));
    } else {
        const double radius = (compact ? 24 : 34) * scale;
        shape.addRoundedRect(rect, radius, radius);
    }

    // 2-3. Fill and text colours.
    QColor titleColor = fromHex(theme.text);
    QColor subtitleColor = fromHex(theme.subtext);
    bool photoCell = false;
    // The clip keeps the photo and its shade inside the rounded or round shape, and intersecting
    // respects a clip the caller has set. restore() must come before the texts and icon, or they
    // would be cut to the shape too.
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    switch (area.fill) {
    case CellFill::Theme:
        painter.fillPath(shape, fromHex(theme.cell));
        break;
    case CellFill::Accent:
        painter.fillPath(shape, fromHex(theme.accent));
        titleColor = fromHex(theme.accentText);
        subtitleColor = withAlpha(titleColor, 0.85);
        break;
    case CellFill::Soft:
        painter.fillPath(shape, fromHex(theme.soft));
        break;
    case CellFill::Color: {
        const QColor fill = fromHex(area.colorHex.isEmpty() ? theme.cell : area.colorHex);
        painter.fillPath(shape, fill);
        // The user may pick any colour, so the text colour follows its darkness: white on a dark
        // fill, near black on a light one.
        titleColor = RichMenuColor::isDark(fill) ? QColor(Qt::white) : fromHex(QStringLiteral("#1E1E1E"));
        subtitleColor = withAlpha(titleColor, 0.80);
        break;
    }
    case CellFill::Photo: {
        const QImage picture =
            photoDir.isEmpty() || area.photo.isEmpty() ? QImage() : loadPicture(photoDir, area.photo);
        // Without a picture the cell becomes a soft one with the theme's text colours. photoCell
        // stays false, so it is laid out like an ordinary cell and can show its icon.
        if (picture.isNull()) {
            painter.fillPath(shape, fromHex(theme.soft));
            break;
        }
        drawAspectFill(painter, picture, rect);
        if (!area.title.isEmpty() || !area.subtitle.isEmpty()) {
            // The shade covers the lower 55 % and darkens downwards to keep white text readable.
            // In a cell 400 high it starts 180 below the top. A photo without texts is left
            // unshaded.
            const QRectF lower(rect.x(), rect.y() + 0.45 * rect.height(), rect.width(), 0.55 * rect.height());
            QLinearGradient shade(lower.topLeft(), lower.bottomLeft());
            shade.setColorAt(0, QColor(0, 0, 0, 0));
            shade.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.62f));
            painter.fillRect(lower, shade);
        }
        titleColor = Qt::white;
        subtitleColor = withAlpha(QColor(Qt::white), 0.88);
        photoCell = true;
        break;
    }
    }
    painter.restore();

    // 4. Content rectangle.
    const QRectF content = area.circle ? rect.adjusted(0.12 * rect.width(), 0.12 * rect.height(), -0.12 * rect.width(),
                                                       -0.12 * rect.height())
                                       : rect.adjusted(30 * scale, 24 * scale, -30 * scale, -24 * scale);

    // 5. Sizes.
    const bool wide = content.width() > 2.3 * content.height();
    const double k = wide ? 0.34 : 0.15;
    // The smallest of three limits wins, but never goes below 34 units. At scale 1, content of 800
    // by 700 is not wide and gives min(104, 96, 105) = 96, with a subtitle of 57.6. Content of 200
    // by 200 gives 24, which is raised to 34.
    const double titleSize = std::max(34 * scale, std::min({104 * scale, 0.12 * content.width(), k * content.height()}));
    const double subtitleSize = 0.6 * titleSize;

    // 6. Icon colour.
    const bool themeColoured = area.fill == CellFill::Theme || area.fill == CellFill::Soft;
    // On theme and soft fills the icon takes the accent colour. Elsewhere it follows the title,
    // since an accent icon would vanish on an accent fill.
    const QColor iconColor = themeColoured ? fromHex(theme.accent) : titleColor;

    // 7. A photo cell: texts from the bottom up, no icon, no title fitting.
    if (photoCell) {
        // edge is the bottom of the next text box. With the bottom at 400, scale 1 and a subtitle
        // 50 high, the subtitle fills 350 to 400 and the title ends at 344. Without a subtitle the
        // title sits on the bottom edge.
        double edge = content.bottom();
        if (!area.subtitle.isEmpty()) {
            const QFont subtitleFont = font(Weight::Regular, subtitleSize);
            const double height = RichMenuText::boxHeight(area.subtitle, subtitleFont, content.width(), 2);
            RichMenuText::draw(painter, area.subtitle, subtitleFont, subtitleColor, Qt::AlignLeft,
                               QRectF(content.x(), edge - height, content.width(), height));
            edge -= height + 6 * scale;
        }
        if (!area.title.isEmpty()) {
            const QFont titleFont = font(Weight::Bold, titleSize);
            const double height = RichMenuText::boxHeight(area.title, titleFont, content.width(), 2);
            RichMenuText::draw(painter, area.title, titleFont, titleColor, Qt::AlignLeft,
                               QRectF(content.x(), edge - height, content.width(), height));
        }
        return;
    }

    // 8. A wide cell with an icon: icon left, texts right, one line each.
    if (wide && !area.icon.isEmpty()) {
        const double iconSize = std::min(200 * scale, 0.62 * content.height());
        const double gap = 28 * scale;
        const QFont titleFont = font(Weight::Bold, titleSize);
        const QFont subtitleFont = font(Weight::Regular, subtitleSize);
        // Capped at the room beside the icon, so icon, gap and text together never exceed the
        // content width.
        const double textWidth = std::min(
            double(std::max(RichMenuText::textWidth(area.title, titleFont), RichMenuText::textWidth(area.subtitle, subtitleFont))),
            content.width() - iconSize - gap);
        // Centres icon and text as one group. At scale 1, content of 1000 by 300 gives an icon of
        // 186; with text 400 wide the group is 614, so it starts 193 from the left.
        const double left = content.center().x() - (gap + iconSize + textWidth) / 2;
        drawIcon(painter, area.icon, iconColor,
                 QRectF(left, content.center().y() - iconSize / 2, iconSize, iconSize));
        const double t = RichMenuText::boxHeight(area.title, titleFont, textWidth, 1);
        const double v = RichMenuText::boxHeight(area.subtitle, subtitleFont, textWidth, 1);
        const double between = v > 0 ? 6 * scale : 0;
        const double top = content.center().y() - (t + between + v) / 2;
        const double textLeft = left + iconSize + gap;
        RichMenuText::draw(painter, area.title, titleFont, titleColor, Qt::AlignLeft, QRectF(textLeft, top, textWidth, t));
        RichMenuText::draw(painter, area.subtitle, subtitleFont, subtitleColor, Qt::AlignLeft,
                           QRectF(textLeft, top + t + between, textWidth, v));
        return;
    }

    // 9. Everything else: icon, title and subtitle stacked in a centred column.
    double iconSize = 0;
    if (!area.icon.isEmpty() && !wide)
        iconSize = std::min({260 * scale, 0.42 * content.width(), (area.title.isEmpty() ? 0.6 : 0.36) * content.height()});
    // An untitled cell has nothing to fit, so it keeps the computed size, from which the subtitle
    // size below is still derived.
    const double fitted = area.title.isEmpty() ? titleSize : fittedTitleSize(area.title, content.width(), titleSize, scale);
    const QFont titleFont = font(Weight::Bold, fitted);
    const double u = RichMenuText::boxHeight(area.title, titleFont, content.width(), 2);
    // An unshrunk title leaves the subtitle at 0.6 of its size. From the second shrinking step on,
    // 0.66 of the fitted size is smaller and the subtitle shrinks along.
    const QFont subtitleFont = font(Weight::Regular, std::min(0.66 * fitted, subtitleSize));
    const double v = RichMenuText::boxHeight(area.subtitle, subtitleFont, content.width(), 2);
    const double iconGap = iconSize > 0 && u > 0 ? 20 * scale : 0;
    // Gaps count only between parts that are present, which keeps the column centred. At scale 1,
    // an icon of 216, a title of 100 and a subtitle of 50 make 216 + 20 + 100 + 8 + 50 = 394, so
    // in content 600 high the column starts 103 from the top.
    const double total = iconSize + iconGap + u + (v > 0 ? 8 * scale + v : 0);
    double y = content.center().y() - total / 2;
    if (iconSize > 0)
        drawIcon(painter, area.icon, iconColor, QRectF(content.center().x() - iconSize / 2, y, iconSize, iconSize));
    // Both values are 0 without an icon, so the title then opens the column.
    y += iconSize + iconGap;
    if (u > 0) {
        RichMenuText::draw(painter, area.title, titleFont, titleColor, Qt::AlignHCenter,
                           QRectF(content.x(), y, content.width(), u));
        y += u;
    }
    if (v > 0)
        RichMenuText::draw(painter, area.subtitle, subtitleFont, subtitleColor, Qt::AlignHCenter,
                           QRectF(content.x(), y + 8 * scale, content.width(), v));
}

} // namespace Ostrel::RichMenuRenderer
