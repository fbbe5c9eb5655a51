#include "app/window/MainWindow.h"

#include "app/model/AppModel.h"
#include "app/pages/Accounts/AddAccountSheet.h"
#include "app/tray/OverallStatusText.h"
#include "app/tray/TrayController.h"
#include "app/ui/KitButton.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Theme.h"
#include "app/window/PageSwitch.h"
#include "app/window/Sidebar.h"
#include "app/window/UnsavedChanges.h"
#include "app/window/WindowKit.h"
#include "app/wizard/SetupWizardView.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace OstrelApp {

MainWindow::MainWindow(AppModel &model, QWidget *parent)
    : QMainWindow(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("mainWindow"));
    // The desktop's task list names the window by its title.
    setWindowTitle(QStringLiteral("Vorsk"));
    resize(defaultWidth, defaultHeight);
    setMinimumSize(760, 520);

    auto *central = new QWidget(this);
    auto *columns = new QHBoxLayout(central);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    m_sidebar = new Sidebar(model, central);
    columns->addWidget(m_sidebar);
    m_detail = new QWidget(central);
    m_detail->setObjectName(QStringLiteral("pageArea"));
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(0);
    columns->addWidget(m_detail, 1);
    setCentralWidget(central);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("statusToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->toggleViewAction()->setVisible(false);
    m_toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    auto *spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    auto *group = new QWidget(m_toolBar);
    auto *items = new QHBoxLayout(group);
    items->setContentsMargins(0, 4, 10, 4);
    items->setSpacing(8);
    m_pill = new StatusPill(QString(), overallStatusTint(OverallStatus::NotConfigured), true, group);
    m_pill->setObjectName(QStringLiteral("statusPill"));
    items->addWidget(m_pill, 0, Qt::AlignVCenter);
    m_service = new KitButton(QString(), KitButton::Style::Bordered, group);
    m_service->setObjectName(QStringLiteral("serviceButton"));
    connect(m_service, &KitButton::clicked, this, [this] {
        // Each click its own task; the button follows the model as it changes.
        if (m_model.isServiceRunning())
            m_model.stopService();
        else
            m_model.startService();
    });
    items->addWidget(m_service, 0, Qt::AlignVCenter);
    m_toolBar->addWidget(group);
    addToolBar(Qt::TopToolBarArea, m_toolBar);

    // The desktop's usual way out, in the window's menu and on Ctrl+Q.
    m_quit = new QAction(tr("結束Vorsk"), this);
    m_quit->setObjectName(QStringLiteral("quitAction"));
    // Ctrl+Q whatever the platform theme binds (some bind nothing to Quit).
    QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (!quitKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Q)))
        quitKeys.prepend(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setShortcuts(quitKeys);
    m_quit->setShortcutContext(Qt::WindowShortcut);
    m_quit->setMenuRole(QAction::QuitRole);
    connect(m_quit, &QAction::triggered, this, &MainWindow::quitRequested);
    QMenu *appMenu = menuBar()->addMenu(tr("Vorsk"));
    appMenu->setObjectName(QStringLiteral("appMenu"));
    appMenu->addAction(m_quit);

    // The page and sheets selected, the setup, and the status toolbar: the
    // overall status and the service button (the current account's credentials).
    connect(&model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & (overallStatusModelAspects | AppModel::Aspect::Selection | AppModel::Aspect::Setup))
            follow();
    });
    connect(&model, &AppModel::accountChanged, this, [this](const QString &, AccountRuntime::Aspects aspects) {
        if (aspects & overallStatusAccountAspects)
            follow();
    });
    showPage(m_model.selectedPage().value_or(Page::Overview));
    follow();
}

void MainWindow::present()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    // A sheet stays above the window it blocks, with the keyboard.
    if (m_wizard) {
        m_wizard->raise();
        m_wizard->activateWindow();
    }
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The wizard waits for the window: a sheet shown before the window it
    // belongs to comes up behind it under a window manager.
    QMetaObject::invokeMethod(this, [this] { followSheets(); }, Qt::QueuedConnection);
}

void MainWindow::follow()
{
    const Page selected = m_model.selectedPage().value_or(Page::Overview);
    if (!m_page) {
        showPage(selected);
    } else if (selected != m_shownPage && !m_settlingPage) {
        // The page's sheets go with it: one holding edits asks first, and on
        // "取消" the selection goes back to the page shown.
        m_settlingPage = true;
        const bool go = UnsavedChanges::resolveSheets(m_page.data());
        m_settlingPage = false;
        if (!go)
            m_model.setSelectedPage(m_shownPage);
        else if (const Page wanted = m_model.selectedPage().value_or(Page::Overview); wanted != m_shownPage)
            showPage(wanted);
    }

    followSheets();

    const OverallStatus status = overallStatusOf(m_model);
    m_pill->setText(overallStatusText(status));
    m_pill->setColor(overallStatusTint(status));
    if (m_model.isServiceRunning()) {
        m_service->setText(tr("停止服務"));
        m_service->setSymbol(QStringLiteral("stop.fill"));
        m_service->setToolTip(tr("停止接收 LINE 訊息"));
        m_service->setEnabled(true);
    } else {
        m_service->setText(tr("啟動服務"));
        m_service->setSymbol(QStringLiteral("play.fill"));
        m_service->setToolTip(tr("開始接收 LINE 訊息"));
        m_service->setEnabled(m_model.hasCredentials());
    }
    m_service->updateGeometry();
}

void MainWindow::followSheets()
{
    if (m_model.showAddAccount() && !m_addAccount) {
        auto *sheet = new AddAccountSheet(m_model, this);
        sheet->setObjectName(QStringLiteral("addAccountSheet"));
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->addAction(m_quit);
        m_addAccount = sheet;
        // Closing it, either way, turns the model's flag off.
        sheet->open();
    } else if (!m_model.showAddAccount() && m_addAccount && m_addAccount->isVisible()) {
        m_addAccount->reject();
    }

    // The setup wizard, once the stored credentials are known: an account that
    // has them takes the setup as done and the model lowers the flag.
    if (m_model.showSetupWizard() && !m_model.credentialsLoading() && !m_wizard && isVisible()) {
        auto *wizard = new SetupWizardView(m_model, 0, {}, this);
        wizard->setAttribute(Qt::WA_DeleteOnClose);
        // The window's own shortcut does not reach it while the sheet blocks it.
        wizard->addAction(m_quit);
        m_wizard = wizard;
        wizard->open();
        wizard->raise();
        wizard->activateWindow();
    } else if (!m_model.showSetupWizard() && m_wizard) {
        m_wizard->dismiss();
    }
}

void MainWindow::showPage(Page page)
{
    if (m_page) {
        // Out of the window at once; deleted once the event that led here is done.
        QWidget *old = m_page.data();
        m_detailLayout->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_shownPage = page;
    m_page = makePageView(page, m_model, m_detail);
    m_detailLayout->addWidget(m_page);
    m_page->show();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The window stays while the settings are saved; once stored it closes.
    if (!UnsavedChanges::resolve(m_model, this, [window = QPointer<MainWindow>(this)] {
            if (window)
                window->close();
        })) {
        event->ignore();
        return;
    }
    event->accept();
    // Only hidden: the program goes on in the tray, or, without one, ends.
    if (m_closingQuits)
        Q_EMIT quitRequested();
}

} // namespace OstrelApp
