#include "app/model/OverallStatus.h"

#include <algorithm>

namespace OstrelApp {

StatusColor overallStatusColor(OverallStatus status)
{
    switch (status) {
    case OverallStatus::NotConfigured:
        return StatusColor::Gray;
    case OverallStatus::Stopped:
    case OverallStatus::Error:
        return StatusColor::Red;
    case OverallStatus::Starting:
    case OverallStatus::Syncing:
        return StatusColor::Yellow;
    case OverallStatus::Running:
        return StatusColor::Green;
    case OverallStatus::Degraded:
        return StatusColor::Orange;
    }
    return StatusColor::Gray;
}

OverallStatus computeOverallStatus(const OverallStatusInputs &inputs)
{
    using Tunnel = Ostrel::TunnelState::Kind;
    using Sync = LineSyncState::Kind;
    if (!inputs.anyCredentials)
        return OverallStatus::NotConfigured;
    if (!inputs.isServiceRunning)
        return OverallStatus::Stopped;
    switch (inputs.tunnel) {
    case Tunnel::Failed:
        return OverallStatus::Error;
    case Tunnel::Stopped:
        return OverallStatus::Stopped;
    case Tunnel::Starting:
    case Tunnel::Restarting:
        return OverallStatus::Starting;
    case Tunnel::Running:
        break;
    }
    const auto &states = inputs.configuredSync;
    auto any = [&](auto predicate) { return std::any_of(states.begin(), states.end(), predicate); };
    if (any([](const LineSyncState &s) { return s.is(Sync::Failed); }))
        return OverallStatus::Degraded;
    if (any([](const LineSyncState &s) { return s.is(Sync::Syncing) || s.is(Sync::Idle); }))
        return OverallStatus::Syncing;
    if (any([](const LineSyncState &s) { return s.is(Sync::Synced) && !s.webhookActive(); }))
        return OverallStatus::Degraded;
    if (!inputs.modelAvailable)
        return OverallStatus::Degraded;
    if (inputs.lastHealthOk && !*inputs.lastHealthOk)
        return OverallStatus::Degraded;
    return OverallStatus::Running;
}

} // namespace OstrelApp
