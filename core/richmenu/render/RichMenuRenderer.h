#pragma once

// Draws one tab of a rich-menu design into an image: the picture LINE shows as the
// menu image (scale 1, 2500 pixels wide), and the same picture scaled down for the
// designer, the previews and the thumbnails. Stateless apart from the font
// registration, the icon catalogue and the tinted-icon cache, each made once and
// safe to use from several threads at once.
//
// Resources: the Noto Sans CJK TC faces of the system's font files, registered by
// file (the medium weight is drawn in the regular face, which is the heaviest
// below bold that the fonts-noto-cjk files hold); the whole Lucide icon set and
// the icon catalogue, built in as resources.

#include "core/richmenu/RichMenuArea.h"
#include "core/richmenu/RichMenuDesign.h"
#include "core/richmenu/RichMenuTheme.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

namespace Ostrel::RichMenuRenderer {

// The font family every text is drawn in.
inline const QString fontFamily = QStringLiteral("Noto Sans CJK TC");
// Emoji in a text: the colour font of fonts-noto-color-emoji.
inline const QString emojiFamily = QStringLiteral("Noto Color Emoji");
// The upload limit of a menu image.
inline constexpr qsizetype maxUploadBytes = 1'000'000;
// The most memory one decoded picture may take (a 48-megapixel photo is about 192 MB).
inline constexpr int pictureAllocationLimitMB = 256;

enum class Weight { Regular, Medium, Bold };

struct IconEntry
{
    QString name;  // the Lucide icon name, which also names its file
    QString label; // the Traditional Chinese label the icon picker shows and searches

    friend bool operator==(const IconEntry &, const IconEntry &) = default;
};

struct Exported
{
    QByteArray data;
    QByteArray contentType; // "image/png" or "image/jpeg"
};

// The tab at `tabIndex` drawn at `scale`: (2500 × scale) by (height × scale)
// pixels, each truncated. Pictures (area photos, custom tab images) are looked up
// by file name in `photoDir`; with an empty folder none are drawn. A tab index
// outside the design or a scale that leaves no pixel gives a null image.
QImage render(const RichMenuDesign &design, int tabIndex, const QString &photoDir, double scale);

// The upload form of a tab: its scale-1 image as PNG when that is at most
// 1,000,000 bytes, else the first JPEG of qualities 90, 80, … 40 that is, else the
// JPEG of quality 35 whatever its size. No metadata is written.
Exported exportData(const RichMenuDesign &design, int tabIndex, const QString &photoDir);

// The icon's SVG with every "currentColor" replaced by the colour's hex text;
// empty for an empty name or an icon that cannot be read. Cached per name and
// colour; a failure is not remembered.
QByteArray iconSvg(const QString &name, const QColor &color);
// The tinted icon drawn at `size` pixels (a null image when it cannot be loaded).
QImage icon(const QString &name, const QColor &color, const QSize &size);
// Draws the tinted icon into the square; nothing when it cannot be loaded.
void drawIcon(QPainter &painter, const QString &name, const QColor &color, const QRectF &square);

// The icon catalogue sorted by name; empty when the catalogue cannot be read.
const QList<IconEntry> &iconCatalog();

// The renderer's font at that weight and size (points, which are pixels on the
// renderer's images), or the system font of that weight when the family is missing.
QFont font(Weight weight, double size);
// The text on one line in the font, rounded up to a whole pixel; 0 for an empty text.
int textWidth(const QString &text, const QFont &font);

// Draws one area into its inset rectangle (the cell): shape, fill, icon, title and subtitle.
void drawCell(QPainter &painter, const RichMenuArea &area, const QRectF &rect, const RichMenuTheme &theme,
              const QString &photoDir, double scale, bool compact);
// The size a stacked cell sets its title in, starting from `size` at content width
// `width`: lowered in steps of 8 % while the title takes more than two lines, down
// to 20 × scale at most; the threshold scales with the drawing so that a preview
// wraps titles as the uploaded image does.
double fittedTitleSize(const QString &title, double width, double size, double scale);
// Draws the picture scaled to cover the rectangle, centred, its overflow cut off.
void drawAspectFill(QPainter &painter, const QImage &picture, const QRectF &rect);
// The picture of a file name in the folder, its orientation applied; null when it
// does not load (or the name is no plain file name).
QImage loadPicture(const QString &photoDir, const QString &name);

} // namespace Ostrel::RichMenuRenderer
