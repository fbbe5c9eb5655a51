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
        return QStringLiteral("運作中");
    case OverallStatus::Degraded:
        return QStringLiteral("需要注意");
    case OverallStatus::Error:
        return QStringLiteral("發生錯誤");
    }
    return {};
}

} // namespace OstrelApp
