#include "app/model/Startup.h"

#include "core/foundation/AppPaths.h"
#include "core/foundation/EventLog.h"

#include <QCoreApplication>

namespace OstrelApp {

void runFoundationStartup()
{
    using namespace Ostrel;
    const bool moved = AppPaths::migrateLegacyFolderIfNeeded();
    auto &log = EventLog::shared();
    if (moved)
        log.info(QStringLiteral("app"), QStringLiteral("已將舊版資料夾移入 %1").arg(AppPaths::supportDirectory()));
    log.info(QStringLiteral("app"), QStringLiteral("Vorsk %1 啟動").arg(QCoreApplication::applicationVersion()));
}

} // namespace OstrelApp
