#include "app/model/OverallStatus.h"

#include <gtest/gtest.h>

using namespace OstrelApp;
using Tunnel = Ostrel::TunnelState::Kind;

namespace {

const QUrl address(QStringLiteral("https://a.example/webhook/default"));

OverallStatusInputs allInOrder()
{
    OverallStatusInputs in;
    in.anyCredentials = true;
    in.isServiceRunning = true;
    in.tunnel = Tunnel::Running;
    in.configuredSync = {LineSyncState::synced(address, true), LineSyncState::synced(address, true)};
    return in;
}

struct Case
{
    const char *name;
    std::function<void(OverallStatusInputs &)> change;
    OverallStatus expected;
};

class OverallStatusTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(OverallStatusTest, FirstRuleThatAppliesWins)
{
    OverallStatusInputs in = allInOrder();
    GetParam().change(in);
    EXPECT_EQ(computeOverallStatus(in), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Model, OverallStatusTest,
    ::testing::Values(
        Case{"allInOrder", [](auto &) {}, OverallStatus::Running},
        Case{"noCredentialsWhateverElse",
             [](auto &in) {
                 in.anyCredentials = false;
                 in.tunnel = Tunnel::Failed;
             },
             OverallStatus::NotConfigured},
        Case{"serviceOff", [](auto &in) { in.isServiceRunning = false; }, OverallStatus::Stopped},
        Case{"tunnelStopped", [](auto &in) { in.tunnel = Tunnel::Stopped; }, OverallStatus::Stopped},
        Case{"tunnelRestarting", [](auto &in) { in.tunnel = Tunnel::Restarting; }, OverallStatus::Starting},
        Case{"tunnelStarting", [](auto &in) { in.tunnel = Tunnel::Starting; }, OverallStatus::Starting},
        Case{"tunnelFailed", [](auto &in) { in.tunnel = Tunnel::Failed; }, OverallStatus::Error},
        Case{"failureOutranksSyncing",
             [](auto &in) { in.configuredSync = {LineSyncState::syncing(), LineSyncState::failed(QStringLiteral("x"))}; },
             OverallStatus::Degraded},
        Case{"idleIsSyncing", [](auto &in) { in.configuredSync[1] = LineSyncState::idle(); }, OverallStatus::Syncing},
        Case{"webhookSwitchOff", [](auto &in) { in.configuredSync[0] = LineSyncState::synced(address, false); },
             OverallStatus::Degraded},
        Case{"notConfiguredStatesIgnored", [](auto &in) { in.configuredSync.append(LineSyncState::notConfigured()); },
             OverallStatus::Running},
        Case{"modelUnavailable", [](auto &in) { in.modelAvailable = false; }, OverallStatus::Degraded},
        Case{"healthFailed", [](auto &in) { in.lastHealthOk = false; }, OverallStatus::Degraded},
        Case{"healthOk", [](auto &in) { in.lastHealthOk = true; }, OverallStatus::Running},
        Case{"syncingBeatsModel",
             [](auto &in) {
                 in.configuredSync[0] = LineSyncState::syncing();
                 in.modelAvailable = false;
             },
             OverallStatus::Syncing}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(OverallStatusColors, FollowTheStatus)
{
    EXPECT_EQ(overallStatusColor(OverallStatus::NotConfigured), StatusColor::Gray);
    EXPECT_EQ(overallStatusColor(OverallStatus::Stopped), StatusColor::Red);
    EXPECT_EQ(overallStatusColor(OverallStatus::Error), StatusColor::Red);
    EXPECT_EQ(overallStatusColor(OverallStatus::Starting), StatusColor::Yellow);
    EXPECT_EQ(overallStatusColor(OverallStatus::Syncing), StatusColor::Yellow);
    EXPECT_EQ(overallStatusColor(OverallStatus::Running), StatusColor::Green);
    EXPECT_EQ(overallStatusColor(OverallStatus::Degraded), StatusColor::Orange);
}

} // namespace
