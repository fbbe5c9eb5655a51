#include "core/richmenu/RMRect.h"

#include "core/util/Json.h"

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
