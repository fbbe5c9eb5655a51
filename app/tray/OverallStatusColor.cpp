#include "app/tray/OverallStatusColor.h"

namespace OstrelApp {

QColor statusColor(StatusColor color, bool dark)
{
    switch (color) {
    case StatusColor::Gray:
        return dark ? QColor(152, 152, 157) : QColor(142, 142, 147);
    case StatusColor::Red:
        return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case StatusColor::Yellow:
        return dark ? QColor(255, 214, 10) : QColor(255, 204, 0);
    case StatusColor::Green:
        return dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
    case StatusColor::Orange:
        return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    }
    return {};
}

QColor statusLabelColor(bool dark)
{
    return dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
}

} // namespace OstrelApp
