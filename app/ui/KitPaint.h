#pragma once

// The shapes the kit paints its surfaces with: rounded rectangles with an inner
// 1 px outline, the card's faint shadow, capsules, and the standard one-colour
// gradient of badges and avatars.

#include <QBrush>
#include <QColor>
#include <QRectF>

class QPainter;

namespace OstrelApp::KitPaint {

// The card shadow (black at 3.5 %, 3 px soft, 1 px down) takes this much room
// below a card's body inside its widget.
inline constexpr int cardShadowRoom = 2;

// A subtle top-to-bottom gradient of `color` over `rect`.
QBrush gradient(const QColor &color, const QRectF &rect);

// `rect` rounded by `radius`, filled with `fill`, then outlined 1 px inside its
// edge in `outline` (no outline when invalid).
void roundedPanel(QPainter &painter, const QRectF &rect, qreal radius, const QBrush &fill, const QColor &outline);
// The card's body: the card fill and border on a faint shadow; `rect` is the
// widget's whole area, the shadow uses its bottom `cardShadowRoom` pixels.
void card(QPainter &painter, const QRectF &rect, qreal radius = 12);

} // namespace OstrelApp::KitPaint
