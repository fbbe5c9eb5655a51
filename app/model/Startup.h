#pragma once

// The foundation's start-up steps, in the order the application takes them before
// anything else opens its files.

#include "core/foundation/AccountRegistry.h"
#include "core/settings/GlobalSettingsStore.h"

#include <memory>

namespace OstrelApp {

struct Foundation
{
    std::unique_ptr<Ostrel::AccountRegistry> registry;
    std::unique_ptr<Ostrel::GlobalSettingsStore> globalSettings;
};

// Moves an older installation's support folder into place, opens the account
// registry (an empty one gets the account "default", taking over an older
// single-account installation's data), opens the global settings and logs the
// start.
Foundation runFoundationStartup();

} // namespace OstrelApp
