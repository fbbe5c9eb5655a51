#include "app/model/AccountPalette.h"

namespace OstrelApp::AccountPalette {

const QList<QColor> &colors()
{
    // The usual light shades of these named colours.
    static const QList<QColor> list{
        QColor(0, 122, 255),   // blue
        QColor(255, 149, 0),   // orange
        QColor(48, 176, 199),  // teal
        QColor(255, 45, 85),   // pink
        QColor(175, 82, 222),  // purple
        QColor(52, 199, 89),   // green
        QColor(88, 86, 214),   // indigo
        QColor(162, 132, 94),  // brown
        QColor(50, 173, 230),  // cyan
        QColor(0, 199, 190),   // mint
    };
    return list;
}

int position(int index)
{
    const int count = int(colors().size());
    return ((index % count) + count) % count;
}

QColor color(int index)
{
    return colors().at(position(index));
}

} // namespace OstrelApp::AccountPalette
