#include "app/model/Startup.h"

#include "core/foundation/AppPaths.h"
#include "core/foundation/EventLog.h"

#include <QCoreApplication>

namespace OstrelApp {

Foundation runFoundationStartup()
{
    using namespace Ostrel;
    auto &log = EventLog::shared();
    log.info(QStringLiteral("app"), QStringLiteral("Vorsk %1 啟動").arg(QCoreApplication::applicationVersion()));
    if (AppPaths::migrateLegacyFolderIfNeeded())
        log.info(QStringLiteral("app"), QStringLiteral("已將舊版資料夾移入 %1").arg(AppPaths::supportDirectory()));

    Foundation foundation;
    foundation.registry = std::make_unique<AccountRegistry>(AppPaths::accountsFile());
    const auto migrated = foundation.registry->migrateLegacyIfNeeded(AppPaths::supportDirectory());
    if (!migrated)
        log.error(QStringLiteral("app"), migrated.error().message);
    else if (*migrated)
        log.info(QStringLiteral("app"), QStringLiteral("已將舊版單一帳號的資料移入帳號「%1」").arg(AccountRegistry::legacyAccountName));
    foundation.globalSettings = std::make_unique<GlobalSettingsStore>(AppPaths::settingsFile());
    log.info(QStringLiteral("app"), QStringLiteral("已載入 %1 個帳號，本機服務埠 %2")
                                        .arg(foundation.registry->accounts().size())
                                        .arg(foundation.globalSettings->current().port));
    return foundation;
}

} // namespace OstrelApp
