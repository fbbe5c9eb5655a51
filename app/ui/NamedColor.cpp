#include "app/ui/NamedColor.h"

#include <array>

namespace OstrelApp {

const DynamicColor &namedColor(NamedColor color)
{
    // In the order of the enumeration; the dark values are a little lighter so
    // they keep their contrast on the dark surfaces.
    static const std::array<DynamicColor, 16> table{
        DynamicColor(QColor(255, 59, 48), QColor(255, 69, 58)),        // red
        DynamicColor(QColor(255, 149, 0), QColor(255, 159, 10)),       // orange
        DynamicColor(QColor(255, 204, 0), QColor(255, 214, 10)),       // yellow
        DynamicColor(QColor(52, 199, 89), QColor(48, 209, 88)),        // green
        DynamicColor(QColor(0, 199, 190), QColor(99, 230, 226)),       // mint
        DynamicColor(QColor(48, 176, 199), QColor(64, 200, 224)),      // teal
        DynamicColor(QColor(50, 173, 230), QColor(100, 210, 255)),     // cyan
        DynamicColor(QColor(0, 122, 255), QColor(10, 132, 255)),       // blue
        DynamicColor(QColor(88, 86, 214), QColor(94, 92, 230)),        // indigo
        DynamicColor(QColor(175, 82, 222), QColor(191, 90, 242)),      // purple
        DynamicColor(QColor(255, 45, 85), QColor(255, 55, 95)),        // pink
        DynamicColor(QColor(162, 132, 94), QColor(172, 142, 104)),     // brown
        DynamicColor(QColor(142, 142, 147), QColor(152, 152, 157)),    // gray
        DynamicColor(QColor(0, 0, 0, 217), QColor(255, 255, 255, 217)),   // primary text
        DynamicColor(QColor(0, 0, 0, 128), QColor(255, 255, 255, 140)),   // secondary text
        DynamicColor(QColor(0, 0, 0, 66), QColor(255, 255, 255, 64)),     // tertiary text
    };
    return table.at(std::size_t(color));
}

} // namespace OstrelApp
