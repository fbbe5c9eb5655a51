/*
 * Does the arithmetic on fractional rectangles: overlap and bounds tests, conversion between a
 * region and the whole image, and rounding to pixels.
 */
#include "core/richmenu/RMRect.h"

#include "core/util/Json.h"

#include <algorithm>
#include <cmath>

namespace Ostrel {

namespace {

// One edge in whole pixels, held within 0…extent.
int edge(double fraction, int extent)
{
    const double scaled = fraction * double(extent);
    // Tested before the cast, because converting a NaN to int is undefined; infinities give 0 as
    // well.
    if (!std::isfinite(scaled))
        return 0;
    return int(std::clamp(std::round(scaled), 0.0, double(extent)));
}

} // namespace

bool RMRect::intersects(const RMRect &other) const
{
    // Written as four "less than" tests, so a NaN anywhere makes the answer false.
    return x < other.maxX() - tolerance && other.x < maxX() - tolerance && y < other.maxY() - tolerance
        && other.y < maxY() - tolerance;
}

bool RMRect::isInsideUnit() const
{
    return x >= -tolerance && y >= -tolerance && maxX() <= 1 + tolerance && maxY() <= 1 + tolerance && w > 0 && h > 0;
}

RMRect RMRect::mapped(const RMRect &region) const
{
    // With a region at x 0.5 and w 0.5, an x of 0.5 becomes 0.75.
    return {region.x + x * region.w, region.y + y * region.h, w * region.w, h * region.h};
}

RMRect RMRect::unmapped(const RMRect &region) const
{
    // The region needs a non-zero width and height, since both are divisors.
    return {(x - region.x) / region.w, (y - region.y) / region.h, w / region.w, h / region.h};
}

RMRect::Pixels RMRect::pixels(int width, int height) const
{
    const int left = edge(x, width);
    const int top = edge(y, height);
    const int right = edge(x + w, width);
    const int bottom = edge(y + h, height);
    // Sizes come from the rounded edges: x 0.25 and w 0.25 on 10 pixels give edges 3 and 5, so
    // width 2, and a neighbour starting at 0.5 begins exactly at 5.
    return {left, top, std::max(1, right - left), std::max(1, bottom - top)};
}

QJsonObject RMRect::toJson() const
{
    return {{QStringLiteral("x"), x}, {QStringLiteral("y"), y}, {QStringLiteral("w"), w}, {QStringLiteral("h"), h}};
}

std::optional<RMRect> RMRect::fromJson(const QJsonValue &value)
{
    Json::Strict reader(value);
    RMRect rect{reader.number(u"x"), reader.number(u"y"), reader.number(u"w"), reader.number(u"h")};
    if (!reader.ok())
        return std::nullopt;
    return rect;
}

} // namespace Ostrel
