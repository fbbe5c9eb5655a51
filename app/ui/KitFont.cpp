/*
 * Builds fonts from sizes in pixels that are stored as points, converting both ways with the
 * primary screen's vertical logical resolution. The proportional fonts start from the
 * application's current font and the monospaced ones from the system's fixed font, each with its
 * family list extended for Han text and emoji.
 */
#include "app/ui/KitFont.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

namespace OstrelApp::KitFont {

namespace {

qreal logicalDpi()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchY();
    return 96;
}

QFont sized(QFont font, qreal pixels, QFont::Weight weight)
{
    // At 96 dpi, 13 px becomes 9.75 points, a fraction that an integer pixel size could not hold.
    font.setPointSizeF(pixels * 72.0 / logicalDpi());
    font.setWeight(weight);
    return font;
}

} // namespace

QFont applicationFont()
{
    QFont font = QGuiApplication::font();
    QStringList families{QStringLiteral("Noto Sans CJK TC")};
    for (const QString &family : font.families())
        if (!families.contains(family))
            families.append(family);
    if (!families.contains(font.family()))
        families.append(font.family());
    families.append(QStringLiteral("Noto Color Emoji"));
    font.setFamilies(families);
    return sized(font, 13, QFont::Normal);
}

QFont font(qreal pixels, QFont::Weight weight)
{
    return sized(applicationFont(), pixels, weight);
}

QFont monospaced(qreal pixels, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies({QStringLiteral("Noto Sans Mono CJK TC"), font.family(), QStringLiteral("Noto Color Emoji")});
    font.setStyleHint(QFont::Monospace);
    return sized(font, pixels, weight);
}

qreal pixelSize(const QFont &font)
{
    // QFont reports -1 here for a font sized in points, which is then converted back.
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() * logicalDpi() / 72.0;
}

} // namespace OstrelApp::KitFont
