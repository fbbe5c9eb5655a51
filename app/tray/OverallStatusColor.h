#pragma once

// The colours of the overall status, each with a light and a dark variant like the
// desktop's system colours, so the dot reads the same on light and dark panels.

#include <QColor>

namespace OstrelApp {

enum class StatusColor { Gray, Red, Yellow, Green, Orange };

QColor statusColor(StatusColor color, bool dark);

// The colour of the bubble: the panel's label colour.
QColor statusLabelColor(bool dark);

} // namespace OstrelApp
