#pragma once

// The application's presence on the desktop panel: a tray icon drawn from the
// overall status, whose activation drops down the panel (the context menu is the
// fallback where a desktop shows only menus), and the main window. Every request
// to show the window (the panel, a second launch, "--open-window", a
// notification's page name) arrives here, the one place that selects the page
// and brings the window up. Without a tray the window opens at launch.

#include "app/model/AppModel.h"
#include "app/model/OverallStatus.h"
#include "app/tray/MenuBarPanel.h"
#include "app/window/MainWindow.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace OstrelApp {

class AppModel;



class TrayController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrayController)

public:
    explicit TrayController(AppModel &model, QObject *parent = nullptr);
    ~TrayController() override;

    // Shows the tray icon, or, where the desktop has no tray, the main window.
    // A tray that appears later (a panel started after the program at login,
    // or started again) gets the icon then: until it does, the desktop is
    // asked again every `trayRetryMs`.
    void start();

    static constexpr int trayRetryMs = 3000;
    // Whether the desktop has a tray now: Qt's answer, which is a StatusNotifier
    // host on the session bus or, on X11, an XEmbed tray (Qt's own fallback,
    // which needs nothing of ours). Tests replace it; an empty function puts
    // Qt's answer back.
    static void setTrayProbe(std::function<bool()> probe);

    bool hasTray() const { return m_tray != nullptr; }
    OverallStatus status() const { return m_status; }
    // The appearance the tray icon is drawn for (dark or light).
    bool iconDrawnDark() const { return m_iconDark; }
    // The panel while it exists, and the window once it was opened.
    MenuBarPanel *panel() const { return m_panel.data(); }
    MainWindow *window() const { return m_window.data(); }
    QMenu *contextMenu() const { return m_menu.get(); }

public Q_SLOTS:
    // Selects the page named (when it names one) and brings the window up.
    void showRequested(const QString &page);
    // Opens the main window as it is.
    void openWindow();
    // Drops the panel down below the icon (or at the pointer), or closes it.
    void togglePanel();
    // A quit the user asked for: unsaved settings are settled first, and a quit
    // the user takes back goes no further.
    void requestQuit();

Q_SIGNALS:
    void statusChanged(OstrelApp::OverallStatus status);
    // The application is to end.
    void quitRequested();

private:
    // The quit once the wizard is gone: unsaved edits are settled first.
    void settleAndQuit();
    static bool trayAvailable();
    void makeTray();
    // The icon and its tooltip for the status and appearance last seen.
    void drawIcon();
    void refresh();
    MenuBarPanel *ensurePanel();
    void placePanel(MenuBarPanel &panel) const;

    AppModel &m_model;
    std::unique_ptr<QMenu> m_menu;
    QAction *m_serviceAction = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    QTimer *m_trayRetry = nullptr;
    QPointer<MenuBarPanel> m_panel;
    QPointer<MainWindow> m_window;
    OverallStatus m_status = OverallStatus::NotConfigured;
    bool m_refreshed = false;
    // The appearance the tray icon was last drawn for.
    bool m_iconDark = false;
    bool m_started = false;
    bool m_wizardShown = false;
};

// The overall status of the model's current state.
OverallStatus overallStatusOf(const AppModel &model);

// What the overall status reads: of the model's own state, and of every
// account's (the credentials and the LINE sync of each), for the views that
// show it to hear exactly these.
inline constexpr AppModel::Aspects overallStatusModelAspects =
    AppModel::Aspect::Accounts | AppModel::Aspect::Service | AppModel::Aspect::Tunnel | AppModel::Aspect::Model
    | AppModel::Aspect::Health;
inline constexpr AccountRuntime::Aspects overallStatusAccountAspects =
    AccountRuntime::Aspect::Credentials | AccountRuntime::Aspect::Sync;

} // namespace OstrelApp
