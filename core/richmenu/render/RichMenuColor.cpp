/*
 * Converts between the colour texts of designs and QColor, and judges darkness; unreadable texts
 * and invalid colours both end as the same grey, so neither conversion reports a failure.
 */
#include "core/richmenu/render/RichMenuColor.h"

#include <algorithm>
#include <cmath>

namespace Ostrel::RichMenuColor {

QColor fromHex(const QString &text)
{
    QString digits = text.trimmed();
    digits.remove(u'#');
    // "#1af" becomes "11aaff": red 17, green 170, blue 255.
    if (digits.size() == 3) {
        QString doubled;
        for (const QChar c : digits) {
            doubled.append(c);
            doubled.append(c);
        }
        digits = doubled;
    }
    bool ok = false;
    // toUInt takes a "0x" prefix and signs, which a colour text never has.
    const bool plain = !digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
    const uint value = plain ? digits.toUInt(&ok, 16) : 0;
    // Also reached on overflow: nine "f" digits pass the character check but not toUInt.
    if (!ok)
        return QColor(0x88, 0x88, 0x88);
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

QString hexString(const QColor &color)
{
    if (!color.isValid())
        return QStringLiteral("#888888");
    const QColor rgb = color.toRgb();
    const auto component = [](float value) { return int(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); };
    return QStringLiteral("#%1%2%3")
        .arg(component(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(component(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(component(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

bool isDark(const QColor &color)
{
    if (!color.isValid())
        return false;
    const QColor rgb = color.toRgb();
    // Full green alone weighs 0.7152 and is not dark; the fallback grey weighs about 0.533 and is.
    return 0.2126 * rgb.redF() + 0.7152 * rgb.greenF() + 0.0722 * rgb.blueF() < 0.55;
}

} // namespace Ostrel::RichMenuColor
