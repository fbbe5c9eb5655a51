#pragma once

// Helpers of the kit's widget tests: drawing a widget offscreen in a chosen
// appearance and reading the colours it painted.

#include "app/ui/Appearance.h"

#include <QCoreApplication>
#include <QImage>
#include <QLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace KitTest {

using Scheme = OstrelApp::Appearance::Scheme;

// Forces an appearance for the life of the object, then follows the desktop again.
class ForcedAppearance
{
public:
    explicit ForcedAppearance(Scheme scheme) { OstrelApp::Appearance::shared().force(scheme); }
    ~ForcedAppearance() { OstrelApp::Appearance::shared().force(std::nullopt); }
    ForcedAppearance(const ForcedAppearance &) = delete;
    ForcedAppearance &operator=(const ForcedAppearance &) = delete;
};

// The widget laid out at `size` (its size hint when empty) and drawn at one
// device pixel per pixel.
inline QImage render(QWidget &widget, QSize size = {})
{
    widget.ensurePolished();
    if (auto *layout = widget.layout())
        layout->activate();
    widget.resize(size.isValid() ? size : widget.sizeHint());
    if (auto *layout = widget.layout())
        layout->activate();
    // Widgets that fit themselves to the new width (growing editors) ask for
    // another pass through posted layout requests.
    QCoreApplication::processEvents();
    if (auto *layout = widget.layout())
        layout->activate();
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(Qt::transparent);
    // Without the window background: what the widget itself paints.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Whether two colours are alike within `tolerance` on every channel.
inline bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// `top` drawn over `bottom` (source-over).
inline QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    const double b = bottom.alphaF() * (1 - a);
    const double out = a + b;
    if (out <= 0)
        return QColor(0, 0, 0, 0);
    auto mix = [&](double t, double u) { return int((t * a + u * b) / out * 255 + 0.5); };
    return QColor(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()), mix(top.blueF(), bottom.blueF()),
                  int(out * 255 + 0.5));
}

inline std::string describe(const QColor &c)
{
    return c.name(QColor::HexArgb).toStdString();
}

// Whether any pixel of `image` in `area` has the colour within `tolerance`.
inline bool contains(const QImage &image, const QColor &color, QRect area = {}, int tolerance = 3)
{
    if (!area.isValid())
        area = image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixelColor(x, y), color, tolerance))
                return true;
    return false;
}

} // namespace KitTest
