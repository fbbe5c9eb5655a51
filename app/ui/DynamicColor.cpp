/*
 * Resolves a colour pair by the shared appearance and scales the opacity of both values together.
 */
#include "app/ui/DynamicColor.h"

#include "app/ui/Appearance.h"

namespace OstrelApp {

namespace {

QColor scaled(QColor color, qreal opacity)
{
    // An alpha of 0.5 scaled by 0.5 becomes 0.25.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace

QColor DynamicColor::resolve() const
{
    return resolve(Appearance::shared().isDark());
}

DynamicColor DynamicColor::withOpacity(qreal opacity) const
{
    return DynamicColor(scaled(m_light, opacity), scaled(m_dark, opacity));
}

} // namespace OstrelApp
