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

// Square renderings (16 to 64 pixels) for a tray. A tray's panel has a colour
// of its own, which the application cannot learn (an XEmbed tray such as
// tint2's is often black whatever the desktop's appearance): the bubble is
// outlined in the colour that stands out from it, so the icon reads on a dark
// and on a light panel alike.
QIcon icon(const QColor &dot, const QColor &bubble);

} // namespace OstrelApp::StatusIcon
