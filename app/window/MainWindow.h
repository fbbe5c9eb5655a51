#pragma once

// The application's one window: the sidebar on the left and, on the right, the
// page the model's selection names (none meaning the overview), built anew on
// every navigation, under a toolbar with the overall status and the button that
// starts or stops the service, and the add-account sheet and the first-run
// setup wizard while the model asks for them. Closing the window keeps the program running in
// the tray; unsaved settings are settled first. Where the desktop has no tray,
// closing the window quits. The menu's "結束Vorsk" (Ctrl+Q) asks to quit from
// the window and from the sheets over it.

#include "app/model/Page.h"
#include "app/wizard/SetupWizardView.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

#include <optional>


class QAction;
class QToolBar;
class QVBoxLayout;

namespace OstrelApp {

class AppModel;
class KitButton;
class Sidebar;
class StatusPill;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int defaultWidth = 1180;
    static constexpr int defaultHeight = 780;

    explicit MainWindow(AppModel &model, QWidget *parent = nullptr);

    // Shows the window (again) and brings it to the front.
    void present();

    Sidebar *sidebar() const { return m_sidebar; }
    // The page shown now and the view that shows it.
    Page shownPage() const { return m_shownPage; }
    QWidget *pageView() const { return m_page.data(); }
    StatusPill *statusPill() const { return m_pill; }
    KitButton *serviceButton() const { return m_service; }
    QToolBar *statusToolBar() const { return m_toolBar; }
    // The add-account sheet while the model asks for it.
    QDialog *addAccountSheet() const { return m_addAccount.data(); }
    // The first-run setup wizard while the model asks for it.
    SetupWizardView *setupWizard() const { return m_wizard.data(); }
    // "結束Vorsk" of the window's menu, with the desktop's quit shortcut.
    QAction *quitAction() const { return m_quit; }
    // Where nothing else shows that the program runs (no tray), closing the
    // window quits it.
    void setClosingQuits(bool quits) { m_closingQuits = quits; }
    bool closingQuits() const { return m_closingQuits; }

Q_SIGNALS:
    // The user asked to quit from the window (its menu, its shortcut, or
    // closing it where closing quits); unsaved settings are not settled yet.
    void quitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void follow();
    // The sheets the model asks for.
    void followSheets();
    void showPage(Page page);

    AppModel &m_model;
    Sidebar *m_sidebar;
    QWidget *m_detail;
    QVBoxLayout *m_detailLayout;
    QPointer<QWidget> m_page;
    QPointer<QDialog> m_addAccount;
    QPointer<SetupWizardView> m_wizard;
    Page m_shownPage = Page::Overview;
    // The question before a page change is open.
    bool m_settlingPage = false;
    QToolBar *m_toolBar;
    StatusPill *m_pill;
    KitButton *m_service;
    QAction *m_quit;
    bool m_closingQuits = false;
};

} // namespace OstrelApp
