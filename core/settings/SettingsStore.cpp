#include "core/settings/SettingsStore.h"

#include "core/booking/SettingsRepair.h"
#include "core/foundation/TolerantJson.h"
#include "core/util/Json.h"

namespace Ostrel {

SettingsStore::SettingsStore(QString path) : SettingsFileStore<AppSettings>(std::move(path))
{
    if (!fileWasRead())
        return;
    if (auto decoded = decodeTolerant(loadedBytes()))
        replaceLoaded(std::move(*decoded));
}

std::optional<AppSettings> SettingsStore::decodeTolerant(const QByteArray &bytes)
{
    // A bad entry among the booking or quote settings falls back on its own
    // rather than taking every other setting of the account with it.
    const auto stored = Json::parseObject(bytes);
    auto decoded = TolerantJson::decode(stored ? Json::compact(SettingsRepair::appSettings(*stored)) : bytes,
                                        AppSettings{});
    if (!decoded)
        return std::nullopt;
    const QJsonValue booking = stored ? stored->value(u"booking") : QJsonValue();
    if (booking.isObject()) {
        const QJsonValue hour = booking.toObject().value(u"remindDayBeforeHour");
        if (hour.isUndefined() || hour.isNull())
            decoded->booking.remindDayBeforeHour = std::nullopt;
    }
    return decoded;
}

} // namespace Ostrel
