#pragma once

// One value that sums up whether the assistant is working, shown by the tray icon,
// the window's toolbar and sidebar, the tray panel and the overview page.

#include "app/model/LineSyncState.h"
#include "app/tray/OverallStatusColor.h"
#include "core/tunnel/TunnelState.h"

#include <QList>

#include <optional>

namespace OstrelApp {

enum class OverallStatus { NotConfigured, Stopped, Starting, Syncing, Running, Degraded, Error };

StatusColor overallStatusColor(OverallStatus status);

struct OverallStatusInputs
{
    bool anyCredentials = false;
    bool isServiceRunning = false;
    Ostrel::TunnelState::Kind tunnel = Ostrel::TunnelState::Kind::Stopped;
    // The registration states of the accounts that have both a secret and a token,
    // in runtime order.
    QList<LineSyncState> configuredSync;
    bool modelAvailable = true;
    // The last public health check; absent before the first one (counts as healthy).
    std::optional<bool> lastHealthOk;
};

// The first rule that applies gives the status: credentials, service, tunnel, then
// the registrations (a failure outranks syncing), the model and the health check.
OverallStatus computeOverallStatus(const OverallStatusInputs &inputs);

} // namespace OstrelApp
