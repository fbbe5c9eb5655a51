#pragma once

// The store of the machine-wide "settings.json" in the support folder, over
// GlobalSettings. Created once and owned by the application model.

#include "core/foundation/SettingsFileStore.h"
#include "core/settings/GlobalSettings.h"

#include <QString>

namespace Ostrel {

class GlobalSettingsStore final : public SettingsFileStore<GlobalSettings>
{
public:
    // Loads tolerantly, then honours the switch that older versions stored as
    // "preventSleep": when the file has no "keepAwake" but a boolean
    // "preventSleep", that value becomes `keepAwake`, whether the rest of the
    // file decoded, was repaired or gave the defaults.
    explicit GlobalSettingsStore(QString path);
};

} // namespace Ostrel
