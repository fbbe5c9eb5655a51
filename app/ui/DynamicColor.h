#pragma once

// A colour with one value for the light and one for the dark appearance, chosen
// each time it is drawn (`resolve()`), so a switch of the desktop's appearance
// repaints everything in the other column without rebuilding any view. A plain
// QColor converts to a colour that is the same in both.

#include <QColor>

namespace OstrelApp {

class DynamicColor
{
public:
    DynamicColor() = default;
    DynamicColor(const QColor &both) // NOLINT(google-explicit-constructor): a fixed colour is a dynamic one
        : m_light(both)
        , m_dark(both)
    {
    }
    DynamicColor(const QColor &light, const QColor &dark)
        : m_light(light)
        , m_dark(dark)
    {
    }

    const QColor &light() const { return m_light; }
    const QColor &dark() const { return m_dark; }
    bool isValid() const { return m_light.isValid(); }

    // The value for the appearance the interface is drawn in now.
    QColor resolve() const;
    QColor resolve(bool dark) const { return dark ? m_dark : m_light; }
    // The same colour at `opacity` times its own opacity, in both appearances.
    DynamicColor withOpacity(qreal opacity) const;

    friend bool operator==(const DynamicColor &, const DynamicColor &) = default;

private:
    QColor m_light;
    QColor m_dark;
};

// An appearance-dependent colour from its two values.
inline DynamicColor dynamic(const QColor &light, const QColor &dark)
{
    return DynamicColor(light, dark);
}

} // namespace OstrelApp
