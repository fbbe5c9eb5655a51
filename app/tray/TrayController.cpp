#include "app/tray/TrayController.h"
#include "app/ui/Appearance.h"

#include "app/model/AccountRuntime.h"
#include "app/model/AppModel.h"
#include "app/model/PageCatalogue.h"
#include "app/tray/MenuBarPanel.h"
#include "app/tray/OverallStatusText.h"
#include "app/tray/StatusIcon.h"
#include "app/window/MainWindow.h"
#include "app/window/UnsavedChanges.h"
#include "app/window/WindowKit.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>

#include <QCoro/QCoroTask>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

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
    // The icon, the service entry and the wizard's first showing: the overall
    // status, the service, the current account's credentials and the setup.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & (overallStatusModelAspects | AppModel::Aspect::Setup))
            refresh();
    });
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &, AccountRuntime::Aspects aspects) {
        if (aspects & overallStatusAccountAspects)
            refresh();
    });
    // The icon is drawn for the appearance: a switch of the desktop's redraws it.
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { refresh(); });
}

TrayController::~TrayController()
{
    delete m_panel.data();
    delete m_window.data();
}

namespace {

std::function<bool()> &trayProbe()
{
    static std::function<bool()> probe;
    return probe;
}

} // namespace

void TrayController::setTrayProbe(std::function<bool()> probe)
{
    trayProbe() = std::move(probe);
}

bool TrayController::trayAvailable()
{
    if (const auto &probe = trayProbe())
        return probe();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayController::makeTray()
{
    m_menu = std::make_unique<QMenu>();
    QAction *open = m_menu->addAction(tr("開啟主視窗"));
    connect(open, &QAction::triggered, this, &TrayController::openWindow);
    m_serviceAction = m_menu->addAction(QString());
    connect(m_serviceAction, &QAction::triggered, this, [this] {
        if (m_model.isServiceRunning())
            m_model.stopService();
        else
            m_model.startService();
    });
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(tr("結束Vorsk"));
    connect(quit, &QAction::triggered, this, &TrayController::requestQuit);

    m_tray = new QSystemTrayIcon(this);
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            togglePanel();
        else if (reason == QSystemTrayIcon::DoubleClick)
            openWindow();
    });
}

void TrayController::start()
{
    if (trayAvailable())
        makeTray();
    m_started = true;
    refresh();
    if (m_tray) {
        m_tray->show();
        return;
    }
    openWindow(); // nowhere else to show that the assistant runs
    m_trayRetry = new QTimer(this);
    m_trayRetry->setInterval(trayRetryMs);
    connect(m_trayRetry, &QTimer::timeout, this, [this] {
        if (m_tray || !trayAvailable())
            return;
        m_trayRetry->stop();
        makeTray();
        drawIcon();
        refresh();
        m_tray->show();
        // From now on the icon is the way back: closing the window hides it.
        if (m_window)
            m_window->setClosingQuits(false);
    });
    m_trayRetry->start();
}

void TrayController::showRequested(const QString &page)
{
    if (const auto requested = PageCatalogue::fromName(page))
        m_model.setSelectedPage(*requested);
    openWindow();
}

void TrayController::openWindow()
{
    if (m_panel)
        m_panel->hide();
    if (!m_window) {
        m_window = new MainWindow(m_model);
        m_window->setClosingQuits(!m_tray);
        connect(m_window, &MainWindow::quitRequested, this, &TrayController::requestQuit);
    }
    m_window->present();
}

MenuBarPanel *TrayController::ensurePanel()
{
    if (!m_panel) {
        m_panel = new MenuBarPanel(m_model);
        m_panel->setWindowFlags(PopupCloser::flags);
        new PopupCloser(m_panel, nullptr);
        connect(m_panel, &MenuBarPanel::windowRequested, this, &TrayController::openWindow);
        connect(m_panel, &MenuBarPanel::quitRequested, this, [this] {
            m_panel->hide();
            requestQuit();
        });
    }
    return m_panel;
}

void TrayController::togglePanel()
{
    MenuBarPanel *panel = ensurePanel();
    if (panel->isVisible()) {
        panel->hide();
        return;
    }
    panel->adjustSize();
    placePanel(*panel);
    panel->show();
    // Shown, its rows are laid out and its height final: placed again, so that
    // all of it (the quit button at the bottom too) is on the screen.
    panel->adjustSize();
    placePanel(*panel);
    panel->raise();
    panel->activateWindow();
}

void TrayController::placePanel(MenuBarPanel &panel) const
{
    const QRect icon = m_tray ? m_tray->geometry() : QRect();
    const QPoint anchor = icon.isValid() ? icon.center() : QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // The size the panel takes, not its layout's wish: its width is fixed, and
    // the hint (narrower) once let it hang off the right edge of the screen.
    const QSize size = panel.sizeHint().expandedTo(panel.minimumSize()).boundedTo(panel.maximumSize());
    QPoint topLeft(anchor.x() - size.width() / 2, anchor.y());
    if (screen) {
        const QRect area = screen->availableGeometry();
        // Below an icon in a top panel, above one in a bottom panel.
        if (icon.isValid())
            topLeft.setY(icon.center().y() < area.center().y() ? icon.bottom() + 4 : icon.top() - 4 - size.height());
        else if (topLeft.y() + size.height() > area.bottom())
            topLeft.setY(anchor.y() - size.height());
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - size.width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    }
    panel.move(topLeft);
}

void TrayController::requestQuit()
{
    // The wizard is left as its "稍後再設定" leaves it (what was typed on the
    // shop step is saved, set-up stays not completed): a sheet that refused to
    // close would keep the program from ending.
    if (m_window) {
        if (SetupWizardView *wizard = m_window->setupWizard()) {
            wizard->finish(false);
            // Its save runs off the GUI thread: the quit goes on once that has
            // ended (after a refusal the question follows, as for any edit).
            QCoro::connect(m_model.saveSettings(), this, [this](bool) { settleAndQuit(); });
            return;
        }
    }
    settleAndQuit();
}

void TrayController::settleAndQuit()
{
    // Once the settings the user chose to save are stored, the quit is asked
    // again and goes on.
    if (!UnsavedChanges::resolve(m_model, m_window && m_window->isVisible() ? m_window.data() : nullptr,
                                 [tray = QPointer<TrayController>(this)] {
                                     if (tray)
                                         tray->requestQuit();
                                 }))
        return;
    Q_EMIT quitRequested();
}

void TrayController::drawIcon()
{
    m_tray->setIcon(StatusIcon::icon(statusColor(overallStatusColor(m_status), m_iconDark), statusLabelColor(m_iconDark)));
    m_tray->setToolTip(QStringLiteral("Vorsk：") + overallStatusText(m_status));
}

void TrayController::refresh()
{
    const OverallStatus status = overallStatusOf(m_model);
    const bool changed = !m_refreshed || status != m_status;
    m_status = status;
    m_refreshed = true;
    const bool dark = Appearance::shared().isDark();
    if (m_tray && (changed || dark != m_iconDark)) {
        m_iconDark = dark;
        drawIcon();
    }
    m_iconDark = dark;
    if (m_serviceAction) {
        const bool running = m_model.isServiceRunning();
        m_serviceAction->setText(running ? tr("停止服務") : tr("啟動服務"));
        m_serviceAction->setEnabled(running || m_model.hasCredentials());
    }
    if (changed)
        Q_EMIT statusChanged(status);
    // The first run's setup is shown in the window, also where a tray would
    // otherwise keep the window closed at launch.
    if (m_model.showSetupWizard() && !m_model.credentialsLoading() && !m_wizardShown && m_started) {
        m_wizardShown = true;
        openWindow();
    }
}

} // namespace OstrelApp
