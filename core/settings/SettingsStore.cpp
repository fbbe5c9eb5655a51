/*
 * Loads one account's settings, handing the base class a decoder that repairs damaged files but
 * respects a deliberately absent reminder hour.
 */
#include "core/settings/SettingsStore.h"

#include "core/foundation/TolerantJson.h"
#include "core/util/Json.h"

namespace Ostrel {

SettingsStore::SettingsStore(QString path) : SettingsFileStore<AppSettings>(std::move(path), &decodeTolerant) {}

std::optional<AppSettings> SettingsStore::decodeTolerant(const QByteArray &bytes, QStringList *lost)
{
    auto decoded = TolerantJson::decode(bytes, AppSettings{}, lost);
    if (!decoded)
        return std::nullopt;
    // The decoded record cannot show whether the hour was stored or filled in, so the raw bytes
    // decide. Without a booking object the decoded value stands.
    const auto stored = Json::parseObject(bytes);
    const QJsonValue booking = stored ? stored->value(u"booking") : QJsonValue();
    if (booking.isObject()) {
        const QJsonValue hour = booking.toObject().value(u"remindDayBeforeHour");
        if (hour.isUndefined() || hour.isNull())
            decoded->booking.remindDayBeforeHour = std::nullopt;
    }
    return decoded;
}

} // namespace Ostrel
