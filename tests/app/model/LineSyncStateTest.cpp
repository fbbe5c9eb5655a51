/*
 * Pins down the account's registration state as a value: each kind comes from a factory function,
 * has one label for the user, and compares by kind together with its payload. No model, network or
 * event loop is involved.
 */
#include "app/model/LineSyncState.h"

#include <gtest/gtest.h>

using OstrelApp::LineSyncState;

namespace {

TEST(LineSyncStateTest, LabelsAreTheTextsThePagesShow)
{
    const QUrl url(QStringLiteral("https://a.example/webhook/1a2b3c4d"));
    const struct
    {
        LineSyncState state;
        QString label;
    } cases[] = {
        {LineSyncState::synced(url, true), QStringLiteral("已同步")},
        {LineSyncState::synced(url, false), QStringLiteral("已同步（LINE 後台尚未啟用 Webhook）")},
        {LineSyncState::failed(QStringLiteral("逾時")), QStringLiteral("失敗：逾時")},
        {LineSyncState::notConfigured(), QStringLiteral("尚未設定憑證")},
        {LineSyncState::idle(), QStringLiteral("等待 Tunnel 網址")},
        {LineSyncState::syncing(), QStringLiteral("同步中")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.state.label(), c.label);
    EXPECT_EQ(LineSyncState(), LineSyncState::notConfigured()) << "a new account starts not configured";
}

// Other tests compare whole states, so a comparison that ignored the address, the flag or the
// reason would let wrong outcomes pass.
TEST(LineSyncStateTest, EqualityComparesCaseAndPayload)
{
    const QUrl a(QStringLiteral("https://a.example/x"));
    const QUrl b(QStringLiteral("https://b.example/x"));
    EXPECT_EQ(LineSyncState::synced(a, true), LineSyncState::synced(a, true));
    EXPECT_NE(LineSyncState::synced(a, true), LineSyncState::synced(a, false));
    EXPECT_NE(LineSyncState::synced(a, true), LineSyncState::synced(b, true));
    EXPECT_EQ(LineSyncState::failed(QStringLiteral("x")), LineSyncState::failed(QStringLiteral("x")));
    EXPECT_NE(LineSyncState::failed(QStringLiteral("x")), LineSyncState::failed(QStringLiteral("y")));
    EXPECT_NE(LineSyncState::idle(), LineSyncState::syncing());
}

} // namespace
