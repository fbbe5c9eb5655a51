#pragma once

// The colour texts of rich-menu designs ("#" and six hexadecimal digits) as Qt
// colours and back, and whether text on a colour should be light.

#include <QColor>
#include <QString>

namespace Ostrel::RichMenuColor {

// White space around the text and every "#" are ignored; three digits stand for
// six (each written twice); the rest is read as an unsigned 32-bit hexadecimal
// number of which the lowest 24 bits are red, green and blue. An empty text, one
// that is not hexadecimal or one too long for 32 bits gives grey #888888. Opaque.
QColor fromHex(const QString &text);

// "#" and six upper-case hexadecimal digits of the colour in sRGB; "#888888" for
// an invalid colour.
QString hexString(const QColor &color);

// Dark when 0.2126 red + 0.7152 green + 0.0722 blue (the stored sRGB components,
// not linearised) is below 0.55; an invalid colour is not dark.
bool isDark(const QColor &color);

} // namespace Ostrel::RichMenuColor
