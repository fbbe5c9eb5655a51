#include "core/richmenu/RichMenuDesign.h"

namespace Ostrel {

QList<RMRect> RichMenuDesign::tabBarRects() const
{
    const qsizetype n = tabs.size();
    if (n < 2)
        return {};
    const double barHeight = double(tabBarHeight(size)) / double(height(size));
    QList<RMRect> rects;
    for (qsizetype i = 0; i < n; ++i)
        rects.append({double(i) / double(n), 0.0, 1.0 / double(n), barHeight});
    return rects;
}

} // namespace Ostrel
