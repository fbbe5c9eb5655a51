#pragma once

// The text boxes of the rich-menu renderer. Lengths are image pixels: fonts are
// sized in points on a 72-dpi device, so one point is one pixel. Every text wraps
// at word boundaries (anywhere inside a CJK run) with a line height of 1.08 times
// the font's natural line, and a text longer than its box ends in an ellipsis on
// its last visible line. A line break in the text ("\n", "\r\n") starts a new
// line.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;
class QPaintDevice;

namespace Ostrel::RichMenuText {

inline constexpr double lineHeightMultiple = 1.08;

// The 72-dpi device every measurement is taken on, so that a measurement and the
// drawing into a renderer image agree whatever the screen is.
const QPaintDevice &metricsDevice();

// (ascent + descent + leading) × 1.08.
double lineHeight(const QFont &font);
// The height of the text wrapped at `width`, lines unlimited.
double measuredHeight(const QString &text, const QFont &font, double width);
// The box of at most `lines` lines: ceil(min(lines × line height + 2, measured
// height)); 0 for an empty text.
double boxHeight(const QString &text, const QFont &font, double width, int lines);
// The text on one line (its widest line), rounded up to a whole pixel; 0 for an
// empty text.
int textWidth(const QString &text, const QFont &font);

// Draws the text into `box` from its top: as many whole lines as the box holds
// (at least one), each aligned left or centred, the last one elided when text is
// left over.
void draw(QPainter &painter, const QString &text, const QFont &font, const QColor &color, Qt::Alignment alignment,
          const QRectF &box);

} // namespace Ostrel::RichMenuText
