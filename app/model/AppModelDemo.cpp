// The published service state of screenshot mode's demonstration shop.

#include "app/model/AppModel.h"

namespace OstrelApp {

void AppModel::showDemoServiceState(const DemoServiceState &state)
{
    if (!m_snapshot)
        return;
    assign(m_isServiceRunning, state.serviceRunning, Aspect::Service);
    assign(m_serverRunning, state.serverRunning, Aspect::Service);
    assign(m_modelAvailability, state.modelAvailability, Aspect::Model);
    assign(m_supportsTraditionalChinese, state.supportsTraditionalChinese, Aspect::Model);
    assign(m_tunnelState, state.tunnel, Aspect::Tunnel);
    assign(m_lastHealth, state.lastHealth, Aspect::Health);
    assign(m_cloudflaredPath, state.cloudflaredPath, Aspect::Tool);
    assign(m_loginItemEnabled, state.loginItemEnabled, Aspect::LoginItem);
    assign(m_loginItemStatus, state.loginItemStatus, Aspect::LoginItem);
    assign(m_lastInboundAt, state.lastInboundAt, Aspect::Inbound);
    m_logs = state.logs;
    markChanged(Aspect::Logs);
}

void AppModel::showDemoVerification(const std::optional<Ostrel::ProcessedRecord> &caught)
{
    if (!m_snapshot)
        return;
    m_verificationStartedAt = QDateTime::currentDateTimeUtc();
    m_verificationRecord = caught;
    markChanged(Aspect::Verification);
}

void AppModel::showDemoUpdates(const UpdateStatus &status, const std::optional<QDateTime> &checkedAt,
                               const QList<Ostrel::ChangelogEntry> &remoteChangelog)
{
    if (!m_snapshot)
        return;
    assign(m_updateStatus, status, Aspect::Updates);
    assign(m_updateCheckedAt, checkedAt, Aspect::Updates);
    assign(m_remoteChangelog, remoteChangelog, Aspect::Updates);
}

} // namespace OstrelApp
