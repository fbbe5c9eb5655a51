#pragma once

// The panel that drops down from the tray icon: whether the assistant works,
// today's totals over all accounts, the accounts (when there are several), the
// customers waiting for a person, keep-awake and automatic replies, and the
// buttons that open the main window, start or stop the service and quit. It
// shows the model's published state and changes it only through its operations.

#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace OstrelApp {

class AppModel;
class Callout;
class ElidedLabel;
class IconView;
class KitButton;
class MenuAccountRow;
class RowButton;
class StatusPill;
class Switch;
class TextLabel;

class MenuBarPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int panelWidth = 330;
    static constexpr int listedCustomers = 3;

    explicit MenuBarPanel(AppModel &model, QWidget *parent = nullptr);

    // Widgets of the panel, for tests.
    StatusPill *statusPill() const { return m_pill; }
    ElidedLabel *subtitle() const { return m_subtitle; }
    Callout *keychainNotice() const { return m_keychain; }
    TextLabel *statusValue(const QString &title) const;
    bool hasLastInboundRow() const;
    TextLabel *total(const QString &title) const;
    QWidget *accountsSection() const { return m_accounts; }
    QList<MenuAccountRow *> accountRows() const;
    QWidget *handoffSection() const { return m_handoffs; }
    QWidget *awaitingSection() const { return m_awaiting; }
    // The customer rows of a section, each named "customer-<account>/<user>".
    QList<RowButton *> customerRows(QWidget *section) const;
    TextLabel *handoffTotal() const { return m_handoffTotal; }
    Switch *keepAwakeSwitch() const { return m_keepAwake; }
    QMenu *keepAwakeMenu() const { return m_keepAwakeMenu; }
    Switch *autoReplySwitch() const { return m_autoReply; }
    TextLabel *autoReplyCaption() const { return m_autoReplyCaption; }
    KitButton *openWindowButton() const { return m_openWindow; }
    KitButton *serviceButton() const { return m_service; }
    KitButton *quitButton() const { return m_quit; }

Q_SIGNALS:
    // The main window is to come up (the page is already chosen in the model).
    void windowRequested();
    void quitRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeStatusRow(const QString &symbol, const QString &title);
    QWidget *makeStat(const QString &title);
    QWidget *makeSwitchRow(QWidget *content);
    QWidget *makeFooter();
    RowButton *makeCustomerRow(const QString &accountId, const QString &userId, const QString &name,
                               const QString &line);
    void openConversation(const QString &accountId, const QString &userId);
    void follow();
    void rebuildAccounts();
    void rebuildCustomers();

    AppModel &m_model;
    StatusPill *m_pill = nullptr;
    ElidedLabel *m_subtitle = nullptr;
    Callout *m_keychain = nullptr;
    QHash<QString, TextLabel *> m_statusValues;
    QWidget *m_lastInboundRow = nullptr;
    QHash<QString, TextLabel *> m_totals;
    QWidget *m_accounts = nullptr;
    QVBoxLayout *m_accountRows = nullptr;
    QStringList m_shownAccounts;
    QWidget *m_handoffs = nullptr;
    QVBoxLayout *m_handoffRows = nullptr;
    TextLabel *m_handoffTotal = nullptr;
    QWidget *m_awaiting = nullptr;
    QVBoxLayout *m_awaitingRows = nullptr;
    QStringList m_shownCustomers;
    IconView *m_cup = nullptr;
    TextLabel *m_keepAwakeCaption = nullptr;
    Switch *m_keepAwake = nullptr;
    QMenu *m_keepAwakeMenu = nullptr;
    QAction *m_keepDisplay = nullptr;
    Switch *m_autoReply = nullptr;
    TextLabel *m_autoReplyCaption = nullptr;
    KitButton *m_openWindow = nullptr;
    KitButton *m_service = nullptr;
    KitButton *m_quit = nullptr;
};

} // namespace OstrelApp
