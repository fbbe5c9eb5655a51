#pragma once

// A model with one account, "咖啡小館", whose credentials are in the keyring and
// whose LINE is the stand-in `line`: for the tests of what the account's
// operations do at LINE.

#include "ModelFixture.h"

#include "LineStandIn.h"

namespace TestSupport {

class OneAccountFixture : public ModelFixture
{
protected:
    // Writes `global`, the account and its credentials, starts the model and
    // waits until the account has read its credentials and has its bot's
    // information. The model asks LINE for that once the credentials are read:
    // a test begins after the answer, so that no call of the start is under
    // way during it (counted among its requests) or still awaited at its end.
    void startWithOneAccount(const Ostrel::GlobalSettings &global)
    {
        writeGlobal(global);
        m_account = uniqueAccount(QStringLiteral("咖啡小館"));
        storeCredentials(m_account, QStringLiteral("secret"), QStringLiteral("token"));
        writeRegistry({m_account});
        line.on("GET", QStringLiteral("/v2/bot/info"),
                StandInAnswer::json(200, {{QStringLiteral("userId"), QStringLiteral("U0000000000000000000000000000cafe")},
                                          {QStringLiteral("basicId"), QStringLiteral("@cafe")},
                                          {QStringLiteral("displayName"), QStringLiteral("咖啡小館")}}));
        OstrelApp::AppModelOptions o;
        o.accounts.lineEndpoints = line.endpoints();
        start(o);
        ASSERT_TRUE(waitUntil([&] { return rt().hasCredentials() && rt().botInfo(); }, 10000));
    }

    OstrelApp::AccountRuntime &rt() const { return *model().runtime(m_account.id); }

    LineStandIn line;
    Ostrel::LineAccount m_account;
};

} // namespace TestSupport
