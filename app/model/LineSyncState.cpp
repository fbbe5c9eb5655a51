#include "app/model/LineSyncState.h"

namespace OstrelApp {

LineSyncState LineSyncState::synced(QUrl url, bool webhookActive)
{
    LineSyncState state(Kind::Synced);
    state.m_url = std::move(url);
    state.m_webhookActive = webhookActive;
    return state;
}

LineSyncState LineSyncState::failed(QString message)
{
    LineSyncState state(Kind::Failed);
    state.m_message = std::move(message);
    return state;
}

LineSyncState LineSyncState::secretRejected(QString message)
{
    LineSyncState state = failed(std::move(message));
    state.m_secretRejected = true;
    return state;
}

QString LineSyncState::label() const
{
    switch (m_kind) {
    case Kind::Synced:
        return m_webhookActive ? QStringLiteral("已同步") : QStringLiteral("已同步（LINE 後台尚未啟用 Webhook）");
    case Kind::Failed:
        return QStringLiteral("失敗：") + m_message;
    case Kind::NotConfigured:
        return QStringLiteral("尚未設定憑證");
    case Kind::Idle:
        return QStringLiteral("等待 Tunnel 網址");
    case Kind::Syncing:
        return QStringLiteral("同步中");
    }
    return {};
}

} // namespace OstrelApp
