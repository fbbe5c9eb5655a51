#pragma once

// The type of the interface. Sizes are in device-independent pixels (one point
// of the design is one pixel), fractional ones included (11.5 for pills), which
// QFont only keeps through its point size: the size is converted with the
// screen's logical resolution.

#include <QFont>

namespace OstrelApp::KitFont {

// The desktop's family with "Noto Sans CJK TC" first for Han text and "Noto
// Color Emoji" for emoji; set once on the application.
QFont applicationFont();

// The application font at `pixels`, with `weight`.
QFont font(qreal pixels, QFont::Weight weight = QFont::Normal);
// The monospaced design at `pixels`.
QFont monospaced(qreal pixels, QFont::Weight weight = QFont::Normal);

// The size in pixels that `font` is drawn at.
qreal pixelSize(const QFont &font);

} // namespace OstrelApp::KitFont
