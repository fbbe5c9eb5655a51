#pragma once

// The application's presence on the desktop panel: a tray icon drawn from the
// overall status, with a small status panel that its activation opens and a
// context menu as fallback. Every request to show the window (a second launch,
// "--open-window") arrives here through showRequested, the one place that selects
// the page and brings the window up. Without a tray the panel opens at launch.

#include "app/model/OverallStatus.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace OstrelApp {

class AppModel;
class StatusPanel;

class TrayController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrayController)

public:
    explicit TrayController(AppModel &model, QObject *parent = nullptr);
    ~TrayController() override;

    // Shows the tray icon, or, where the desktop has no tray, the panel.
    void start();

    bool hasTray() const { return m_tray != nullptr; }
    OverallStatus status() const { return m_status; }
    StatusPanel *panel() const;

public Q_SLOTS:
    // Selects the page named (when it names one) and brings the window up.
    void showRequested(const QString &page);

Q_SIGNALS:
    void statusChanged(OstrelApp::OverallStatus status);
    // The user chose to end the application.
    void quitRequested();

private:
    void refresh();
    void showPanel();
    void updatePanel();
    void toggleService();

    AppModel &m_model;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_tray = nullptr;
    QPointer<StatusPanel> m_panel;
    OverallStatus m_status = OverallStatus::NotConfigured;
    bool m_refreshed = false;
    std::optional<QCoro::Task<>> m_serviceTask;
};

// The overall status of the model's current state.
OverallStatus overallStatusOf(const AppModel &model);

} // namespace OstrelApp
