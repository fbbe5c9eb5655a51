#pragma once

// A throw-away home for application-model tests, with helpers to lay out a
// support folder before the model starts and to read what it wrote. Credentials
// go to the real keyring of the test run, under the accounts' own prefixes, and
// are removed again afterwards.

#include "app/model/AppModel.h"
#include "core/foundation/AppPaths.h"
#include "core/foundation/EventLog.h"
#include "core/foundation/LineAccount.h"
#include "core/store/KnowledgeStore.h"
#include "core/platform/KeychainStore.h"
#include "core/util/Ids.h"
#include "core/util/Instant.h"
#include "core/util/Json.h"

#include "../jobs/ManualJobClock.h"

#include "Coro.h"
#include "FreePort.h"
#include "TempHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>

namespace TestSupport {

class ModelFixture : public TempHome
{
protected:
    void TearDown() override
    {
        // A model that started its service stops it before it goes.
        if (m_model && m_model->isServiceRunning()) {
            EXPECT_TRUE(runCoro(m_model->stopService(), 15000));
        }
        m_model.reset();
        for (const QString &prefix : m_keychainPrefixes) {
            const Ostrel::KeychainStore keychain(Ostrel::AppPaths::bundleIdentifier, prefix);
            for (const auto key : Ostrel::KeychainStore::allKeys())
                keychain.deleteKey(key);
        }
        TempHome::TearDown();
    }

    static bool keyringAvailable() { return Ostrel::KeychainStore::checkAvailable().hasValue(); }

    QString support() const { return Ostrel::AppPaths::supportDirectory(); }

    static Ostrel::LineAccount account(const QString &id, const QString &name, int color = 0)
    {
        return Ostrel::LineAccount{id, name, color, Ostrel::Instant::fromReferenceSeconds(700000000)};
    }
    // An account with an identifier of its own: test programs run side by side
    // share the keyring, and an identifier is also the account's keyring prefix.
    static Ostrel::LineAccount uniqueAccount(const QString &name, int color = 0)
    {
        return account(Ostrel::Ids::shortId(), name, color);
    }

    void writeRegistry(const QList<Ostrel::LineAccount> &accounts)
    {
        QJsonArray array;
        for (const auto &a : accounts)
            array.append(a.toJson());
        writeFile(Ostrel::AppPaths::accountsFile(), QJsonDocument(array).toJson());
    }

    // Machine settings for a model that must reach nothing outside the test: free
    // loopback ports, a tunnel tool that does not exist (the tunnel fails at once),
    // a model server where nothing listens, no periodic health check, no
    // keep-awake and no automatic update check.
    Ostrel::GlobalSettings quietGlobal() const
    {
        Ostrel::GlobalSettings g;
        g.port = TestSupport::freePort();
        do {
            g.metricsPort = TestSupport::freePort();
        } while (g.metricsPort == g.port);
        g.cloudflaredPath = path(QStringLiteral("no-such-cloudflared"));
        g.healthCheckIntervalSeconds = 3600;
        g.keepAwake = false;
        g.modelServerURL = QStringLiteral("http://127.0.0.1:%1/v1").arg(TestSupport::freePort());
        // The job loop never asks the real update service.
        g.autoCheckUpdates = false;
        return g;
    }

    void writeGlobal(const Ostrel::GlobalSettings &global)
    {
        writeFile(Ostrel::AppPaths::settingsFile(), Ostrel::Json::pretty(global.toJson()));
    }

    Ostrel::GlobalSettings storedGlobal() const
    {
        return Ostrel::GlobalSettingsStore(Ostrel::AppPaths::settingsFile()).current();
    }

    QList<Ostrel::LineAccount> storedAccounts() const
    {
        return Ostrel::AccountRegistry(Ostrel::AppPaths::accountsFile()).accounts();
    }

    void storeCredentials(const Ostrel::LineAccount &a, const QString &secret, const QString &token)
    {
        const Ostrel::KeychainStore keychain(Ostrel::AppPaths::bundleIdentifier, a.keychainPrefix());
        m_keychainPrefixes.append(a.keychainPrefix());
        if (!secret.isEmpty()) {
            ASSERT_TRUE(keychain.set(secret, Ostrel::KeychainStore::Key::ChannelSecret).hasValue());
        }
        if (!token.isEmpty()) {
            ASSERT_TRUE(keychain.set(token, Ostrel::KeychainStore::Key::ChannelAccessToken).hasValue());
        }
    }

    // An FAQ entry saved straight into the account's database file, as a
    // shop that has used the account before would have it.
    static testing::AssertionResult saveFAQ(const QString &accountId, const QString &question, const QString &answer)
    {
        auto store = Ostrel::KnowledgeStore::open(Ostrel::AppPaths::accountDirectory(accountId) + u"/ostrel.sqlite");
        if (!store)
            return testing::AssertionFailure() << "the account's database: " << store.error().message.toStdString();
        Ostrel::FAQItem faq;
        faq.question = question;
        faq.answer = answer;
        faq.createdAt = QDateTime::currentDateTimeUtc();
        const auto saved = (*store)->saveFAQ(faq);
        if (!saved)
            return testing::AssertionFailure() << "saving the entry: " << saved.error().message.toStdString();
        return testing::AssertionSuccess();
    }

    // Starts a flow of the model (startFlow returns its task) while the keyring
    // thread is held, and checks that the GUI thread goes on while the flow's
    // keyring call is pending: an event queued then is handled before the keyring
    // answers. Then lets the keyring go and returns what the flow returned.
    template<class StartFlow>
    auto whileKeyringHeld(StartFlow startFlow)
    {
        auto hold = std::make_unique<Ostrel::KeychainStore::Hold>();
        auto flow = startFlow();
        EXPECT_TRUE(waitUntil([&] { return hold->callWaiting(); }, 30000)) << "the flow never asked the keyring";
        bool handled = false;
        bool keyringPendingThen = false;
        QMetaObject::invokeMethod(
            m_model.get(),
            [&] {
                handled = true;
                keyringPendingThen = hold->callWaiting();
            },
            Qt::QueuedConnection);
        EXPECT_TRUE(waitUntil([&] { return handled; }, 30000));
        EXPECT_TRUE(keyringPendingThen) << "the GUI thread waited for the keyring";
        hold.reset();
        return runCoro(std::move(flow), 15000);
    }

    // Cleans up whatever the model stores in the keyring for this account.
    void forgetCredentialsAfterwards(const QString &keychainPrefix) { m_keychainPrefixes.append(keychainPrefix); }

    // The job loop runs on a clock the test drives (clock()); without the test's
    // say-so no tick happens, and the network path is not watched.
    OstrelApp::AppModel &start(OstrelApp::AppModelOptions options = OstrelApp::AppModelOptions())
    {
        if (!options.jobClock) {
            m_clock = std::make_shared<ManualJobClock>();
            options.jobClock = m_clock;
            options.watchNetwork = false;
        }
        m_model = std::make_unique<OstrelApp::AppModel>(std::move(options));
        EXPECT_TRUE(waitUntil([&] { return m_model->credentialsApplied(); }, 10000))
            << "the credential load did not finish";
        return *m_model;
    }

    // Ends the running model as the fixture does, then starts a new one on the
    // same files.
    OstrelApp::AppModel &restart(OstrelApp::AppModelOptions options = OstrelApp::AppModelOptions())
    {
        if (m_model && m_model->isServiceRunning()) {
            EXPECT_TRUE(runCoro(m_model->stopService(), 15000));
        }
        m_model.reset();
        return start(std::move(options));
    }

    OstrelApp::AppModel &model() const { return *m_model; }
    bool hasModel() const { return m_model != nullptr; }
    ManualJobClock &clock() const { return *m_clock; }
    // Destroys the model as the end of the program does, whatever it is doing.
    void destroyModel() { m_model.reset(); }

    // quietGlobal() names a tunnel tool that does not exist, so a started service's
    // tunnel fails at once. Its local notification reaches the log only once the
    // notification service has declined it, after the state has changed: this
    // waits for both, so the notification never lands among what a test records.
    static bool waitForTunnelFailure(const OstrelApp::AppModel &m, const QList<Ostrel::LogEntry> &before,
                                     int timeoutMs = 10000)
    {
        return waitUntil(
            [&] {
                const QStringList notified = messagesSince(before, QStringLiteral("notify"));
                return m.tunnelState().kind() == Ostrel::TunnelState::Kind::Failed
                       && std::any_of(notified.begin(), notified.end(),
                                      [](const QString &n) { return n.startsWith(QStringLiteral("Tunnel 失敗：")); });
            },
            timeoutMs);
    }

    static QList<Ostrel::LogEntry> logSnapshot() { return Ostrel::EventLog::shared().recentEntries(); }
    // The messages of a category logged after the snapshot was taken.
    static QStringList messagesSince(const QList<Ostrel::LogEntry> &before, const QString &category)
    {
        QStringList out;
        const auto now = Ostrel::EventLog::shared().recentEntries();
        for (const auto &entry : now) {
            const bool old = std::any_of(before.begin(), before.end(), [&](const auto &b) { return b.id == entry.id; });
            if (!old && entry.category == category)
                out << entry.message;
        }
        return out;
    }

private:
    std::shared_ptr<ManualJobClock> m_clock;
    std::unique_ptr<OstrelApp::AppModel> m_model;
    QStringList m_keychainPrefixes;
};

} // namespace TestSupport
