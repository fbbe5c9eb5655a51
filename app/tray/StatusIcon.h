#pragma once

// The tray icon: a speech bubble with three sparkles cut out of it and a coloured
// dot for the overall status in its lower right corner. Drawn at 20 x 18 points;
// the tray gets square renderings at its usual sizes.

#include <QColor>
#include <QIcon>
#include <QImage>

namespace OstrelApp::StatusIcon {

inline constexpr double width = 20;
inline constexpr double height = 18;

// The icon at 20 x 18 points, `scale` pixels per point.
QImage image(const QColor &dot, const QColor &bubble, double scale = 1);

// Square renderings (16 to 64 pixels) for a tray.
QIcon icon(const QColor &dot, const QColor &bubble);

} // namespace OstrelApp::StatusIcon
