#include "core/richmenu/RMRect.h"

#include <algorithm>
#include <cmath>

namespace Ostrel {

RMRect::Pixels RMRect::pixels(int width, int height) const
{
    const int left = int(std::round(x * width));
    const int top = int(std::round(y * height));
    const int right = int(std::round((x + w) * width));
    const int bottom = int(std::round((y + h) * height));
    return {left, top, std::max(1, right - left), std::max(1, bottom - top)};
}

} // namespace Ostrel
