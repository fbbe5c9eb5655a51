/*
 * Pins down the tunnel state value: the first test walks a table of states made by its factories
 * and compares label, running flag and public address; the second compares pairs of states. Both
 * work on plain values, so no process or network is involved.
 */
#include "core/tunnel/TunnelState.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

TEST(TunnelStateTest, LabelsAndAddress)
{
    const QUrl url(QStringLiteral("https://a-b.trycloudflare.com"));
    struct Case
    {
        TunnelState state;
        QString label;
        bool running;
    };
    // A reason becomes part of the label, in full-width brackets for a restart and after a colon
    // for a failure. Only the running row has an address, so one flag serves for both isRunning()
    // and publicURL().
    const Case cases[] = {
        {TunnelState(), QStringLiteral("未啟動"), false},
        {TunnelState::stopped(), QStringLiteral("未啟動"), false},
        {TunnelState::starting(), QStringLiteral("啟動中"), false},
        {TunnelState::running(url), QStringLiteral("運作中"), true},
        {TunnelState::restarting(QStringLiteral("未取得網址")), QStringLiteral("重新啟動中（未取得網址）"), false},
        {TunnelState::failed(QStringLiteral("找不到")), QStringLiteral("失敗：找不到"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        EXPECT_EQ(c.state.label(), c.label);
        EXPECT_EQ(c.state.isRunning(), c.running);
        EXPECT_EQ(c.state.publicURL().has_value(), c.running);
    }
    EXPECT_EQ(TunnelState::running(url).publicURL(), url);
}

TEST(TunnelStateTest, EqualityComparesKindAndData)
{
    const QUrl a(QStringLiteral("https://a.trycloudflare.com"));
    EXPECT_EQ(TunnelState::running(a), TunnelState::running(QUrl(QStringLiteral("https://a.trycloudflare.com"))));
    EXPECT_NE(TunnelState::running(a), TunnelState::running(QUrl(QStringLiteral("https://b.trycloudflare.com"))));
    EXPECT_EQ(TunnelState::restarting(QStringLiteral("x")), TunnelState::restarting(QStringLiteral("x")));
    EXPECT_NE(TunnelState::restarting(QStringLiteral("x")), TunnelState::restarting(QStringLiteral("y")));
    // Same text but another kind: comparing the texts alone would make these two equal.
    EXPECT_NE(TunnelState::restarting(QStringLiteral("x")), TunnelState::failed(QStringLiteral("x")));
    EXPECT_NE(TunnelState::stopped(), TunnelState::starting());
    EXPECT_EQ(TunnelState(), TunnelState::stopped());
}

} // namespace
