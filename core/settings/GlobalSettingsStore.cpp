/*
 * Loads the machine-wide settings through the base class, then reads the same bytes again to carry
 * an old switch into the record.
 */
#include "core/settings/GlobalSettingsStore.h"

#include "core/util/Json.h"

namespace Ostrel {

GlobalSettingsStore::GlobalSettingsStore(QString path) : SettingsFileStore<GlobalSettings>(std::move(path))
{
    if (!fileWasRead())
        return;
    const auto stored = Json::parseObject(loadedBytes());
    // A "keepAwake" key of any type, even null, wins over the old one.
    if (!stored || stored->isEmpty() || stored->contains(u"keepAwake"))
        return;
    const QJsonValue legacy = stored->value(u"preventSleep");
    if (!legacy.isBool())
        return;
    GlobalSettings record = current();
    record.keepAwake = legacy.toBool();
    replaceLoaded(std::move(record));
}

} // namespace Ostrel
