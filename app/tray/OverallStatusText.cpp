#include "app/tray/OverallStatusText.h"

namespace OstrelApp {

QString overallStatusText(OverallStatus status)
{
    switch (status) {
    case OverallStatus::NotConfigured:
        return QStringLiteral("尚未設定");
    case OverallStatus::Stopped:
        return QStringLiteral("已停止");
    case OverallStatus::Starting:
        return QStringLiteral("啟動中");
    case OverallStatus::Syncing:
        return QStringLiteral("同步中");
    case OverallStatus::Running:
        return QStringLiteral("正常運作");
    case OverallStatus::Degraded:
        return QStringLiteral("運作中・有警告");
    case OverallStatus::Error:
        return QStringLiteral("連線異常");
    }
    return {};
}

} // namespace OstrelApp
