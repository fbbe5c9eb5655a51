#include "core/foundation/TolerantJson.h"

namespace Ostrel::TolerantJson {

QJsonObject deepMerge(const QJsonObject &base, const QJsonObject &overlay)
{
    QJsonObject result = base;
    for (auto it = overlay.begin(); it != overlay.end(); ++it) {
        const auto baseValue = base.constFind(it.key());
        if (baseValue != base.constEnd() && baseValue->isObject() && it.value().isObject())
            result.insert(it.key(), deepMerge(baseValue->toObject(), it.value().toObject()));
        else
            result.insert(it.key(), it.value());
    }
    return result;
}

} // namespace Ostrel::TolerantJson
