#pragma once

// A model of screenshot mode (in-memory accounts, no service, nothing written
// outside the temporary home) with accounts the test lays out, for the views
// that only read the model's published state.

#include "app/model/AppModel.h"
#include "core/platform/KeychainStore.h"

#include "TempHome.h"

#include <QCoreApplication>
#include <QLayout>
#include <QWidget>

#include <memory>

namespace PagesTest {

class SnapshotModelFixture : public TestSupport::TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        // The in-memory accounts keep their credentials in the process only.
        Ostrel::KeychainStore::keepInProcessOnly();
        OstrelApp::AppModelOptions options;
        options.snapshotMode = true;
        m_model = std::make_unique<OstrelApp::AppModel>(options);
    }
    void TearDown() override
    {
        m_model.reset();
        TempHome::TearDown();
    }

    // Accounts with these names (the first current), with or without credentials.
    void addAccounts(const QStringList &names, bool credentials = true)
    {
        std::vector<std::unique_ptr<OstrelApp::AccountRuntime>> created;
        int color = 0;
        for (const QString &name : names) {
            auto rt = OstrelApp::AccountRuntime::create(
                Ostrel::LineAccount{QStringLiteral("acct%1").arg(color), name, color, QDateTime::currentDateTimeUtc()},
                true);
            ++color;
            EXPECT_TRUE(rt.hasValue());
            if (rt)
                created.push_back(std::move(*rt));
        }
        m_model->installSnapshotRuntimes(std::move(created));
        for (OstrelApp::AccountRuntime *rt : m_model->runtimes()) {
            if (credentials)
                rt->applyCredentialFlags(QStringLiteral("secret"), QStringLiteral("token"));
            else
                rt->markCredentialsLoaded();
        }
        settle();
    }

    // The service as the views are to see it.
    void showService(bool running, Ostrel::TunnelState tunnel, bool serverRunning = true,
                     Ostrel::ModelAvailability model = Ostrel::ModelAvailability::available(),
                     std::optional<Ostrel::HealthResult> health = std::nullopt,
                     QList<Ostrel::LogEntry> logs = {})
    {
        OstrelApp::AppModel::DemoServiceState state;
        state.serviceRunning = running;
        state.serverRunning = running && serverRunning;
        state.modelAvailability = std::move(model);
        state.tunnel = std::move(tunnel);
        state.lastHealth = std::move(health);
        state.logs = std::move(logs);
        m_model->showDemoServiceState(state);
        settle();
    }

    // The model's and the runtimes' changes are announced once per event-loop turn.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    static void layOut(QWidget &widget, QSize size = QSize(1000, 1600))
    {
        widget.resize(size);
        // Hidden widgets hear of their size only once shown.
        widget.show();
        widget.ensurePolished();
        if (widget.layout())
            widget.layout()->activate();
        settle();
    }

    OstrelApp::AppModel &model() const { return *m_model; }

private:
    std::unique_ptr<OstrelApp::AppModel> m_model;
};

} // namespace PagesTest
