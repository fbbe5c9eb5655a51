#include "app/tray/TrayController.h"

#include "app/model/AccountRuntime.h"
#include "app/model/AppModel.h"
#include "app/model/Page.h"
#include "app/tray/OverallStatusText.h"
#include "app/tray/StatusIcon.h"
#include "app/tray/StatusPanel.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPalette>
#include <QSystemTrayIcon>

namespace OstrelApp {

OverallStatus overallStatusOf(const AppModel &model)
{
    OverallStatusInputs inputs;
    inputs.anyCredentials = model.anyCredentials();
    inputs.isServiceRunning = model.isServiceRunning();
    inputs.tunnel = model.tunnelState().kind();
    for (const AccountRuntime *runtime : model.runtimes()) {
        if (runtime->hasSecret() && runtime->hasToken())
            inputs.configuredSync.append(runtime->lineSync());
    }
    inputs.modelAvailable = model.modelAvailability().isAvailable();
    if (const auto &health = model.lastHealth())
        inputs.lastHealthOk = health->ok;
    return computeOverallStatus(inputs);
}

TrayController::TrayController(AppModel &model, QObject *parent) : QObject(parent), m_model(model)
{
    connect(&m_model, &AppModel::changed, this, [this] { refresh(); });
}

StatusPanel *TrayController::panel() const
{
    return m_panel.data();
}

TrayController::~TrayController()
{
    delete m_panel.data();
}

void TrayController::start()
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_menu = std::make_unique<QMenu>();
        QAction *open = m_menu->addAction(QStringLiteral("開啟 Vorsk"));
        connect(open, &QAction::triggered, this, [this] { showPanel(); });
        m_menu->addSeparator();
        QAction *quit = m_menu->addAction(QStringLiteral("結束 Vorsk"));
        connect(quit, &QAction::triggered, this, &TrayController::quitRequested);

        m_tray = new QSystemTrayIcon(this);
        m_tray->setContextMenu(m_menu.get());
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                showPanel();
        });
    }
    refresh();
    if (m_tray)
        m_tray->show();
    else
        showPanel(); // nowhere else to show that the assistant runs
}

void TrayController::showRequested(const QString &page)
{
    if (const auto requested = Ostrel::enumFromString<Page>(page))
        m_model.setSelectedPage(*requested);
    showPanel();
}

void TrayController::showPanel()
{
    if (!m_panel) {
        m_panel = new StatusPanel;
        m_panel->setAttribute(Qt::WA_DeleteOnClose, false);
        connect(m_panel, &StatusPanel::quitRequested, this, &TrayController::quitRequested);
        connect(m_panel, &StatusPanel::serviceToggleRequested, this, [this] { toggleService(); });
    }
    updatePanel();
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

void TrayController::updatePanel()
{
    m_panel->setStatus(m_status, m_model.tunnelState().publicURL().value_or(QUrl()).toString());
    m_panel->setServiceRunning(m_model.isServiceRunning(), m_model.anyCredentials());
}

void TrayController::toggleService()
{
    // The model serializes start and stop itself; the task only has to outlive
    // this call, which QCoro's task does by running to its end on its own.
    if (m_model.isServiceRunning())
        m_serviceTask = m_model.stopService();
    else
        m_serviceTask = m_model.startService();
}

void TrayController::refresh()
{
    const OverallStatus status = overallStatusOf(m_model);
    const bool changed = !m_refreshed || status != m_status;
    m_status = status;
    m_refreshed = true;
    if (m_tray && changed) {
        const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
        m_tray->setIcon(StatusIcon::icon(statusColor(overallStatusColor(status), dark), statusLabelColor(dark)));
        m_tray->setToolTip(QStringLiteral("Vorsk：") + overallStatusText(status));
    }
    if (m_panel)
        updatePanel();
    if (changed)
        Q_EMIT statusChanged(status);
}

} // namespace OstrelApp
