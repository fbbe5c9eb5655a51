#pragma once

// The store of one account's "settings.json", over AppSettings. Created and owned
// by the account's runtime; readers on any thread take copies with current().

#include "core/foundation/SettingsFileStore.h"
#include "core/settings/AppSettings.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Ostrel {

class SettingsStore final : public SettingsFileStore<AppSettings>
{
public:
    explicit SettingsStore(QString path);

    // The bytes of an account settings file read tolerantly over fresh defaults;
    // absent when they give nothing usable. `lost` receives the place of every stored
    // value the repair could not keep.
    //
    // A booking object without "remindDayBeforeHour" is how the shop's choice of
    // no day-before reminder is stored, so a repair keeps it absent instead of
    // bringing back the default hour and reminding customers again.
    static std::optional<AppSettings> decodeTolerant(const QByteArray &bytes, QStringList *lost = nullptr);
};

} // namespace Ostrel
