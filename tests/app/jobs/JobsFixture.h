#pragma once

// A running model for the background jobs' tests: accounts with credentials in
// the real keyring, the Messaging API stand-in, the owner A in every account's
// settings and the job loop on the test's clock. Local notifications land in
// the event log (category "notify") without a desktop notification service.

#include "../model/ModelFixture.h"

#include "core/settings/SettingsStore.h"

#include "LineStandIn.h"

#include <QJsonArray>

namespace TestSupport {

inline const QString ownerA = QStringLiteral("U0123456789abcdef0123456789abcdef");
inline const QString ownerB = QStringLiteral("Ufedcba9876543210fedcba9876543210");
inline const QString pushPath = QStringLiteral("/v2/bot/message/push");
inline const QString quotaPath = QStringLiteral("/v2/bot/message/quota");

class JobsFixture : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        if (!keyringAvailable())
            GTEST_SKIP() << "needs the keyring that scripts/test provides";
        writeGlobal(quietGlobal());
    }

    // The accounts, the first `credentialed` of them with credentials, each with
    // owner A and the settings `change`; the service runs when any has
    // credentials, and everything its start sends is over.
    OstrelApp::AppModel &startWith(const QList<Ostrel::LineAccount> &accounts, int credentialed,
                                   const std::function<void(Ostrel::AppSettings &)> &change = {},
                                   OstrelApp::AppModelOptions options = OstrelApp::AppModelOptions())
    {
        for (int i = 0; i < credentialed; ++i)
            storeCredentials(accounts[i], QStringLiteral("secret-") + accounts[i].id,
                             QStringLiteral("token-") + accounts[i].id);
        writeRegistry(accounts);
        for (const Ostrel::LineAccount &acc : accounts) {
            Ostrel::SettingsStore store(Ostrel::AppPaths::accountDirectory(acc.id) + QStringLiteral("/settings.json"));
            EXPECT_TRUE(store.update([&](Ostrel::AppSettings &s) {
                s.handoffNotifyUserIds = ownerA;
                if (change)
                    change(s);
            }).hasValue());
        }
        const auto before = logSnapshot();
        options.accounts.lineEndpoints = line.endpoints();
        OstrelApp::AppModel &m = start(std::move(options));
        if (credentialed == 0)
            return m;
        EXPECT_TRUE(waitUntil([&] { return m.isServiceRunning(); }));
        // The tunnel tool is missing, so the tunnel fails at once: its local
        // notification and its owner alert come before the test begins.
        EXPECT_TRUE(waitUntil([&] {
            return !messagesSince(before, QStringLiteral("notify")).isEmpty()
                   && !messagesSince(before, QStringLiteral("alert")).isEmpty();
        }, 15000));
        for (int i = 0; i < credentialed; ++i) {
            EXPECT_TRUE(waitUntil([&] { return m.runtime(accounts[i].id)->hasProcessor(); }, 15000));
        }
        line.clearRequests();
        return m;
    }

    // Pages and cards ask LINE for the quota, the friends' figures and the
    // statistics as they are shown and as the account changes; a coroutine
    // still waiting for such an answer when the program ends is never freed.
    // So a test that shows them ends only once no insight reading runs and the
    // stand-in has had no new request for a second.
    void letLineRequestsEnd()
    {
        if (!hasModel())
            return;
        EXPECT_TRUE(waitUntil([&] {
            for (const OstrelApp::AccountRuntime *rt : model().runtimes()) {
                if (rt->insightsRefreshing())
                    return false;
            }
            return true;
        }, 20000));
        EXPECT_TRUE(TestSupport::waitUntilSteady([&] { return line.requests().size(); }));
    }

    static void edit(OstrelApp::AccountRuntime &rt, const std::function<void(Ostrel::AppSettings &)> &change)
    {
        Ostrel::AppSettings s = rt.settings();
        change(s);
        rt.setSettings(s);
        rt.setSavedSettings(s);
        ASSERT_TRUE(rt.settingsStore().update(change).hasValue());
    }

    static QString textOf(const StandInRequest &push)
    {
        return push.json()[QStringLiteral("messages")].toArray().first()[QStringLiteral("text")].toString();
    }

    QStringList pushedTexts() const
    {
        QStringList texts;
        for (const auto &push : line.requestsTo("POST", pushPath))
            texts << textOf(push);
        return texts;
    }

    // The pushes' recipients, in order.
    QStringList pushedTo() const
    {
        QStringList to;
        for (const auto &push : line.requestsTo("POST", pushPath))
            to << push.json()[QStringLiteral("to")].toString();
        return to;
    }

    const Ostrel::LineAccount a = uniqueAccount(QStringLiteral("甲店"));
    const Ostrel::LineAccount b = uniqueAccount(QStringLiteral("乙店"), 1);
    LineStandIn line;
};

} // namespace TestSupport
